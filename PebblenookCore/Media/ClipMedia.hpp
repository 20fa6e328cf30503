#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace pebblenook {

// What an editor interchange file needs to know of a clip, kept with its selects.
// A clip without better knowledge is 1920 x 1080 at 1001/30000 s a frame, starting
// at timecode zero, non-drop-frame, with 48 kHz stereo sound.
struct ClipMedia {
    static constexpr std::int64_t defaultFrameValue = 1001;
    static constexpr std::int32_t defaultFrameScale = 30000;
    static constexpr int defaultWidth = 1920;
    static constexpr int defaultHeight = 1080;
    static constexpr std::int64_t defaultTcStartFrames = 0;
    static constexpr bool defaultDropFrame = false;
    static constexpr int defaultAudioRate = 48000;
    static constexpr int defaultAudioChannels = 2;

    std::string path;
    double duration = 0;
    bool hasVideo = false;
    // Frame duration = frameValue / frameScale seconds.
    std::int64_t frameValue = defaultFrameValue;
    std::int32_t frameScale = defaultFrameScale;
    int width = defaultWidth;
    int height = defaultHeight;
    std::int64_t tcStartFrames = defaultTcStartFrames;
    bool dropFrame = defaultDropFrame;
    bool hasAudio = false;
    int audioRate = defaultAudioRate;
    int audioChannels = defaultAudioChannels;

    ClipMedia() = default;
    ClipMedia(std::string path, double duration, bool hasVideo, bool hasAudio)
        : path(std::move(path)), duration(duration), hasVideo(hasVideo), hasAudio(hasAudio) {}

    bool operator==(const ClipMedia&) const = default;
};

} // namespace pebblenook
