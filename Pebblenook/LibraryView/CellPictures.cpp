#include "Pebblenook/LibraryView/CellPictures.hpp"

namespace pebblenook::app {

QImage CellPictures::picture(const std::filesystem::path& file, int side) {
    if (QImage hit = cache_.find(file, side); !hit.isNull()) return hit;
    const std::string key = file.native() + '@' + std::to_string(side);
    if (loads_.contains(key)) return {};
    loads_.emplace(key, cache_.load(file, side, [this, key](const QImage& image) {
        loads_.erase(key);
        // No repaint for a file that cannot be read: it would only ask again at once.
        if (!image.isNull() && viewport_) viewport_->update();
    }));
    return {};
}

} // namespace pebblenook::app
