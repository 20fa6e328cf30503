#include "PebblenookCore/Platform/TextRecognizer.hpp"

#include "PebblenookCore/Platform/ImageFiles.hpp"

#include "Support/BoundThatCutsShort.hpp"
#include "Support/DocumentFixtures.hpp"
#include "Support/FaultyTextReader.hpp"
#include "Support/MediaFixtures.hpp"
#include "Support/ProcessCpuTime.hpp"
#include "Support/ProcessEnded.hpp"
#include "Support/RerunCurrentTest.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/TempDirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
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
    for (const auto& c : {Case{dense, TextRecognizer::defaultBound, "too dense: "},
                          Case{page, 1ms, "took over 1 ms of CPU time"}}) {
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

// A stop predicate that also watches the recogniser's reader: `reading` is asked each time
// with the CPU time the reader has used since the first time.
std::function<bool()> watching(const platform::TextRecognizer& recognizer,
                               std::function<bool(std::chrono::nanoseconds)> reading) {
    return [&recognizer, reading = std::move(reading), begun = std::optional<std::chrono::nanoseconds>()]() mutable {
        const auto used = processCpuTime(recognizer.readerId());
        if (!begun) begun = used;
        return reading(used - *begun);
    };
}

// A busy or slow machine holds the reader up as long as it likes: only the CPU time the
// reading itself used counts against its bound.
TEST(TextRecognizer, TheBoundCountsTheReadingsOwnCPUTimeNotTheClock) {
    using namespace std::chrono_literals;
    using platform::TextRecognizer;
    const TempDirectory folder;
    const auto page = printedText(folder.path(), printedLines(12));
    TextRecognizer recognizer;
    constexpr auto bound = 5s;  // many times what the page takes
    bool held = false;
    const auto lines = recognizer.recognize(page, watching(recognizer, [&](std::chrono::nanoseconds used) {
        if (!held && used > 100ms) {
            // Laying the page out or reading it: held still for longer than its bound.
            held = true;
            ::kill(recognizer.readerId(), SIGSTOP);
            std::this_thread::sleep_for(bound + 1s);
            ::kill(recognizer.readerId(), SIGCONT);
        }
        return false;
    }), TextRecognizer::Threshold::Global, bound);
    ASSERT_TRUE(held) << "the page was read before its reader could be held";
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines.back().text, "Line 12 lantern market ferry island");
}

// A page cut short by its bound keeps the lines read before it.
TEST(TextRecognizer, AReadingStoppedByItsBoundGivesTheLinesReadBefore) {
    using platform::TextRecognizer;
    const TempDirectory folder;
    const auto page = printedText(folder.path(), printedLines(30));
    TextRecognizer recognizer;
    recognizer.recognize(page);  // the reader's first reading sets up what the others reuse
    const auto before = processCpuTime(recognizer.readerId());
    const auto whole = recognizer.recognize(page);
    const auto cost = processCpuTime(recognizer.readerId()) - before;
    ASSERT_EQ(whole.size(), 30u);
    std::string why;
    std::vector<TextRecognizer::Line> read;
    const auto readWithin = [&](std::chrono::milliseconds bound) {
        try {
            recognizer.recognize(page, {}, TextRecognizer::Threshold::Global, bound);
            return BoundedReading::whole;
        } catch (const TextRecognizer::OverBound& over) {
            why = over.what();
            read = over.lines();
        }
        if (read.size() < 2) return BoundedReading::nothing;
        return read.size() < whole.size() ? BoundedReading::part : BoundedReading::whole;
    };
    // Half of what the whole page took to begin with: past its layout, short of its last line.
    const auto search = boundThatCutsShort(std::chrono::duration_cast<std::chrono::milliseconds>(cost / 2), readWithin);
    ASSERT_TRUE(search.cut) << search.tried;
    EXPECT_THAT(why, ::testing::StartsWith("took over "));
    // All but the line the bound came in are those of the whole reading.
    for (std::size_t i = 0; i + 1 < read.size(); ++i) EXPECT_EQ(read[i].text, whole[i].text);
    EXPECT_NE(recognizer.readerId(), 0) << "a reader that heard its bound goes on to the next picture";
}

