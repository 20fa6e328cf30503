/*
 * Checks that a pass reading a file when its drive disappears, or when a stop is asked for, leaves
 * the file to do and stores nothing it read in part. DrivePulledMidRead gives each worker a fake
 * reader that removes the drive's folder inside the read, runs one batch, then reads the file's
 * pass column and the pass's result table. StoppedMidFile first checks the stoppable helpers
 * directly (package sums, PDF text and pages, text recognition), then runs the text and OCR passes
 * with readers that ask for the stop inside their own read.
 */
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Media/MediaInfo.hpp"
#include "PebblenookCore/Media/Transcriber.hpp"
#include "PebblenookCore/Platform/TextRecognizer.hpp"
#include "PebblenookCore/Work/MetaWorker.hpp"
#include "PebblenookCore/Work/OCRWorker.hpp"
#include "PebblenookCore/Work/PdfText.hpp"
#include "PebblenookCore/Work/SizeWorker.hpp"
#include "PebblenookCore/Work/SpeechWorker.hpp"
#include "PebblenookCore/Work/TextWorker.hpp"

#include "Support/DocumentFixtures.hpp"
#include "Support/FakeClock.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScriptedSpeechEngine.hpp"
#include "Work/WorkerFixture.hpp"

#include <gtest/gtest.h>

#include <stop_token>
#include <string>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;

// A drive pulled out while a pass reads one of its files: whatever the read gave (a
// failure, or what came before the drive went), the file stays to do and is not
// counted. The folder drive is pulled by removing its folder in the middle of the read.
class DrivePulledMidRead : public WorkerFixture {
protected:
    void SetUp() override {
        WorkerFixture::SetUp();
        // Every worker below is handed Diagnostics::shared(), so it is attached to this test's
        // folder before any of them is built.
        Diagnostics::shared().attach(dir.path(), "test");
    }
    void TearDown() override {
        // The tests remove the drive's folder, so it is made again here, with errors ignored, so
        // that it exists whatever state a test left it in.
        std::error_code ignored;
        fs::create_directories(disk.path(), ignored);  // for the temp folder's own clean-up
    }
    // Removing the folder stands in for pulling the drive; each fake reader calls this inside its
    // read, so the drive is gone by the time the worker gets the read's result.
    void pull() { fs::remove_all(disk.path()); }
    // The name is spliced into the SQL, so only fixed column names are passed; count() here just
    // reads the query's one value.
    std::int64_t column(const std::string& name, std::int64_t id) {
        return count("SELECT " + name + " FROM files WHERE id = " + std::to_string(id));
    }
};

