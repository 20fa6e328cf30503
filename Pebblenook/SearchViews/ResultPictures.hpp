#pragma once

#include "Pebblenook/SearchViews/ThumbCache.hpp"

#include <QImage>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

namespace pebblenook::app {

// The pictures of the hits a results view draws, kept per file id for as long as the
// hit is shown: its preview and, for a video, the three frames the pointer scrubs
// through. Pictures come from the thumbnail cache; a picture still decoding is a null
// image, and `changed` tells the view which hit to draw again once it arrives.
class ResultPictures {
public:
    static constexpr int frameCount = 3;

    ResultPictures(ThumbCache& cache, std::function<void(std::int64_t fileId)> changed);

    // The hit's picture for `url` at `side` pixels; a new url forgets the old picture.
    QImage picture(std::int64_t fileId, const std::optional<std::filesystem::path>& url, int side);
    // The pointer is over this third of the hit's picture (none: it left). Starts
    // reading that frame when it is not there yet. Returns whether anything changed.
    bool hover(std::int64_t fileId, std::optional<int> third, const std::vector<std::filesystem::path>& frames,
               int side);
    std::optional<int> hoverIndex(std::int64_t fileId) const;
    // The frame shown now: the hovered third's picture, or a null image.
    QImage hoveredFrame(std::int64_t fileId) const;
    // Forgets the hits that are no longer shown.
    void keepOnly(const std::set<std::int64_t>& fileIds);

private:
    struct State {
        std::optional<std::filesystem::path> url;
        int side = 0;
        QImage image;
        ThumbCache::Ticket ticket;
        bool failed = false;
        std::vector<std::filesystem::path> frames;
        std::array<QImage, frameCount> frameImages;
        std::array<ThumbCache::Ticket, frameCount> frameTickets;
        std::optional<int> hoverIndex;
    };

    ThumbCache& cache_;
    std::function<void(std::int64_t)> changed_;
    std::unordered_map<std::int64_t, State> states_;
};

} // namespace pebblenook::app