// A page of newspaper print is handed to the reader, not refused for its many marks.
TEST(TextRecognizer, APageOfNewspaperPrintIsNotTooDenseToRead) {
    using namespace std::chrono_literals;
    using platform::TextRecognizer;
    const TempDirectory folder;
    writeNewspaperPage(folder / "newspaper.png");
    const auto page = platform::ImageFiles::thumbnail(folder / "newspaper.png", 2400);
    Pix* pix = pixCreate(page.width, page.height, 8);
    for (int y = 0; y < page.height; ++y) {
        for (int x = 0; x < page.width; ++x) {
            pixSetPixel(pix, x, y, page.rgb[(std::size_t(y) * std::size_t(page.width) + std::size_t(x)) * 3]);
        }
    }
    // Its marks once cut into ink and paper by one threshold, as the reader does (Otsu's).
    Pix* ink = nullptr;
    pixOtsuAdaptiveThreshold(pix, page.width, page.height, 0, 0, 0, nullptr, &ink);
    l_int32 marks = 0;
    pixCountConnComp(ink, 8, &marks);
    pixDestroy(&ink);
    pixDestroy(&pix);
    ASSERT_GT(marks, 25'000) << "as many marks as a newspaper page has";
    TextRecognizer recognizer;
    try {
        // Laid out, and cut short there or at its first word.
        recognizer.recognize(page, {}, TextRecognizer::Threshold::Global, 1s);
        ADD_FAILURE() << "read within 1 s";
    } catch (const TextRecognizer::OverBound& over) {
        EXPECT_STREQ(over.what(), "took over 1 s of CPU time");
    }
}

// Tesseract lays a page out before its first word, deaf to its bound and to a stop: its
// reader is ended, its CPU time with it, and a fresh one reads the next picture.
TEST(TextRecognizer, AReadingDeafToItsBoundOrAStopEndsWithItsReader) {
    using namespace std::chrono_literals;
    using platform::TextRecognizer;
    const TempDirectory folder;
    makeSlowLayoutPicture(folder / "automaton.png");
    const auto automaton = platform::ImageFiles::thumbnail(folder / "automaton.png", 2400);
    TextRecognizer recognizer;
    try {
        recognizer.recognize(automaton, {}, TextRecognizer::Threshold::Global, 1s);
        ADD_FAILURE() << "laid out within 1 s";
    } catch (const TextRecognizer::OverBound& over) {
        EXPECT_STREQ(over.what(), "took over 1 s of CPU time");
        EXPECT_TRUE(over.lines().empty());
    }
    EXPECT_EQ(recognizer.readerId(), 0) << "the reader that did not hear its bound was ended";

    // A stop asked once the reader is at the picture.
    const auto lines = recognizer.recognize(automaton, watching(recognizer, [](std::chrono::nanoseconds used) {
        return used > 500ms;
    }));
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(recognizer.readerId(), 0) << "the reader that did not hear the stop was ended";

    const auto page = printedText(folder.path(), "Harbour repairs\nNorth quay 1042");
    const auto next = recognizer.recognize(page);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(next[1].text, "North quay 1042");
}

// A reader that ends in the middle of a picture, whichever way, is told apart from a
// picture over its bound and says how it ended, and a fresh one reads the next picture;
// one that cannot start says why.
TEST(TextRecognizer, AReaderThatEndsOrCannotStartSaysHow) {
    using platform::TextRecognizer;
    const TempDirectory folder;
    platform::Picture dark{64, 64, std::vector<std::uint8_t>(64 * 64 * 3, 0)};
    platform::Picture light{64, 64, std::vector<std::uint8_t>(64 * 64 * 3, 255)};
    for (const auto& fault : readerFaults()) {
        SCOPED_TRACE(fault.name);
        const auto programs = folder / fault.name;
        std::filesystem::create_directories(programs);
        const ScopedEnvironment program(TextRecognizer::programVariable, faultyTextReader(programs, fault.name).c_str());
        TextRecognizer recognizer;
        try {
            recognizer.recognize(dark);
            ADD_FAILURE() << "read";
        } catch (const TextRecognizer::ReaderEnded& ended) {
            EXPECT_EQ(ended.what(), fault.why);
        }
        EXPECT_EQ(recognizer.readerId(), 0);
        const auto lines = recognizer.recognize(light);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, "picture of 64 x 64 pixels");
        EXPECT_EQ(textReaderStarts(programs), 2);
    }

    const auto missing = folder / "missing";
    const ScopedEnvironment program(TextRecognizer::programVariable, missing.c_str());
    try {
        const TextRecognizer recognizer;
        ADD_FAILURE() << "started";
    } catch (const TextRecognizer::NotStarted& error) {
        EXPECT_EQ(error.what(), "cannot start " + missing.string() + ": No such file or directory");
    }
}

