#include "PebblenookCore/Platform/VideoFrames.hpp"

#include "Support/MediaFixtures.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pebblenook::test {
namespace {

double meanRed(const platform::Picture& picture) {
    double sum = 0;
    for (std::size_t i = 0; i < picture.rgb.size(); i += 3) sum += picture.rgb[i];
    return picture.rgb.empty() ? 0 : sum / double(picture.rgb.size() / 3);
}

// Clips whose grey level rises 20 a second, 5 frames a second, a key frame every second,
// with frames shown out of their decoding order. Each request lies half a frame or less
// from a frame and a key frame lies after it within the tolerance: the frame nearest to
// the time is given, not that key frame nor the one before.
TEST(VideoFrames, TheNearestFrameIsGivenWhereAKeyFrameFollowsWithinTheTolerance) {
    TempDirectory dir{"pebblenook-frames"};
    const struct {
        const char* name;
        const char* codec;
    } clips[] = {{"ramp.mp4", "libx264"}, {"ramp.mkv", "libx264"}, {"ramp.ts", "mpeg2video"}, {"ramp.mts", "libx264"}};
    const struct {
        double seconds, tolerance, nearest;
    } requests[] = {
        {0.45, 1, 0.4}, {2.55, 1, 2.6}, {4.6, 1, 4.6}, {6.38, 1, 6.4},
        // Sparser requests, half a step of 4 s either side.
        {7.45, 2, 7.4},
    };
    for (const auto& clip : clips) {
        const auto file = dir / clip.name;
        ffmpeg({"-v", "error", "-f", "lavfi", "-i", "color=c=black:s=64x64:r=5:d=10,format=gray,geq=lum='30+20*T'",
                "-pix_fmt", "yuv420p", "-c:v", clip.codec, "-g", "5", "-bf", "2", file.string()});
        platform::VideoFrames video(file);
        for (const auto& r : requests) {
            SCOPED_TRACE(std::string(clip.name) + " at " + std::to_string(r.seconds) + " s");
            const auto frame = video.frame(r.seconds, r.tolerance, 64, true);
            ASSERT_TRUE(frame);
            EXPECT_NEAR(frame->t, r.nearest, 0.001);
            EXPECT_NEAR((meanRed(frame->picture) - 30) / 20, r.nearest, 0.1) << "the picture is the frame of its time";
        }
    }
}

} // namespace
} // namespace pebblenook::test
