#include "PebblenookCore/Work/OCRWorker.hpp"

#include "Support/BoundThatCutsShort.hpp"
#include "Support/DocumentFixtures.hpp"
#include "Support/FaultyTextReader.hpp"
#include "Support/MediaFixtures.hpp"
#include "Support/ProcessCpuTime.hpp"
#include "Support/ProcessEnded.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Work/FakeWork.hpp"
#include "Work/WorkerFixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <future>
#include <latch>
#include <thread>

namespace pebblenook::test {
namespace {

class OCRWorkerTest : public WorkerFixture {
protected:
    OCRWorker worker{catalog};

    // A file whose text pass is done and whose OCR pass is to do.
    std::int64_t addScan(const std::string& path, int passText = 2) {
        const auto id = addFile(drive, path);
        execute("UPDATE files SET pass_text = ?, pass_ocr = 0, pass_vec = 1 WHERE id = ?", {passText, id});
        return id;
    }
    std::int64_t pass(const std::string& column, std::int64_t id) {
        return count("SELECT " + column + " FROM files WHERE id = " + std::to_string(id));
    }
    std::string text(std::int64_t id, const std::string& column = "content") {
        return catalog->pool().read([&](Connection& db) {
            return db.fetchScalar<std::string>("SELECT " + column + " FROM text WHERE file_id = ?", {id}).value_or("<none>");
        });
    }
};

// A batch of a worker of its own, reading with the one engine of a pool of its own, run
// on a thread of its own: made once the engine's reader has spent `cpu` of its own on the
// first file's pictures, or the batch has ended before.
struct BatchUnderWay {
    RecognizerPool pool{1};
    const int reader;
    std::latch decoded{1};
    std::atomic<bool> once{false};
    OCRWorker worker;
    std::future<int> batch;

