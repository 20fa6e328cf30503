#include "PebblenookCore/Platform/TextRecognizer.hpp"

#include "PebblenookCore/Platform/ImageFiles.hpp"

#include "Support/DocumentFixtures.hpp"
#include "Support/MediaFixtures.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/TempDirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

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
        ASSERT_EQ(lines[0].words.size(), 2u);
        EXPECT_EQ(lines[0].words[0].text, "INVOICE");
        EXPECT_EQ(lines[0].words[1].text, "4711");
        for (const auto& word : lines[0].words) EXPECT_GT(word.confidence, 0.5f) << word.text;
    }
}

// A line's box is that of its letters, also when a stripe of the picture runs into the
// last one and is read as part of it.
TEST(TextRecognizer, ALinesBoxHoldsItsLettersAndNotAStripeJoinedToThem) {
    const TempDirectory folder;
    auto picture = printedText(folder.path(), "HARBOUR");
    const auto dark = [&picture](int x, int y) { return picture.rgb[(std::size_t(y) * picture.width + x) * 3] < 128; };
    int left = picture.width, right = 0, top = picture.height, bottom = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (!dark(x, y)) continue;
            left = std::min(left, x);
            right = std::max(right, x + 1);
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
    }
    ASSERT_LT(top, bottom);
    platform::TextRecognizer recognizer(platform::TextRecognizer::Level::Fast);
    for (const bool stripe : {false, true}) {
        if (stripe) {
            // Two pixels wide, from the picture's top into the last letter's stem.
            const int x = right - (bottom - top) / 2;
            for (int y = 0; y < top + (bottom - top) / 2; ++y) {
                const auto at = (std::size_t(y) * std::size_t(picture.width) + std::size_t(x)) * 3;
                std::fill_n(picture.rgb.begin() + std::ptrdiff_t(at), 6, 0);
            }
        }
        const auto lines = recognizer.recognize(picture);
        ASSERT_FALSE(lines.empty()) << stripe;
        const auto& line = lines.front();
        EXPECT_NEAR(line.top, top, 3) << line.text;
        EXPECT_NEAR(line.top + line.height, bottom, 3) << line.text;
        EXPECT_NEAR(line.left, left, 3) << line.text;
        EXPECT_LE(line.left + line.width, right + 3) << line.text;
    }
}

// Leptonica complains on stderr of every box that lies off a picture; with OCR on a
// large drive that floods the terminal. Once a recognizer exists it says nothing.
TEST(TextRecognizer, TheImageLibrarysOwnComplaintsStayOffStderr) {
    const TempDirectory folder;
    platform::TextRecognizer recognizer;
    const auto captured = folder.path() / "stderr.txt";
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    BOX* outside = boxCreate(500, 500, 10, 10);
    BOX* clipped = boxClipToRectangle(outside, 100, 100);
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    EXPECT_EQ(clipped, nullptr);
    boxDestroy(&outside);
    std::stringstream text;
    text << std::ifstream(captured).rdbuf();
    EXPECT_EQ(text.str(), "");
}

