#include "PebblenookCore/Platform/TextRecognizer.hpp"

#include "PebblenookCore/Platform/ChildProcess.hpp"
#include "PebblenookCore/Platform/ImageFiles.hpp"

#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace pebblenook::test {
namespace {

void vips(const std::vector<std::string>& arguments) {
    const auto result = platform::ChildProcess::run("/usr/bin/vips", arguments, std::chrono::minutes(1));
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->exitStatus, 0) << result->standardError;
}

// `text` in black on a white margin, drawn by libvips's text renderer.
platform::Picture printed(const TempDirectory& folder, const std::string& text) {
    const auto white = folder / "white.png";
    const auto black = folder / "black.png";
    const auto page = folder / "page.png";
    vips({"text", white.string(), text, "--dpi", "300"});
    vips({"invert", white.string(), black.string()});
    const auto size = platform::ImageFiles::size(black);
    EXPECT_TRUE(size.has_value());
    vips({"embed", black.string(), page.string(), "60", "60", std::to_string(size->width + 120),
          std::to_string(size->height + 120), "--extend", "white"});
    return platform::ImageFiles::thumbnail(page, 4000);
}

TEST(TextRecognizer, ReadsBackPrintedTextWithAConfidenceAtBothLevels) {
    const TempDirectory folder;
    const auto picture = printed(folder, "INVOICE 4711");
    for (const auto level : {platform::TextRecognizer::Level::Accurate, platform::TextRecognizer::Level::Fast}) {
        platform::TextRecognizer recognizer(level);
        const auto lines = recognizer.recognize(picture);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "INVOICE 4711");
        EXPECT_GT(lines[0].confidence, 0.5f);
        EXPECT_LE(lines[0].confidence, 1.0f);
    }
}

TEST(TextRecognizer, GivesNoLinesForABlankOrEmptyPicture) {
    platform::TextRecognizer recognizer;
    EXPECT_TRUE(recognizer.recognize(platform::Picture{}).empty());
    platform::Picture blank{200, 100, std::vector<std::uint8_t>(200 * 100 * 3, 255)};
    EXPECT_TRUE(recognizer.recognize(blank).empty());
    // One engine serves picture after picture.
    EXPECT_TRUE(recognizer.recognize(blank).empty());
}

} // namespace
} // namespace pebblenook::test
