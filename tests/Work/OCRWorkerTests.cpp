#include "PebblenookCore/Work/OCRWorker.hpp"

#include "Support/BoundThatCutsShort.hpp"
#include "Support/DocumentFixtures.hpp"
#include "Support/MediaFixtures.hpp"
#include "Support/ProcessCpuTime.hpp"
#include "Work/FakeWork.hpp"
#include "Work/WorkerFixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <latch>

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
    RecognizerPool pool(1);
    int reader = 0;
    {
        const auto engine = pool.take(platform::TextRecognizer::Level::Accurate);
        ASSERT_TRUE(engine);
        reader = (*engine)->readerId();
    }
    std::latch decoded(1);
    OCRWorker reading(
        catalog, Diagnostics::shared(),
        [&decoded](const std::filesystem::path& url, std::string_view ext, std::stop_token stop) {
            auto pictures = OCRWorker::pictures(url, ext, stop);
            decoded.count_down();
            return pictures;
        },
        pool);
    std::stop_source quit;
    auto batch = std::async(std::launch::async, [&] { return reading.runBatch(16, quit.get_token()); });
    decoded.wait();
    // Once the reader has the picture and lays it out.
    const auto begun = processCpuTime(reader);
    while (processCpuTime(reader) - begun < 500ms && batch.wait_for(10ms) != std::future_status::ready) {
    }
    ASSERT_NE(batch.wait_for(0s), std::future_status::ready) << "laid out within 0.5 s";
    quit.request_stop();
    EXPECT_EQ(batch.get(), 0);
    EXPECT_EQ(pass("pass_ocr", automaton), 0) << "a stopped reading leaves the picture to do";
    const auto engine = pool.take(platform::TextRecognizer::Level::Accurate);
    ASSERT_TRUE(engine);
    EXPECT_EQ((*engine)->readerId(), 0) << "the reader, deaf to the stop in the layout, was ended";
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
