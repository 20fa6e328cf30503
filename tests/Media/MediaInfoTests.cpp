#include "PebblenookCore/Media/MediaInfo.hpp"
#include "PebblenookCore/Media/SceneTimecode.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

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

TEST(MediaInfo, RatesSnapToStandardRatesWithinFourHundredthsOfAPercent) {
    EXPECT_EQ(MediaInfo::snapRate(23.98), 23.976);
    EXPECT_EQ(MediaInfo::snapRate(29.97003), 29.97);
    EXPECT_EQ(MediaInfo::snapRate(60000.0 / 1001), 59.94);
    EXPECT_EQ(MediaInfo::snapRate(24.5), 24.5);
    EXPECT_EQ(MediaInfo::snapRate(12.3456), 12.35);
    for (double outside : {0.5, 0.0, 1000.0, std::nan(""), double(INFINITY)}) EXPECT_EQ(MediaInfo::snapRate(outside), std::nullopt);

    EXPECT_EQ(MediaInfo::rateLabel(47.952), "47.952p");
    EXPECT_EQ(MediaInfo::rateLabel(119.88), "119.88p");
    const std::pair<double, std::int64_t> buckets[] = {{23.976, 24}, {24, 24}, {29.97, 30}, {59.94, 60}, {12.5, 13}};
    for (const auto& [rate, bucket] : buckets) EXPECT_EQ(MediaInfo::rateBucket(rate), bucket) << rate;
}

TEST(MediaInfo, CodecFamiliesAndPhotoFormats) {
    using O = std::optional<std::string>;
    const struct {
        O codec, profile, family;
    } cases[] = {{"H.264", "XAVC S", "XAVC"},       {"ProRes RAW HQ", {}, "ProRes RAW"}, {"ProRes 4444 XQ", {}, "ProRes"},
                 {"DNxHR", {}, "DNx"},             {"BRAW", {}, "BRAW"},                {{}, "XDCAM", {}},
                 {"HEVC", "XAVC HS", "XAVC"},      {"AV1", {}, "AV1"}};
    for (const auto& c : cases) EXPECT_EQ(MediaInfo::codecFamily(c.codec, c.profile), c.family);

    EXPECT_EQ(MediaInfo::photoFormat("CR3"), "RAW");
    EXPECT_EQ(MediaInfo::photoFormat("heif"), "HEIC");
    EXPECT_EQ(MediaInfo::photoFormat("jpeg"), "JPEG");
    EXPECT_EQ(MediaInfo::photoFormat("webp"), "WebP");
    EXPECT_EQ(MediaInfo::photoFormat("gif"), std::nullopt);
    EXPECT_EQ(MediaInfo::exifExts().size(), 25u);
    EXPECT_EQ(MediaInfo::fourCC().size(), 70u);
}

TEST(MediaInfo, CleanDropsControlsTrimsAndKeepsEightyCharacters) {
    EXPECT_EQ(MediaInfo::clean(std::string_view("  Son\0y\x7f ", 9)), "Sony");
    EXPECT_EQ(MediaInfo::clean("\t\r\n \t"), std::nullopt);
    EXPECT_EQ(MediaInfo::clean(std::nullopt), std::nullopt);
    EXPECT_EQ(MediaInfo::clean(std::string(100, 'x')), std::string(80, 'x'));
    // Eighty letters with combining accents are eighty characters, not eighty code points.
    std::string accented;
    for (int i = 0; i < 90; ++i) accented += "e\u0301";
    std::string expected;
    for (int i = 0; i < 80; ++i) expected += "e\u0301";
    EXPECT_EQ(MediaInfo::clean(accented), expected);
    EXPECT_EQ(MediaInfo::clean("\u00A0Caf\u00E9\u2028"), "Caf\u00E9");
}

