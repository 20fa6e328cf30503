#include "PebblenookCore/Media/MediaInfo.hpp"
#include "PebblenookCore/Media/SceneTimecode.hpp"

#include <gtest/gtest.h>

using namespace pebblenook;

namespace {

MediaInfo loggedClip() {
    MediaInfo info;
    info.model = "ILCE-7SM3";
    info.fps = 23.976;
    info.profile = "XAVC S";
    info.codec = "H.264";
    info.bitDepth = 10;
    info.log = "S-Log3";
    return info;
}

TEST(MediaInfo, VideoLineHasCameraPictureAndFormatGroups) {
    auto info = loggedClip();
    EXPECT_EQ(info.line(FileKind::video, 3840, 2160), "ILCE-7SM3 \u00B7 4K 23.976p \u00B7 XAVC S 10-bit S-Log3");

    info.bitDepth = 8;
    info.hdr = "HLG";
    EXPECT_EQ(info.line(FileKind::video, 3840, 2160), "ILCE-7SM3 \u00B7 4K 23.976p \u00B7 XAVC S S-Log3");

    info.log.reset();
    info.profile.reset();
    info.model.reset();
    info.fps.reset();
    EXPECT_EQ(info.line(FileKind::video, std::nullopt, 2160), "H.264 HLG");
    EXPECT_EQ(MediaInfo().line(FileKind::video, 1920, 1080), "1080p");
    EXPECT_EQ(MediaInfo().line(FileKind::video, std::nullopt, std::nullopt), "");
}

TEST(MediaInfo, PhotoLineListsCameraLensFocalIsoAndFormat) {
    MediaInfo info;
    info.make = "Canon";
    info.lens = "RF 35mm F1.8";
    info.focalMM = 35;
    info.iso = 400;
    info.codec = "RAW";
    info.fps = 30;  // not shown for photos
    EXPECT_EQ(info.line(FileKind::image, 6000, 4000), "Canon \u00B7 RF 35mm F1.8 \u00B7 35mm \u00B7 ISO 400 \u00B7 RAW");
    info.lens.reset();
    info.focalMM = 6.8;
    EXPECT_EQ(info.line(FileKind::image, 6000, 4000), "Canon \u00B7 6.8mm \u00B7 ISO 400 \u00B7 RAW");
}

TEST(MediaInfo, Labels) {
    const struct {
        std::optional<int> width, height;
        std::optional<std::string> label;
    } sizes[] = {{3840, 2160, "4K"}, {1080, 1920, "1080p"}, {3799, 2000, "2.7K"}, {1000, 720, "SD"},
                 {200000, 10, "8K"}, {0, 1080, std::nullopt}, {std::nullopt, 1080, std::nullopt}};
    for (const auto& size : sizes) EXPECT_EQ(MediaInfo::resolutionLabel(size.width, size.height), size.label);

    EXPECT_EQ(MediaInfo::rateLabel(23.976), "23.976p");
    EXPECT_EQ(MediaInfo::rateLabel(25), "25p");
    EXPECT_EQ(MediaInfo::rateLabel(29.97), "29.97p");
    EXPECT_EQ(MediaInfo::rateLabel(12.5), "12.5p");
    EXPECT_EQ(MediaInfo::rateLabel(240), "240p");
    EXPECT_EQ(MediaInfo::focalLabel(24.0), "24mm");
    EXPECT_EQ(MediaInfo::focalLabel(6.8), "6.8mm");
}

TEST(MediaInfo, EmptyUnlessAFactThatCountsIsPresent) {
    MediaInfo info;
    info.bitDepth = 10;
    info.audioChannels = 2;
    info.bitRate = 50'000'000;
    info.hdr = "PQ";
    EXPECT_TRUE(info.isEmpty());
    info.fps = 25;
    EXPECT_FALSE(info.isEmpty());
}

TEST(SceneTimecode, MinutesBelowAnHourAndHoursFromOneOn) {
    EXPECT_EQ(sceneTimecode(0), "0:00");
    EXPECT_EQ(sceneTimecode(65.9), "1:05");
    EXPECT_EQ(sceneTimecode(3599.99), "59:59");
    EXPECT_EQ(sceneTimecode(3600), "1:00:00");
    EXPECT_EQ(sceneTimecode(3725), "1:02:05");
    EXPECT_EQ(sceneTimecode(-4), "0:00");
}

} // namespace
