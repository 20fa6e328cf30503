#include "PebblenookCore/Platform/RawPreview.hpp"

#include "PebblenookCore/Platform/RegularFile.hpp"

#include <exiv2/exiv2.hpp>

#include <mutex>

namespace pebblenook::platform {

std::optional<RawPreview> RawPreview::largest(const std::filesystem::path& file) {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        // The XMP toolkit behind exiv2 shares state between threads unless given a lock.
        static std::mutex xmp;
        Exiv2::XmpParser::initialize(
            [](void* lock, bool take) {
                if (take) {
                    static_cast<std::mutex*>(lock)->lock();
                } else {
                    static_cast<std::mutex*>(lock)->unlock();
                }
            },
            &xmp);
    });
    try {
        const RegularFile opened(file);
        auto image = Exiv2::ImageFactory::open(opened.reopenPath().string());
        if (!image.get()) return std::nullopt;
        image->readMetadata();
        Exiv2::PreviewManager manager(*image);
        const auto list = manager.getPreviewProperties();  // smallest first
        if (list.empty()) return std::nullopt;
        const auto preview = manager.getPreviewImage(list.back());
        RawPreview result;
        result.bytes.assign(preview.pData(), preview.pData() + preview.size());
        result.size = {int(list.back().width_), int(list.back().height_)};
        if (image->pixelWidth() > 0 && image->pixelHeight() > 0) {
            result.fullSize = ImageFiles::Size{image->pixelWidth(), image->pixelHeight()};
        }
        if (result.bytes.empty()) return std::nullopt;
        return result;
    } catch (const std::exception&) {
        return std::nullopt;  // exiv2 throws its own errors for damaged or unknown files
    }
}

} // namespace pebblenook::platform