TEST_F(DrivePulledMidRead, FakeReaderTextPassLeavesTheFileToDo) {
    // Both outcomes of a read cut short are tried: a failure (nullopt) and the part read before
    // the drive went. Each round makes the folder again, since the round before removed it.
    for (const bool failed : {true, false}) {
        SCOPED_TRACE(failed ? "the read failed" : "the read gave what came before");
        fs::create_directories(disk.path());
        // The file names differ per round (notes1.txt, then notes0.txt), so the earlier round's
        // row is marked as no longer to do.
        execute("UPDATE files SET pass_text = 2");  // the file of the round before is not this round's
        const auto notes = addFile(drive, "notes" + std::to_string(failed) + ".txt");
        disk.write("notes" + std::to_string(failed) + ".txt", "words before the drive went");
        TextWorker worker(catalog, Diagnostics::shared(),
                          [&](const fs::path&, std::string_view, std::int64_t, std::stop_token) {
                              pull();
                              return failed ? std::nullopt : std::optional<std::string>("words before");
                          });
        // Whichever way the read ended, the batch must return 0, leave pass_text at 0 and add no
        // row to text.
        EXPECT_EQ(worker.runBatch(16, {}), 0);
        EXPECT_EQ(column("pass_text", notes), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM text"), 0);
    }
}

TEST_F(DrivePulledMidRead, FakeReaderOCRPassLeavesTheFileToDo) {
    const auto scan = addFile(drive, "scan.png");
    disk.write("scan.png", "picture");
    // The row's text pass is marked 2 before the OCR batch runs.
    execute("UPDATE files SET pass_text = 2");
    OCRWorker worker(catalog, Diagnostics::shared(), [&](const fs::path&, std::string_view, std::stop_token) {
        pull();
        // The reader returns no pictures after the drive is gone; pass_ocr must stay 0.
        return std::vector<platform::Picture>{};
    });
    EXPECT_EQ(worker.runBatch(16, {}), 0);
    EXPECT_EQ(column("pass_ocr", scan), 0);
}

TEST_F(DrivePulledMidRead, FakeReaderMediaFactsPassLeavesTheFileToDo) {
    const auto clip = addFile(drive, "clip.mp4");
    disk.write("clip.mp4", "movie");
    // The row's thumbnail pass is marked 2 before the media facts batch runs.
    execute("UPDATE files SET pass_thumb = 2");
    MetaWorker worker(catalog, [&](const fs::path&, FileKind) {
        pull();
        return std::optional<MediaInfo>();
    });
    EXPECT_EQ(worker.runBatch(16, {}), 0);
    EXPECT_EQ(column("pass_meta", clip), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_info"), 0);
}

TEST_F(DrivePulledMidRead, FakeSummerPackageSizeIsNotStoredAsFinal) {
    fs::create_directories(onDisk("Show.fcpbundle"));
    // The package row starts with size 0 and pkg = 1.
    const auto show = addFile(drive, "Show.fcpbundle", 0);
    execute("UPDATE files SET pkg = 1 WHERE id = ?", {show});
    SizeWorker worker(catalog, [&](const fs::path&, std::stop_token) {
        pull();
        return std::optional<std::int64_t>(10);  // the part summed before the drive went
    });
    EXPECT_EQ(worker.runBatch(16, {}), 0);
    // The partial sum of 10 must not be stored: pkg stays 1 and size stays 0.
    EXPECT_EQ(column("pkg", show), 1);
    EXPECT_EQ(column("size", show), 0);
}

TEST_F(DrivePulledMidRead, SpeechPassStoresNoPartTranscript) {
    // The variable is cleared only for this test's scope.
    const ScopedEnvironment noOverride{"PEBBLENOOK_SPEECH_MODEL", nullptr};
    ScriptedSpeechEngine engine;
    ScriptedSpeechEngine::installModels(catalog->paths().models());
    catalog->setSpeechEnabled(true);
    const auto clock = std::make_shared<FakeClock>();
    Transcriber transcriber(catalog->paths().models(), engine.loader(), clock);
    SpeechWorker worker(catalog, transcriber, clock);
    // Two seconds of a 16 kHz sine are written to the drive's folder before the file's row is
    // added.
    ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=16000:duration=2", onDisk("talk.wav").string()});
    const auto talk = addFile(drive, "talk.wav");
    engine.script(ScriptedSpeechEngine::segments({{0, 100, "hello", 0}}));
    // The scripted segment "hello" is ready to be returned, but the drive is pulled while the
    // engine runs, so no part transcript may reach speech.
    engine.during = [&](const SpeechEngine::Hooks&) { pull(); };
    EXPECT_EQ(worker.runBatch(16, {}), 0);
    EXPECT_EQ(column("pass_speech", talk), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM speech"), 0);
    // The transcriber is shut down before the test's objects go out of scope.
    transcriber.shutdown(5);
}

// Quitting asks every pass to stop; a long read inside one file stops too, and what
// it read so far is not stored as the file's whole.
class StoppedMidFile : public WorkerFixture {
protected:
    std::int64_t column(const std::string& name, std::int64_t id) {
        return count("SELECT " + name + " FROM files WHERE id = " + std::to_string(id));
    }
    fs::path threePages() {
        const std::vector<std::string> pages = {"Alpha", "Beta", "Gamma"};
        return disk.write("three.pdf", textPDF(pages));
    }
};

TEST_F(StoppedMidFile, PackageSumsStopAtOnce) {
    // There are 50 files of 5 bytes each, so the full sum is 250.
    for (int i = 0; i < 50; ++i) disk.write("Big.app/Contents/f" + std::to_string(i), "bytes");
    std::stop_source stop;
    EXPECT_EQ(SizeWorker::totalSize(onDisk("Big.app"), stop.get_token()), 250);
    stop.request_stop();
    // After the stop, the same walk gives nullopt rather than a partial total.
    EXPECT_EQ(SizeWorker::totalSize(onDisk("Big.app"), stop.get_token()), std::nullopt);
}

TEST_F(StoppedMidFile, PdfTextAndPagesStopBetweenPages) {
    const auto file = threePages();
    std::stop_source stop;
    // The stop is asked for before any page is read.
    stop.request_stop();
    EXPECT_EQ(PdfText::read(file, 100000, stop.get_token()), "");
    EXPECT_TRUE(OCRWorker::renderPDFPages(file, 3, 1, stop.get_token()).empty());
    // The same call without a token renders all three pages.
    EXPECT_EQ(OCRWorker::renderPDFPages(file, 3, 1).size(), 3u);
}

TEST_F(StoppedMidFile, TextRecognitionGivesUpWhenAsked) {
    const auto picture = printedText(dir.path(), "INVOICE 4711");
    platform::TextRecognizer recognizer;
    // The callback is asked whether to give up; true yields no lines and false yields the one
    // printed line.
    EXPECT_TRUE(recognizer.recognize(picture, [] { return true; }).empty());
    EXPECT_EQ(recognizer.recognize(picture, [] { return false; }).size(), 1u);
}

TEST_F(StoppedMidFile, FakeReaderTextAndOCRLeaveTheFileToDo) {
    const auto file = threePages();
    const auto id = addFile(drive, "three.pdf");
    std::stop_source stop;
    TextWorker text(catalog, Diagnostics::shared(),
                    [&](const fs::path& url, std::string_view ext, std::int64_t maxChars, std::stop_token token) {
                        // The stop is asked for inside the read, then the real extractor runs with
                        // the token, so it meets the stop partway through the file.
                        stop.request_stop();
                        return TextWorker::extract(url, ext, maxChars, token);
                    });
    EXPECT_EQ(text.runBatch(16, stop.get_token()), 0);
    EXPECT_EQ(column("pass_text", id), 0);

    // The text pass is marked 2 again before the OCR half starts.
    execute("UPDATE files SET pass_text = 2");
    std::stop_source again;
    OCRWorker ocr(catalog, Diagnostics::shared(),
                  [&](const fs::path& url, std::string_view ext, std::stop_token token) {
                      again.request_stop();
                      return OCRWorker::pictures(url, ext, token);
                  });
    EXPECT_EQ(ocr.runBatch(16, again.get_token()), 0);
    EXPECT_EQ(column("pass_ocr", id), 0);
    (void)file;
}

} // namespace
} // namespace pebblenook::test
