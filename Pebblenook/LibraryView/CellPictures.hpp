#pragma once

#include "Pebblenook/SearchViews/ThumbCache.hpp"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace pebblenook::app {

// The stored pictures of the cells a delegate draws: a picture in memory is drawn at
// once; a missing one is read through the shared cache and the view repainted when
// it arrives. Loads for cells that scrolled away are dropped with forget().
class CellPictures {
public:
    CellPictures(QWidget& viewport, ThumbCache& cache) : viewport_(&viewport), cache_(cache) {}

    // The picture of `file` at `side` pixels, or a null image while it loads.
    QImage picture(const std::filesystem::path& file, int side);
    // Drops loads not yet delivered (the folder changed, the view scrolled).
    void forget() { loads_.clear(); }
    // Also asks again for files that could not be read.
    void reset() {
        loads_.clear();
        failed_.clear();
    }
    std::size_t pendingLoads() const { return loads_.size(); }

private:
    QPointer<QWidget> viewport_;
    ThumbCache& cache_;
    std::unordered_map<std::string, ThumbCache::Ticket> loads_;
    std::unordered_set<std::string> failed_;
};

} // namespace pebblenook::app
