#include "PebblenookCore/Platform/TextRecognizer.hpp"

#include "Support/DocumentFixtures.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

namespace pebblenook::test {
namespace {

TEST(TextRecognizer, ReadsBackPrintedTextWithAConfidenceAtBothLevels) {
    const TempDirectory folder;
    const auto picture = printedText(folder.path(), "INVOICE 4711");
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
