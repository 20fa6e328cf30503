#include "PebblenookCore/Media/SelectsExport.hpp"
#include "PebblenookCore/Media/Timecode.hpp"
#include "PebblenookCore/Platform/ChildProcess.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <fstream>
#include <limits>
#include <set>
#include <sstream>

using namespace pebblenook;

namespace {

TEST(Timecode, NonDropAndDropFrameNumbering) {
    const struct {
        std::int64_t frames;
        int base;
        bool drop;
        const char* text;
    } cases[] = {
        {1800, 30, true, "00:01:00;02"},   {17982, 30, true, "00:10:00;00"},  {107892, 30, true, "01:00:00;00"},
        {3600, 60, true, "00:01:00;04"},   {86400, 24, false, "01:00:00:00"}, {86400, 24, true, "01:00:00:00"},
        {-5, 25, false, "00:00:00:00"},    {9000000, 25, false, "100:00:00:00"}, {1799, 30, true, "00:00:59;29"},
        {59, 0, false, "00:00:59:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(Timecode::string(c.frames, c.base, c.drop), c.text) << c.frames << " at " << c.base;
}

TEST(Timecode, TheLargestStoredCountIsRenumberedWithoutOverflow) {
    constexpr auto most = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(Timecode::string(most, 30, true), "85487080013854:22:15;29");
    EXPECT_EQ(Timecode::string(most, 60, true), "42743540006927:11:07;59");
    EXPECT_EQ(Timecode::string(most, 25, false), "102481911520608:37:12:07");
}

TEST(SelectsFormat, LabelsExtensionsAndRawValues) {
    EXPECT_EQ(SelectsFormat::allCases.size(), 3u);
    EXPECT_EQ(SelectsFormat(SelectsFormat::fcpxml).label(), "Final Cut Pro / DaVinci Resolve (FCPXML)");
    EXPECT_EQ(SelectsFormat(SelectsFormat::premiere).fileExtension(), "xml");
    EXPECT_EQ(SelectsFormat::fromRawValue("edl"), SelectsFormat(SelectsFormat::edl));
    EXPECT_EQ(SelectsFormat::fromRawValue("EDL"), std::nullopt);
}

ClipMedia pal(std::string path) {
    ClipMedia media(std::move(path), 60, true, false);
    media.frameValue = 100;
    media.frameScale = 2500;
    return media;
}

TEST(SelectsEDL, ReelNamesAndEventLines) {
    EXPECT_EQ(SelectsExport::reelName("A001_C002_0101XY.mov"), "A001_C00");
    EXPECT_EQ(SelectsExport::reelName("my clip.mp4"), "MY_CLIP");
    EXPECT_EQ(SelectsExport::reelName("\u00E9t\u00E9 2.mov"), "\u00C9T\u00C9_2");

    EXPECT_EQ(SelectsExport::edl({}, "Day one"), "TITLE: DAY ONE\r\nFCM: NON-DROP FRAME\r\n");

    const Select one{1, 1, 1, "my clip.mp4", 2.0, 6.0, "", pal("/m/my clip.mp4")};
    EXPECT_EQ(SelectsExport::edl({one}, std::string(70, 'x')),
              "TITLE: " + std::string(60, 'X') + "\r\nFCM: NON-DROP FRAME\r\n\r\n" +
                  "001  MY_CLIP  V    C        00:00:02:00 00:00:06:00 00:00:00:00 00:00:04:00\r\n"
                  "* FROM CLIP NAME: my clip.mp4\r\n* SOURCE FILE: /m/my clip.mp4\r\n");

    std::vector<Select> many(1000, Select{1, 1, 1, "a.mov", 1, 1, "", pal("/a.mov")});
    const auto text = SelectsExport::edl(many, "t");
    EXPECT_NE(text.find("\r\n999  A "), std::string::npos);
    EXPECT_NE(text.find("\r\n1000  A "), std::string::npos);
    EXPECT_NE(text.find("00:00:01:00 00:00:01:01 00:00:39:24 00:00:40:00"), std::string::npos)
        << "an empty range spans one frame on both sides";
}

TEST(SelectsEDL, LineBreaksInNamesPathsAndNotesCannotAddLines) {
    Select select{1, 1, 1, "evil\r\n002  X AA/V C\x01.mov", 0, 1, "first\nsecond\x7f", pal("/m/evil\n.mov")};
    select.media.hasAudio = true;
    const auto text = SelectsExport::edl({select}, "t\r\nFCM: DROP FRAME");
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 7u) << text;
    EXPECT_EQ(lines[0], "TITLE: T  FCM: DROP FRAME\r");
    EXPECT_EQ(lines[1], "FCM: NON-DROP FRAME\r");
    EXPECT_EQ(lines[4], "* FROM CLIP NAME: evil  002  X AA/V C .mov\r");
    EXPECT_EQ(lines[5], "* SOURCE FILE: /m/evil .mov\r");
    EXPECT_EQ(lines[6], "* COMMENT: first second \r");
}

// Three selects: two of an NTSC drop-frame clip with a name full of characters
// that need care, one of a PAL clip elsewhere.
std::vector<Select> threeSelects() {
    ClipMedia ntsc("/media/me/Card A/Tom & \"Jerry\"\x01.mov", 100.1, true, true);
    ntsc.tcStartFrames = 107892;
    ntsc.dropFrame = true;
    ClipMedia uhd = pal("/media/me/Card B/\u00E9t\u00E9 2.mov");
    uhd.width = 3840;
    uhd.height = 2160;
    uhd.hasAudio = true;
    uhd.audioChannels = 1;
    return {
        {1, 10, 1, "Tom & \"Jerry\"\x01.mov", 10, 20, "first\nline", ntsc},
        {2, 10, 1, "Tom & \"Jerry\"\x01.mov", 30, 31, "", ntsc},
        {3, 11, 1, "\u00E9t\u00E9 2.mov", 2, 6, "it's <great>", uhd},
    };
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Compares with the stored document; a missing one is written for review and fails.
void expectGolden(const std::string& name, const std::string& actual) {
    const auto file = std::filesystem::path(PEBBLENOOK_GOLDEN_DIR) / name;
    if (!std::filesystem::exists(file)) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << actual;
        FAIL() << "wrote " << file << "; review it";
    }
    EXPECT_EQ(actual, readFile(file)) << name;
}

void expectWellFormed(const std::string& document, const std::string& name) {
    test::TempDirectory dir;
    const auto file = dir.write(name, document);
    const auto result = platform::ChildProcess::run("/usr/bin/xmllint", {"--noout", file.string()}, std::chrono::seconds(60));
    ASSERT_TRUE(result) << "xmllint did not run";
    EXPECT_EQ(result->exitStatus, 0) << result->standardError;
}

TEST(SelectsExportDocuments, MatchTheirGoldenFiles) {
    const auto selects = threeSelects();
    expectGolden("selects.edl", SelectsExport::render(selects, SelectsFormat::edl, "Day one"));
    const auto fcpxml = SelectsExport::render(selects, SelectsFormat::fcpxml, "Day & \"one\"");
    expectGolden("selects.fcpxml", fcpxml);
    expectWellFormed(fcpxml, "selects.fcpxml");
    const auto xmeml = SelectsExport::render(selects, SelectsFormat::premiere, "Day & \"one\"");
    expectGolden("selects.xml", xmeml);
    expectWellFormed(xmeml, "selects.xml");
    for (const auto& empty : {SelectsExport::fcpxml({}, ""), SelectsExport::xmeml({}, "")}) expectWellFormed(empty, "empty.xml");
}

TEST(SelectsExportDocuments, FcpxmlNamesOnlyResourcesItDeclares) {
    auto selects = threeSelects();
    // Another clip stored under the first clip's path, at another rate and size.
    Select later = selects[2];
    later.media.path = selects[0].media.path;
    later.media.width = 1280;
    selects.push_back(later);
    Select sound{5, 12, 1, "voice.wav", 0, 0, "", ClipMedia("/m/voice.wav", 3, false, true)};
    sound.media.frameValue = 1;
    sound.media.frameScale = 25;
    selects.push_back(sound);

    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(SelectsExport::fcpxml(selects, "t").c_str()));
    const auto root = document.child("fcpxml");
    EXPECT_STREQ(root.attribute("version").value(), "1.10");
    std::set<std::string> formats, assets;
    for (auto format : root.child("resources").children("format")) formats.insert(format.attribute("id").value());
    for (auto asset : root.child("resources").children("asset")) {
        assets.insert(asset.attribute("id").value());
        if (asset.attribute("format")) {
            EXPECT_TRUE(formats.contains(asset.attribute("format").value()));
        }
        EXPECT_TRUE(asset.child("media-rep").attribute("src"));
    }
    EXPECT_EQ(formats.size(), 3u);
    EXPECT_EQ(assets.size(), 3u);
    const auto event = root.child("library").child("event");
    std::size_t clips = 0;
    for (auto clip : event.select_nodes("asset-clip | project/sequence/spine/asset-clip")) {
        ++clips;
        EXPECT_TRUE(assets.contains(clip.node().attribute("ref").value()));
        if (clip.node().attribute("format")) {
            EXPECT_TRUE(formats.contains(clip.node().attribute("format").value()));
        }
        EXPECT_TRUE(clip.node().attribute("start"));
        EXPECT_TRUE(clip.node().attribute("duration"));
    }
    EXPECT_EQ(clips, 3u + 5u);
    EXPECT_STREQ(event.child("project").child("sequence").attribute("format").value(), "r1");
    EXPECT_EQ(event.select_nodes("asset-clip/keyword").size(), 5u);
}

TEST(SelectsExportDocuments, TimesOfOneNtscSelect) {
    const Select select{1, 1, 1, "a.mov", 10, 20, "", ClipMedia("/a.mov", 60, true, false)};
    const auto fcpxml = SelectsExport::fcpxml({select}, "t");
    EXPECT_NE(fcpxml.find("<keyword start=\"300300/30000s\" duration=\"299299/30000s\" value=\"Pebblenook selects\""),
              std::string::npos)
        << fcpxml;
    EXPECT_NE(fcpxml.find("<asset-clip ref=\"r2\" offset=\"0s\" name=\"a.mov\" start=\"300300/30000s\" "
                          "duration=\"300300/30000s\" format=\"r1\" tcFormat=\"NDF\""),
              std::string::npos);
    const auto xmeml = SelectsExport::xmeml({select}, "t");
    EXPECT_NE(xmeml.find("<start>0</start><end>300</end><in>300</in><out>599</out>"), std::string::npos) << xmeml;
}

} // namespace