    BatchUnderWay(std::shared_ptr<Catalog> catalog, Diagnostics& diagnostics, std::chrono::milliseconds cpu,
                  std::stop_token stop = {})
        : reader((*pool.take(platform::TextRecognizer::Level::Accurate))->readerId()),
          worker(std::move(catalog), diagnostics,
                 [this](const std::filesystem::path& url, std::string_view ext, std::stop_token token) {
                     auto pictures = OCRWorker::pictures(url, ext, token);
                     if (!once.exchange(true)) decoded.count_down();
                     return pictures;
                 },
                 pool) {
        using namespace std::chrono_literals;
        batch = std::async(std::launch::async, [this, stop] { return worker.runBatch(16, stop); });
        decoded.wait();
        const auto begun = processCpuTime(reader);
        while (processCpuTime(reader) - begun < cpu && batch.wait_for(10ms) != std::future_status::ready) {
        }
    }
    bool underWay() const { return batch.wait_for(std::chrono::seconds(0)) != std::future_status::ready; }
};

TEST_F(OCRWorkerTest, ReadsPicturesLargeEnoughWithEnoughText) {
    writePrintedText(onDisk("invoice.png"), "INVOICE 4711");
    writePrintedText(onDisk("short.png"), "HI THERE");  // 8 characters: noise, not text
    ffmpeg({"-f", "lavfi", "-i", "color=white:size=20x200", "-frames:v", "1", onDisk("sliver.png").string()});
    const auto invoice = addScan("invoice.png");
    const auto shortText = addScan("short.png");
    const auto sliver = addScan("sliver.png");
    const auto waiting = addScan("later.png", 0);  // its text pass has not run yet
    const auto gone = addScan("deleted.png");

    EXPECT_EQ(worker.runBatch(16, {}), 4);
    EXPECT_EQ(text(invoice), "INVOICE 4711");
    EXPECT_EQ(text(invoice, "source"), "ocr");
    EXPECT_EQ(pass("pass_ocr", invoice), 1);
    EXPECT_EQ(pass("pass_vec", invoice), 0);
    for (const auto id : {shortText, sliver, gone}) {
        EXPECT_EQ(pass("pass_ocr", id), 2);
        EXPECT_EQ(text(id), "<none>");
    }
    EXPECT_EQ(pass("pass_ocr", waiting), 0);
}

TEST_F(OCRWorkerTest, AScannedPdfGivesItsFirstThreePagesAfterItsOwnText) {
    std::vector<std::filesystem::path> pages;
    for (int i = 1; i <= 10; ++i) {
        pages.push_back(onDisk("page" + std::to_string(i) + ".jpg"));
        writePrintedText(pages.back(), "SCANNED PAGE " + std::to_string(i));
    }
    disk.write("scan.pdf", scannedPDF(pages));
    const auto scan = addScan("scan.pdf", 1);
    catalog->storeText(test::fileRow(*catalog, scan), "Cover note", "native", "pass_text");

    EXPECT_EQ(worker.runBatch(16, {}), 1);
    EXPECT_EQ(text(scan), "Cover note\nSCANNED PAGE 1\nSCANNED PAGE 2\nSCANNED PAGE 3");
    EXPECT_EQ(pass("pass_ocr", scan), 1);
}

TEST_F(OCRWorkerTest, ReadersShareTheEnginesOfTheirPool) {
    RecognizerPool pool(1);
    OCRWorker shared(catalog, Diagnostics::shared(), {}, pool);
    shared.concurrency = 3;
    std::vector<std::int64_t> ids;
    for (int i = 1; i <= 3; ++i) {
        const auto name = "invoice" + std::to_string(i) + ".png";
        writePrintedText(onDisk(name), "INVOICE 471" + std::to_string(i));
        ids.push_back(addScan(name));
    }
    EXPECT_EQ(shared.runBatch(16, {}), 3);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(text(ids[std::size_t(i - 1)]), "INVOICE 471" + std::to_string(i));
    EXPECT_EQ(pool.engines(), 1u);
}

// A picture that cannot be read within the bound gives no text and is not picked again;
// a diagnostics line names it (a PDF's page too), and the files beside it are read.
TEST_F(OCRWorkerTest, APictureOverTheBoundIsNotReadableAndThePassGoesOn) {
    using namespace std::chrono_literals;
    DiagnosticsLog log;
    OCRWorker bounded(catalog, log.diagnostics);
    makeDensePicture(onDisk("automaton.jpg"));
    const auto dense = addScan("automaton.jpg");
    std::vector<std::int64_t> words;
    for (const char* word : {"Wheelbarrows", "Housekeeping", "Waterproofing"}) {
        writePrintedText(onDisk(std::string(word) + ".png"), word);
        words.push_back(addScan(std::string(word) + ".png"));
    }
    EXPECT_EQ(bounded.runBatch(16, {}), 4);
    EXPECT_EQ(pass("pass_ocr", dense), 2);
    EXPECT_EQ(text(dense), "<none>");
    EXPECT_EQ(text(words[0]), "Wheelbarrows");
    for (const auto id : words) EXPECT_EQ(pass("pass_ocr", id), 1);
    EXPECT_THAT(log.lines(), ::testing::ElementsAre(::testing::MatchesRegex(
                                 "ocr: not readable \\(too dense: [0-9]+ marks\\): automaton\\.jpg")));
    EXPECT_EQ(bounded.runBatch(16, {}), 0);

    // Pages read longer than the bound: the line names the page.
    std::vector<std::filesystem::path> pages;
    for (int i = 1; i <= 2; ++i) {
        pages.push_back(onDisk("page" + std::to_string(i) + ".jpg"));
        writePrintedText(pages.back(), "SCANNED PAGE " + std::to_string(i));
    }
    disk.write("scan.pdf", scannedPDF(pages));
    const auto scan = addScan("scan.pdf");
    bounded.recognitionBound = 1ms;
    EXPECT_EQ(bounded.runBatch(16, {}), 1);
    EXPECT_EQ(pass("pass_ocr", scan), 2);
    EXPECT_THAT(log.lines(), ::testing::Contains("ocr: not readable (took over 1 ms of CPU time): scan.pdf (page 2)"));
}

// A page that its bound cuts short keeps the text read before it, and says so.
TEST_F(OCRWorkerTest, APageCutShortByItsBoundKeepsTheTextReadBefore) {
    DiagnosticsLog log;
    RecognizerPool pool(1);
    OCRWorker bounded(catalog, log.diagnostics, {}, pool);
    writePrintedText(onDisk("minutes.png"), printedLines(30));
    std::chrono::milliseconds first{};
    {
        // What the whole page takes the engine the pass borrows, once it has read one.
        const auto engine = pool.take(platform::TextRecognizer::Level::Accurate);
        ASSERT_TRUE(engine);
        const auto page = OCRWorker::loadImage(onDisk("minutes.png"), OCRWorker::maxPicturePixels);
        ASSERT_TRUE(page);
        (*engine)->recognize(*page);
        const auto before = processCpuTime((*engine)->readerId());
        ASSERT_EQ((*engine)->recognize(*page).size(), 30u);
        // Half of it to begin with: past the page's layout, short of its last line.
        first = std::chrono::duration_cast<std::chrono::milliseconds>((processCpuTime((*engine)->readerId()) - before) / 2);
    }
    // Each bound tried reads a copy of the page of its own.
    std::string name;
    std::int64_t minutes = 0;
    int copies = 0;
    const auto search = boundThatCutsShort(first, [&](std::chrono::milliseconds bound) {
        name = "minutes-" + std::to_string(++copies) + ".png";
        std::filesystem::copy_file(onDisk("minutes.png"), onDisk(name));
        minutes = addScan(name);
        bounded.recognitionBound = bound;
        EXPECT_EQ(bounded.runBatch(16, {}), 1);
        if (pass("pass_ocr", minutes) == 2) return BoundedReading::nothing;
        return text(minutes).find("Line 30 ") == std::string::npos ? BoundedReading::part : BoundedReading::whole;
    });
    ASSERT_TRUE(search.cut) << search.tried;
    EXPECT_EQ(pass("pass_ocr", minutes), 1);
    EXPECT_THAT(text(minutes), ::testing::StartsWith("Line 1 "));
    std::vector<std::string> said;
    for (const auto& line : log.lines()) {
        if (line.ends_with(": " + name)) said.push_back(line);
    }
    EXPECT_THAT(said, ::testing::ElementsAre(::testing::MatchesRegex(
                          "ocr: read in part \\(took over [0-9]+ m?s of CPU time\\): minutes-[0-9]+\\.png")));
}

// Quitting stops a reading in progress. A picture laid out for many seconds before its
// first word does not hear the stop there: its reader is ended, so the batch returns at
// once, not when the layout ends.
TEST_F(OCRWorkerTest, AStopReachesAReadingInProgress) {
    using namespace std::chrono_literals;
    makeSlowLayoutPicture(onDisk("automaton.png"));
    const auto automaton = addScan("automaton.png");
    std::stop_source quit;
    // Once the reader has the picture and lays it out.
    BatchUnderWay reading(catalog, Diagnostics::shared(), 500ms, quit.get_token());
    ASSERT_TRUE(reading.underWay()) << "laid out within 0.5 s";
    quit.request_stop();
    EXPECT_EQ(reading.batch.get(), 0);
    EXPECT_EQ(pass("pass_ocr", automaton), 0) << "a stopped reading leaves the picture to do";
    const auto engine = reading.pool.take(platform::TextRecognizer::Level::Accurate);
    ASSERT_TRUE(engine);
    EXPECT_EQ((*engine)->readerId(), 0) << "the reader, deaf to the stop in the layout, was ended";
}

// A reader killed in the middle of a page, by hand or by the kernel short of memory, says
// nothing of the page: it stays to do, and a fresh reader reads it on the next batch.
TEST_F(OCRWorkerTest, APageWhoseReaderIsKilledInTheMiddleIsReadOnTheNextBatch) {
    using namespace std::chrono_literals;
    DiagnosticsLog log;
    writePrintedText(onDisk("minutes.png"), printedLines(30));
    const auto minutes = addScan("minutes.png");
    // Once the reader has the page and reads it.
    BatchUnderWay reading(catalog, log.diagnostics, 200ms);
    ASSERT_TRUE(reading.underWay()) << "read within 0.2 s of CPU time";
    ASSERT_EQ(::kill(reading.reader, SIGKILL), 0);
    EXPECT_EQ(reading.batch.get(), 0);
    EXPECT_EQ(pass("pass_ocr", minutes), 0) << "the page stays to do";
    EXPECT_EQ(text(minutes), "<none>");
    EXPECT_THAT(log.lines(), ::testing::ElementsAre(
                                 "ocr: to be read again (the text reader was killed by signal 9): minutes.png"));

    EXPECT_EQ(reading.worker.runBatch(16, {}), 1);
    EXPECT_EQ(pass("pass_ocr", minutes), 1);
    EXPECT_THAT(text(minutes), ::testing::AllOf(::testing::StartsWith("Line 1 "), ::testing::HasSubstr("\nLine 30 ")));
    EXPECT_EQ(log.lines().size(), 1u);
}

// A black picture as one grey band, as a scanner writes it.
void writeDarkPicture(const std::filesystem::path& file) {
    const auto made = platform::ChildProcess::run("/usr/bin/vips", {"black", file.string(), "600", "800"},
                                                  std::chrono::minutes(1));
    ASSERT_TRUE(made && made->exitStatus == 0);
}

// A reader that ends on a picture, whichever way it ends, leaves the picture to do for a
// later batch, read with a fresh reader; after readerTries such endings the picture is
// given up with a line that says why. The pictures beside it are read meanwhile.
TEST_F(OCRWorkerTest, APictureThatEndsItsReaderIsTriedAgainThenGivenUp) {
    for (const auto& fault : readerFaults()) {
        SCOPED_TRACE(fault.name);
        const TempDirectory programs;
        const ScopedEnvironment program(platform::TextRecognizer::programVariable,
                                        faultyTextReader(programs.path(), fault.name).c_str());
        DiagnosticsLog log;
        RecognizerPool pool(1);
        OCRWorker faulty(catalog, log.diagnostics, {}, pool);
        writeDarkPicture(onDisk("dark-" + fault.name + ".jpg"));
        writePrintedText(onDisk("light-" + fault.name + ".png"), "Harbour repairs");
        const auto dark = addScan("dark-" + fault.name + ".jpg");
        const auto light = addScan("light-" + fault.name + ".png");

        EXPECT_EQ(faulty.runBatch(16, {}), 1);
        EXPECT_THAT(text(light), ::testing::MatchesRegex("picture of [0-9]+ x [0-9]+ pixels"));
        for (int tried = 2; tried < OCRWorker::readerTries; ++tried) EXPECT_EQ(faulty.runBatch(16, {}), 0);
        EXPECT_EQ(pass("pass_ocr", dark), 0) << "to do until its last try";
        EXPECT_EQ(faulty.runBatch(16, {}), 1);
        EXPECT_EQ(pass("pass_ocr", dark), 2);
        EXPECT_EQ(text(dark), "<none>");
        EXPECT_EQ(faulty.runBatch(16, {}), 0) << "given up, not picked again";
        EXPECT_EQ(textReaderStarts(programs.path()), OCRWorker::readerTries) << "a fresh reader for each try";

        std::vector<std::string> lines(OCRWorker::readerTries - 1,
                                       "ocr: to be read again (" + fault.why + "): dark-" + fault.name + ".jpg");
        lines.push_back("ocr: not readable (" + std::to_string(OCRWorker::readerTries) + " tries, last: " + fault.why +
                        "): dark-" + fault.name + ".jpg");
        EXPECT_EQ(log.lines(), lines);
    }
}

// Nothing read is thrown away: the pages of a PDF read on its last try are kept beside
// the page that ended its reader each time.
TEST_F(OCRWorkerTest, APdfGivenUpForOnePageKeepsTheTextOfItsOtherPages) {
    const TempDirectory programs;
    const ScopedEnvironment program(platform::TextRecognizer::programVariable,
                                    faultyTextReader(programs.path(), "exits").c_str());
    DiagnosticsLog log;
    RecognizerPool pool(1);
    OCRWorker faulty(catalog, log.diagnostics, {}, pool);
    writePrintedText(onDisk("page1.jpg"), "SCANNED PAGE 1");
    writeDarkPicture(onDisk("page2.jpg"));
    writePrintedText(onDisk("page3.jpg"), "SCANNED PAGE 3");
    disk.write("scan.pdf", scannedPDF({onDisk("page1.jpg"), onDisk("page2.jpg"), onDisk("page3.jpg")}));
    const auto scan = addScan("scan.pdf");
    for (int tried = 1; tried < OCRWorker::readerTries; ++tried) EXPECT_EQ(faulty.runBatch(16, {}), 0);
    EXPECT_EQ(pass("pass_ocr", scan), 0);
    EXPECT_EQ(faulty.runBatch(16, {}), 1);
    EXPECT_EQ(pass("pass_ocr", scan), 1);
    EXPECT_THAT(text(scan),
                ::testing::MatchesRegex("picture of [0-9]+ x [0-9]+ pixels\n\npicture of [0-9]+ x [0-9]+ pixels"))
        << "the page not read leaves its line empty";
    const std::string why = "the text reader exited with status 1";
    std::vector<std::string> lines(OCRWorker::readerTries - 1, "ocr: to be read again (" + why + "): scan.pdf (page 2)");
    lines.push_back("ocr: not readable (" + std::to_string(OCRWorker::readerTries) + " tries, last: " + why +
                    "): scan.pdf (page 2)");
    EXPECT_EQ(log.lines(), lines);
}

// A reader that cannot be started says nothing of the pictures: they stay to do batch
// after batch, with one line that says why, and are read once a reader starts again.
TEST_F(OCRWorkerTest, PicturesStayToDoWhileNoReaderStarts) {
    const TempDirectory programs;
    const struct {
        std::string name;
        std::filesystem::path program;
        std::string why;
    } cases[] = {
        {"missing", programs / "missing", "cannot start " + (programs / "missing").string() + ": No such file or directory"},
        {"silent", faultyTextReader(programs.path(), "silent"), "the text reader did not start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DiagnosticsLog log;
        RecognizerPool pool(1);
        OCRWorker waiting(catalog, log.diagnostics, {}, pool);
        writePrintedText(onDisk(c.name + ".png"), "INVOICE 4711");
        const auto invoice = addScan(c.name + ".png");
        {
            // The engine's reader ends between two pictures, and the next does not start.
            const auto engine = pool.take(platform::TextRecognizer::Level::Accurate);
            ASSERT_TRUE(engine);
            const int reader = (*engine)->readerId();
            ASSERT_EQ(::kill(reader, SIGKILL), 0);
            while (!processEnded(reader)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        {
            const ScopedEnvironment program(platform::TextRecognizer::programVariable, c.program.c_str());
            for (int batch = 0; batch < 3; ++batch) EXPECT_EQ(waiting.runBatch(16, {}), 0);
            EXPECT_EQ(pass("pass_ocr", invoice), 0);
            EXPECT_THAT(log.lines(),
                        ::testing::ElementsAre("ocr: no text reader (" + c.why + "); pictures stay to do"));
        }
        EXPECT_EQ(waiting.runBatch(16, {}), 1);
        EXPECT_EQ(text(invoice), "INVOICE 4711");
    }
}

TEST_F(OCRWorkerTest, ADriveWithOCRSwitchedOffHasNoJobs) {
    writePrintedText(onDisk("invoice.png"), "INVOICE 4711");
    const auto id = addScan("invoice.png");
    execute("UPDATE drives SET ocr_enabled = 0 WHERE id = ?", {drive});
    EXPECT_EQ(worker.runBatch(16, {}), 0);
    EXPECT_EQ(pass("pass_ocr", id), 0);
}

TEST(OCRWorkerPictures, PicturesAreLoadedWithinTheirLimits) {
    const TempDirectory folder;
    test::ffmpeg({"-f", "lavfi", "-i", "color=white:size=3000x1000", "-frames:v", "1", (folder / "wide.png").string()});
    const auto wide = OCRWorker::loadImage(folder / "wide.png", OCRWorker::maxPicturePixels);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->longerSide(), OCRWorker::maxPicturePixels);
    EXPECT_EQ(OCRWorker::loadImage(folder.write("broken.png", "not a picture"), 2400), std::nullopt);
    EXPECT_TRUE(OCRWorker::renderPDFPages(folder / "broken.png", 3, 2).empty());
}

} // namespace
} // namespace pebblenook::test
