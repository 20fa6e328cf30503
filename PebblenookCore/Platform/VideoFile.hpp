#pragma once

#include "PebblenookCore/Platform/Picture.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace pebblenook::platform {

// One audio or video file opened with FFmpeg: its duration and picture size, single
// frames at chosen times, and the cover picture it carries. Decoding uses at most
// two threads; an open file with video holds room among the process's decoders
// (DecodeBudget), waiting for it when opened. One instance serves one thread at a time.
class VideoFile {
public:
    struct Facts {
        std::optional<double> duration;  // seconds
        // The first video track's stored size, not turned by its rotation.
        std::optional<int> width;
        std::optional<int> height;
    };

    // Throws std::runtime_error when FFmpeg cannot open or read the file.
    explicit VideoFile(const std::filesystem::path& file);
    ~VideoFile();
    VideoFile(const VideoFile&) = delete;
    VideoFile& operator=(const VideoFile&) = delete;

    const Facts& facts() const noexcept { return facts_; }
    bool hasVideo() const noexcept;

    // The first frame shown at or after `seconds - tolerance` and no later than
    // `seconds + tolerance`, at most `side` pixels on its longer side and upright by
    // the track's rotation; none when no such frame decodes.
    std::optional<Picture> frame(double seconds, double tolerance, int side);
    // The first frame that decodes, as frame() does it.
    std::optional<Picture> firstFrame(int side);
    // The encoded bytes of the attached cover picture, none when there is none.
    std::optional<std::vector<std::uint8_t>> coverArt() const;

private:
    struct State;
    std::optional<Picture> decodeFrom(double earliest, double latest, int side);

    std::unique_ptr<State> state_;
    Facts facts_;
};

} // namespace pebblenook::platform
