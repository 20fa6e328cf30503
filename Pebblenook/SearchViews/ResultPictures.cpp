/*
 * Keeps one picture state per file id for the hits on screen: a preview, and for videos up to
 * three scrub frames, all taken from ThumbCache. Each request tries a synchronous `find` first and
 * otherwise starts a `load`. The load callback writes the image back into `states_` and calls
 * `changed_` so the view repaints that hit. `picture` and `hover` create entries on demand, while
 * `hoverIndex` and `hoveredFrame` only read them. `keepOnly` drops hits that are no longer shown,
 * and a later callback for a dropped id does nothing.
 */
#include "Pebblenook/SearchViews/ResultPictures.hpp"

namespace pebblenook::app {

ResultPictures::ResultPictures(ThumbCache& cache, std::function<void(std::int64_t)> changed)
    : cache_(cache), changed_(std::move(changed)) {}

QImage ResultPictures::picture(std::int64_t fileId, const std::optional<std::filesystem::path>& url, int side) {
    State& state = states_[fileId];
    // Returns early only once something is settled: an image, a load still running, or a failed
    // load. Without `failed`, every repaint of an unreadable file would start a new load.
    if (state.url == url && state.side == side && (!state.image.isNull() || state.ticket.pending() || state.failed)) {
        return state.image;
    }
    const bool sameFile = state.url == url;
    state.url = url;
    state.side = side;
    state.ticket.reset();
    state.failed = false;
    // A new size keeps the old picture on screen until the new one is read.
    if (!sameFile) state.image = QImage();
    // With no url, nothing is loaded and the call returns a null image, or the previous one when
    // only the size changed.
    if (!url) return state.image;
    if (QImage hit = cache_.find(*url, side); !hit.isNull()) {
        state.image = std::move(hit);
        return state.image;
    }
    // A file that cannot be read leaves the kind symbol until the hit's url changes.
    state.ticket = cache_.load(*url, side, [this, fileId](const QImage& image) {
        // The entry is looked up again because `keepOnly` may have erased it while the load ran.
        const auto found = states_.find(fileId);
        if (found == states_.end()) return;
        found->second.image = image;
        // Marking a null result as failed is what stops the early return in `picture` from
        // retrying on every paint.
        found->second.failed = image.isNull();
        if (!image.isNull() && changed_) changed_(fileId);
    });
    return state.image;
}

bool ResultPictures::hover(std::int64_t fileId, std::optional<int> third,
                           const std::vector<std::filesystem::path>& frames, int side) {
    const auto found = states_.find(fileId);
    if (!third) {
        if (found == states_.end() || !found->second.hoverIndex) return false;
        found->second.hoverIndex.reset();
        return true;
    }
    // Frame lists of any other length are ignored. For example, a file with no frames returns
    // false and its state is left untouched.
    if (frames.size() != std::size_t(frameCount)) return false;
    State& state = states_[fileId];
    if (state.frames != frames) {
        state.frames = frames;
        state.frameImages = {};
        state.frameTickets = {};
    }
    // Entering the same third again changes nothing to draw.
    if (state.hoverIndex == third) return false;
    state.hoverIndex = third;
    const auto slot = std::size_t(*third);
    // Returns true even when the frame is already there or still loading, because the hovered
    // third itself changed.
    if (!state.frameImages[slot].isNull() || state.frameTickets[slot].pending()) return true;
    if (QImage hit = cache_.find(frames[slot], side); !hit.isNull()) {
        state.frameImages[slot] = std::move(hit);
        return true;
    }
    // A frame that fails stays empty, so entering its third again tries once more.
    state.frameTickets[slot] = cache_.load(frames[slot], side, [this, fileId, slot](const QImage& image) {
        const auto again = states_.find(fileId);
        if (again == states_.end()) return;
        again->second.frameImages[slot] = image;
        if (!image.isNull() && changed_) changed_(fileId);
    });
    return true;
}

std::optional<int> ResultPictures::hoverIndex(std::int64_t fileId) const {
    const auto found = states_.find(fileId);
    return found == states_.end() ? std::nullopt : found->second.hoverIndex;
}

QImage ResultPictures::hoveredFrame(std::int64_t fileId) const {
    const auto found = states_.find(fileId);
    if (found == states_.end() || !found->second.hoverIndex) return {};
    // Stays null until the frame arrives, so painters fall back to `picture`.
    return found->second.frameImages[std::size_t(*found->second.hoverIndex)];
}

void ResultPictures::keepOnly(const std::set<std::int64_t>& fileIds) {
    std::erase_if(states_, [&](const auto& entry) { return !fileIds.contains(entry.first); });
}

} // namespace pebblenook::app
