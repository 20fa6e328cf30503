#include "PebblenookCore/Media/ClipMedia.hpp"
#include "PebblenookCore/Media/MediaFacets.hpp"
#include "PebblenookCore/Media/MediaInfo.hpp"
#include "PebblenookCore/Media/Transcript.hpp"

#include <gtest/gtest.h>

using namespace pebblenook;

namespace {

TEST(MediaRecords, AClipWithoutBetterKnowledgeIsHdAt2997WithStereoSound) {
    const ClipMedia clip("/media/disk/clip.mov", 12.5, true, true);
    EXPECT_EQ(clip.path, "/media/disk/clip.mov");
    EXPECT_EQ(clip.duration, 12.5);
    EXPECT_TRUE(clip.hasVideo);
    EXPECT_TRUE(clip.hasAudio);
    EXPECT_EQ(clip.width, 1920);
    EXPECT_EQ(clip.height, 1080);
    EXPECT_EQ(clip.frameValue, 1001);
    EXPECT_EQ(clip.frameScale, 30000);
    EXPECT_EQ(clip.tcStartFrames, 0);
    EXPECT_FALSE(clip.dropFrame);
    EXPECT_EQ(clip.audioRate, 48000);
    EXPECT_EQ(clip.audioChannels, 2);
    auto other = clip;
    other.dropFrame = true;
    EXPECT_NE(other, clip);
}

TEST(MediaRecords, NewFactsTranscriptsAndFacetsAreEmpty) {
    const MediaInfo info;
    EXPECT_FALSE(info.make || info.model || info.lens || info.codec || info.profile || info.hdr || info.log);
    EXPECT_FALSE(info.fps || info.focalMM || info.bitDepth || info.iso || info.audioChannels || info.bitRate ||
                 info.shotAt);
    EXPECT_EQ(info, MediaInfo{});

    const Transcript transcript;
    EXPECT_TRUE(transcript.segments.empty());
    EXPECT_EQ(transcript.language, "");
    EXPECT_FALSE(transcript.hasAudio);
    EXPECT_EQ(transcript.seconds, 0.0);

    MediaFacets facets;
    EXPECT_TRUE(facets.isEmpty());
    facets.rates.push_back({25, 3});
    EXPECT_FALSE(facets.isEmpty());
    MediaFacets reordered;
    reordered.cameras = {{"A", 1}, {"B", 2}};
    facets = MediaFacets{};
    facets.cameras = {{"B", 2}, {"A", 1}};
    EXPECT_NE(facets, reordered) << "the same entries in another order are another value";
}

} // namespace
