#pragma once

#include "PebblenookCore/Platform/Picture.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pebblenook::platform {

// Frames of one video file read in increasing time order, each near a requested
// time, for scanning a whole clip: between two requests the decoder reads on
// instead of seeking when no key frame lies closer. FFmpeg asks `interrupted`
// between its reads, so a cancelled scan stops at the next read that returns.
// Decoding uses at most two threads; an instance holds room among the process's
// decoders (DecodeBudget), waiting for it when made. One instance serves one thread at
// a time.
class VideoFrames {
public:
    struct Frame {
        Picture picture;
        // Seconds from the start of the clip at which the frame is shown.
        double t = 0;
    };

    // Throws std::runtime_error when FFmpeg cannot open or read the file, also
    // when `interrupted` answered true while it was read.
    VideoFrames(const std::filesystem::path& file, std::function<bool()> interrupted = {});
    ~VideoFrames();
    VideoFrames(const VideoFrames&) = delete;
    VideoFrames& operator=(const VideoFrames&) = delete;

    // Seconds; none when neither the container nor the video track states it.
    std::optional<double> duration() const noexcept { return duration_; }
    bool hasVideo() const noexcept;
    // The container's metadata entries (key, value) in stored order.
    const std::vector<std::pair<std::string, std::string>>& metadata() const noexcept { return metadata_; }

    // A frame shown between `seconds - tolerance` and `seconds + tolerance`, a key
    // frame when one lies there (with `nearest`, the frame nearest to `seconds`
    // instead), at most `side` pixels on its longer side and upright by the track's
    // rotation; none when no frame of that span decodes. Requests in increasing time
    // are cheapest.
    std::optional<Frame> frame(double seconds, double tolerance, int side, bool nearest = false);

private:
    struct State;

    std::unique_ptr<State> state_;
    std::optional<double> duration_;
    std::vector<std::pair<std::string, std::string>> metadata_;
};

} // namespace pebblenook::platform
