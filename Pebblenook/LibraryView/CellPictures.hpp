#pragma once

#include "Pebblenook/SearchViews/ThumbCache.hpp"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <string>
#include <unordered_map>

namespace pebblenook::app {

// The stored pictures of the cells a delegate draws: a picture in memory is drawn at
// once; a missing one is read through the shared cache and the view repainted when
// it arrives. Loads for cells that scrolled away are dropped with forget(). A file
// that could not be read is read again at its next lookup, so a preview written
// meanwhile shows.
class CellPictures {
public:
    CellPictures(QWidget& viewport, ThumbCache& cache) : viewport_(&viewport), cache_(cache) {}

    // The picture of `file` at `side` pixels, or a null image while it loads.
    QImage picture(const std::filesystem::path& file, int side);
    // Drops loads not yet delivered (the folder changed, the view scrolled).
    void forget() { loads_.clear(); }
    void reset() { loads_.clear(); }
    std::size_t pendingLoads() const { return loads_.size(); }

private:
    QPointer<QWidget> viewport_;
    ThumbCache& cache_;
    std::unordered_map<std::string, ThumbCache::Ticket> loads_;
};

} // namespace pebblenook::app