constexpr const char* readerIdFileVariable = "PEBBLENOOK_TEST_READER_ID_FILE";

// The reader holds no descriptor of ours but its socket, outlives the thread that started
// it and ends with the program that did, however that program ends, even in the middle of
// laying out a page, where it looks at nothing else.
TEST(TextRecognizer, TheReaderHoldsOnlyItsSocketAndEndsWithItsProgram) {
    using namespace std::chrono_literals;
    using platform::TextRecognizer;
    const TempDirectory folder;
    if (const char* file = std::getenv(readerIdFileVariable)) {
        // The program that started it, killed while its reader lays a page out.
        std::optional<TextRecognizer> recognizer;
        std::thread([&recognizer] { recognizer.emplace(); }).join();
        const auto lines = recognizer->recognize(printedText(folder.path(), "INVOICE 4711"));
        if (lines.size() != 1) std::_Exit(3);
        const int reader = recognizer->readerId();
        const auto automaton =
            platform::ImageFiles::thumbnail(std::filesystem::path(file).parent_path() / "automaton.png", 2400);
        std::thread([&recognizer, &automaton] { recognizer->recognize(automaton); }).detach();
        const auto begun = processCpuTime(reader);
        while (processCpuTime(reader) - begun < 500ms) std::this_thread::sleep_for(10ms);
        std::ofstream(file) << reader;
        ::raise(SIGKILL);
    }

    const int stray = ::open("/dev/null", O_RDONLY);  // without close-on-exec
    ASSERT_GE(stray, 0);
    {
        const TextRecognizer recognizer;
        std::set<std::string> held;
        const auto descriptors = "/proc/" + std::to_string(recognizer.readerId()) + "/fd";
        for (const auto& entry : std::filesystem::directory_iterator(descriptors)) {
            held.insert(entry.path().filename().string());
        }
        EXPECT_EQ(held, (std::set<std::string>{"0", "1", "2", "3"}));
    }
    ::close(stray);

    makeSlowLayoutPicture(folder / "automaton.png");
    const auto idFile = folder / "reader";
    // The program's own temporary folders go into the test's, which removes them.
    std::filesystem::create_directories(folder / "temp");
    const pid_t program = rerunCurrentTest(
        {std::string(readerIdFileVariable) + "=" + idFile.string(), "TMPDIR=" + (folder / "temp").string()},
        folder / "output");
    ASSERT_GT(program, 0);
    const auto status = awaitChildEnd(program, 5min);
    ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL) << fileText(folder / "output");
    const int reader = std::stoi(fileText(idFile));
    ASSERT_GT(reader, 0);
    // A reader left laying the page out goes on using CPU time; one that ended uses none.
    const auto orphaned = processCpuTime(reader);
    while (!processEnded(reader) && processCpuTime(reader) - orphaned < 2s) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(processEnded(reader)) << "the reader outlived its program";
    if (!processEnded(reader)) ::kill(reader, SIGKILL);
}

} // namespace
} // namespace pebblenook::test