TEST(MediaInfo, FourCharacterCodesFindCodecNames) {
    EXPECT_EQ(MediaInfo::fourCCString(0x61706368), "apch");
    EXPECT_EQ(MediaInfo::fourCCString(0x64766320), "dvc ");
    EXPECT_EQ(MediaInfo::fourCCString(0x8E616263), "\u00E9abc") << "Mac OS Roman";
    EXPECT_EQ(MediaInfo::fourCC().at("dvc "), "DV");
    EXPECT_EQ(MediaInfo::fourCC().at("AVdh"), "DNxHR");
}

TEST(MediaInfo, DatesFromIsoAndExifTexts) {
    const auto utc = [](int y, unsigned m, unsigned d, int h, int min, double s) {
        using namespace std::chrono;
        const double days = double(sys_days(year(y) / month(m) / day(d)).time_since_epoch().count());
        return dateFromSeconds(days * 86400 + h * 3600 + min * 60 + s);
    };
    EXPECT_EQ(MediaInfo::parseISO("2024-03-05T14:22:10+01:00"), utc(2024, 3, 5, 13, 22, 10));
    EXPECT_EQ(MediaInfo::parseISO("2024-03-05T14:22:10.250Z"), utc(2024, 3, 5, 14, 22, 10.25));
    EXPECT_EQ(MediaInfo::parseISO("2024-03-05T14:22:10"), utc(2024, 3, 5, 14, 22, 10));
    EXPECT_EQ(MediaInfo::parseISO("2024-03-05T14:22:10.000000Z"), utc(2024, 3, 5, 14, 22, 10));
    EXPECT_EQ(MediaInfo::parseISO("2024-13-05T14:22:10Z"), std::nullopt);
    EXPECT_EQ(MediaInfo::parseISO("yesterday"), std::nullopt);

    EXPECT_EQ(MediaInfo::parseEXIFDate("2021:07:04 18:30:00"), utc(2021, 7, 4, 18, 30, 0));
    EXPECT_EQ(MediaInfo::parseEXIFDate("2021-07-04T18:30:00"), utc(2021, 7, 4, 18, 30, 0));
    EXPECT_EQ(MediaInfo::parseEXIFDate("0000:00:00 00:00:00"), std::nullopt);
    EXPECT_EQ(MediaInfo::parseEXIFDate("1970:06:01 10:00:00"), std::nullopt);
    EXPECT_EQ(MediaInfo::parseEXIFDate("2021:07:04"), std::nullopt);
    // A clock out of its range is no date, as in the ISO reader; a leap second is one.
    for (const char* damaged : {"2021:07:04 36:30:00", "1971:1:1 999999:1:1", "2021:07:04 18:60:00", "2021:07:04 18:30:61"}) {
        EXPECT_EQ(MediaInfo::parseEXIFDate(damaged), std::nullopt) << damaged;
    }
    EXPECT_EQ(MediaInfo::parseEXIFDate("2021:07:04 23:59:60"), utc(2021, 7, 5, 0, 0, 0));
    EXPECT_EQ(MediaInfo::parseEXIFDate("2021-07-04 18:30:00"), utc(2021, 7, 4, 18, 30, 0));
    EXPECT_EQ(MediaInfo::parseEXIFDate(std::string("2021:07:04 18:30:00\0", 20)), utc(2021, 7, 4, 18, 30, 0));
    EXPECT_EQ(MediaInfo::parseEXIFDate("2021-07-04T18:30:00+02:00"), utc(2021, 7, 4, 18, 30, 0)) << "wall clock";
    // Digits among other characters name no date, whatever numbers they hold.
    for (const char* garbled : {"2021-1\x01 2T7-02T18:30", "2020-1\x01 4T7-2T18:3", "2021:7:4 18:30:00",
                                "2021:07:04 18:30", "2021:07-04 18:30:00", "2021:07:04T18:30:00", "+2021:07:04 18:30:00",
                                "2021 07 04 18 30 00", "2021:07:04  8:30:00", "2021:07:04 18:30:0x"}) {
        EXPECT_EQ(MediaInfo::parseEXIFDate(garbled), std::nullopt) << garbled;
    }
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