// Engines are made on several threads at once (a pool per pass); making them sets up
// nothing that another engine reads or sets at the same time (ThreadSanitizer watches).
TEST(TextRecognizer, EnginesMadeOnTwoThreadsAtOnceBothRead) {
    const TempDirectory folder;
    const auto picture = printedText(folder.path(), "INVOICE 4711");
    std::array<std::vector<platform::TextRecognizer::Line>, 2> read;
    {
        std::array<std::jthread, 2> threads;
        for (std::size_t i = 0; i < threads.size(); ++i) {
            threads[i] = std::jthread([&picture, &lines = read[i]] {
                platform::TextRecognizer recognizer(platform::TextRecognizer::Level::Fast);
                lines = recognizer.recognize(picture);
            });
        }
    }
    for (const auto& lines : read) {
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "INVOICE 4711");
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

TEST(TextRecognizer, LanguagesOfTheLocaleThatAreInstalledThenEnglish) {
    using Languages = std::vector<std::string>;
    const std::set<std::string> installed{"eng", "deu", "fra", "chi_tra", "nor", "srp_latn"};
    const struct {
        std::vector<std::string> locales;
        Languages languages;
    } cases[] = {
        {{}, {"eng"}},
        {{"C", "POSIX", "C.UTF-8"}, {"eng"}},
        {{"de_DE.UTF-8"}, {"deu", "eng"}},
        {{"fr_CA", "de", "de_AT.UTF-8@euro"}, {"fra", "deu", "eng"}},
        {{"en_GB.UTF-8", "de_DE"}, {"eng", "deu"}},
        {{"es_ES.UTF-8"}, {"eng"}},  // no Spanish data installed
        {{"zh_TW.UTF-8", "nb_NO", "sr_RS@latin"}, {"chi_tra", "nor", "srp_latn", "eng"}},
        {{"../../etc/passwd", "DE_de"}, {"eng"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::TextRecognizer::languagesFor(c.locales, installed), c.languages) << c.locales.size();
    }
}

TEST(TextRecognizer, LocaleNamesComeFromLanguageThenTheLocaleVariables) {
    const ScopedEnvironment language("LANGUAGE", "fr_FR:de");
    const ScopedEnvironment all("LC_ALL", nullptr);
    const ScopedEnvironment messages("LC_MESSAGES", "it_IT.UTF-8");
    const ScopedEnvironment lang("LANG", "C.UTF-8");
    EXPECT_EQ(platform::TextRecognizer::localeNames(),
              (std::vector<std::string>{"fr_FR", "de", "it_IT.UTF-8", "C.UTF-8"}));
}

TEST(TextRecognizer, APictureHandedOverReadsAsTheSameAndIsLetGo) {
    const TempDirectory folder;
    auto picture = printedText(folder.path(), "Harbour repairs 1042");
    // Coloured, so that a channel put in the wrong place would read otherwise.
    for (std::size_t i = 0; i < picture.rgb.size(); i += 3) {
        picture.rgb[i] = std::uint8_t(picture.rgb[i] / 2 + 100);
        picture.rgb[i + 2] = std::uint8_t(picture.rgb[i + 2] / 4);
    }
    platform::TextRecognizer recognizer;
    const auto kept = recognizer.recognize(picture, {});
    ASSERT_FALSE(kept.empty());
    const auto handedOver = recognizer.recognize(std::move(picture), {});
    ASSERT_EQ(handedOver.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(handedOver[i].text, kept[i].text);
        EXPECT_FLOAT_EQ(handedOver[i].confidence, kept[i].confidence);
    }
    EXPECT_TRUE(picture.rgb.empty());  // NOLINT(bugprone-use-after-move): it is let go
}

TEST(TextRecognizer, AGermanUserGetsGermanWordsRead) {
    const TempDirectory folder;
    const auto picture = printedText(folder.path(), "Größe der Straße für Bäcker");
    const ScopedEnvironment language("LANGUAGE", nullptr);
    const ScopedEnvironment all("LC_ALL", nullptr);
    const ScopedEnvironment messages("LC_MESSAGES", nullptr);
    {
        const ScopedEnvironment lang("LANG", "C.UTF-8");
        EXPECT_EQ(platform::TextRecognizer::languages(), std::vector<std::string>{"eng"});
    }
    const ScopedEnvironment lang("LANG", "de_DE.UTF-8");
    ASSERT_EQ(platform::TextRecognizer::languages(), (std::vector<std::string>{"deu", "eng"}))
        << "tesseract-ocr-deu is installed by the set-up";
    platform::TextRecognizer recognizer;
    const auto lines = recognizer.recognize(picture);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Größe der Straße für Bäcker");
}

// A cellular automaton's picture holds a quarter of a million marks, which Tesseract would
// lay out for minutes before its first word, hearing neither its deadline nor a stop. A
// page of three lines is laid out at once, but not read in 1 ms.
TEST(TextRecognizer, APictureOverItsBoundIsGivenUpAndAStoppedOneIsNot) {
    using namespace std::chrono_literals;
    using platform::TextRecognizer;
    const TempDirectory folder;
    makeDensePicture(folder / "dense.jpg");
    const auto dense = platform::ImageFiles::thumbnail(folder / "dense.jpg", 2400);
    ASSERT_EQ(dense.width, 2000);
    const auto page = printedText(folder.path(), "Harbour repairs\nNorth quay 1042\nSouth quay 1043");
    TextRecognizer recognizer;
    struct Case {
        const platform::Picture& picture;
        std::chrono::milliseconds bound;
        std::string reason;
    };
    for (const auto& c : {Case{dense, TextRecognizer::defaultBound, "too dense: "}, Case{page, 1ms, "took over 1 ms"}}) {
        try {
            recognizer.recognize(c.picture, {}, TextRecognizer::Threshold::Global, c.bound);
            ADD_FAILURE() << "read within " << c.bound.count() << " ms";
        } catch (const TextRecognizer::OverBound& over) {
            EXPECT_THAT(over.what(), ::testing::StartsWith(c.reason));
        }
    }
    // A stop is no bound: the reading ends with nothing.
    EXPECT_TRUE(recognizer.recognize(page, [] { return true; }, TextRecognizer::Threshold::Global, 1ms).empty());
    // The engine goes on to read the next picture in full.
    const auto lines = recognizer.recognize(page);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].text, "South quay 1043");
}

} // namespace
} // namespace pebblenook::test
