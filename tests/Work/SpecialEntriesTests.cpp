#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Catalog/DuplicatePolicy.hpp"
#include "PebblenookCore/Media/Transcriber.hpp"
#include "PebblenookCore/Work/HashWorker.hpp"
#include "PebblenookCore/Work/MetaWorker.hpp"
#include "PebblenookCore/Work/OCRWorker.hpp"
#include "PebblenookCore/Work/SceneWorker.hpp"
#include "PebblenookCore/Work/SpeechWorker.hpp"
#include "PebblenookCore/Work/TextWorker.hpp"
#include "PebblenookCore/Work/ThumbnailWorker.hpp"

#include "Support/FakeClock.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScriptedSpeechEngine.hpp"
#include "Work/SceneWatchLimits.hpp"
#include "Support/SpecialFiles.hpp"
#include "Work/WorkerFixture.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace pebblenook::test {
namespace {

// A named pipe under a file's name on a drive still catalogued as that file (as an
// older walk or a file replaced since left it): each reading pass finishes it
// without reading it and never waits for a writer.
class PipeOnTheDrive : public WorkerFixture {
protected:
    ScopedEnvironment noOverride{"PEBBLENOOK_SPEECH_MODEL", nullptr};

    void SetUp() override {
        WorkerFixture::SetUp();
        Diagnostics::shared().attach(dir.path(), "test");
    }
    void TearDown() override { waitForAnalysesToEnd(); }

    std::int64_t pipe(const std::string& name, std::int64_t size = 100) {
        makePipe(onDisk(name));
        return addFile(drive, name, size);
    }
    std::int64_t column(const std::string& name, std::int64_t id) {
        return count("SELECT " + name + " FROM files WHERE id = " + std::to_string(id));
    }
    // The batch's count, or -1 when it waited on the pipe.
    int runWithoutWriter(Worker& worker) {
        int finished = -1;
        const bool unaided = returnsWithoutPipeWriter([&] { finished = worker.runBatch(16, {}); }, pipes());
        return unaided ? finished : -1;
    }
    std::vector<std::filesystem::path> pipes() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(disk.path())) {
            if (entry.is_fifo()) found.push_back(entry.path());
        }
        return found;
    }
};

TEST_F(PipeOnTheDrive, TheTextPassMarksItWithoutText) {
    const auto notes = pipe("notes.txt");
    const auto report = pipe("report.pdf");
    const auto letter = pipe("letter.docx");
    TextWorker worker(catalog);
    EXPECT_EQ(runWithoutWriter(worker), 3);
    for (const auto id : {notes, report, letter}) EXPECT_EQ(column("pass_text", id), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM text"), 0);
}

TEST_F(PipeOnTheDrive, ThePreviewPassMarksItWithoutPreview) {
    const auto photo = pipe("photo.jpg");
    const auto clip = pipe("clip.mp4");
    const auto page = pipe("page.pdf");
    ThumbnailWorker worker(catalog, ThumbnailWorker::defaultPixelSize, 2);
    EXPECT_EQ(runWithoutWriter(worker), 3);
    for (const auto id : {photo, clip, page}) EXPECT_EQ(column("pass_thumb", id), 2);
}

TEST_F(PipeOnTheDrive, TheMediaFactsPassFinishesIt) {
    const auto photo = pipe("photo.jpg");
    const auto clip = pipe("clip.mp4");
    execute("UPDATE files SET pass_thumb = 2");
    MetaWorker worker(catalog);
    worker.concurrency = 2;
    EXPECT_EQ(runWithoutWriter(worker), 2);
    for (const auto id : {photo, clip}) EXPECT_NE(column("pass_meta", id), 0);
}

TEST_F(PipeOnTheDrive, TheOCRPassMarksItWithoutText) {
    const auto scan = pipe("scan.png");
    const auto page = pipe("page.pdf");
    execute("UPDATE files SET pass_text = 2");
    OCRWorker worker(catalog);
    EXPECT_EQ(runWithoutWriter(worker), 2);
    for (const auto id : {scan, page}) EXPECT_EQ(column("pass_ocr", id), 2);
}

TEST_F(PipeOnTheDrive, TheHashPassMarksItUnreadableWithoutAReadFailure) {
    const auto size = 2 * DuplicatePolicy::minimumSize;
    const auto fifo = pipe("big.bin", size);
    disk.write("copy.bin", std::string(std::size_t(size), 'x'));
    addFile(drive, "copy.bin", size);
    HashWorker worker(catalog);
    EXPECT_EQ(runWithoutWriter(worker), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM files WHERE id = " + std::to_string(fifo) + " AND hash = ''"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM read_failures"), 0) << "a pipe says nothing about the disk";
}

TEST_F(PipeOnTheDrive, TheScenePassLeavesNoReaderBehind) {
    const SceneWatchLimits limits(120.0, 900.0);
    const auto movie = pipe("movie.mp4");
    SceneWorker worker(catalog);
    EXPECT_EQ(runWithoutWriter(worker), 1);
    EXPECT_NE(column("pass_scene", movie), 0);
    // No analysis is left waiting for a writer.
    waitForAnalysesToEnd();
}

// FFmpeg chooses its concat demuxer by a file's content, whatever its name; the
// script's files must never be opened, let alone a pipe beside it.
TEST_F(PipeOnTheDrive, AConcatScriptNamingAPipeHoldsUpNoVideoPass) {
    const SceneWatchLimits limits(120.0, 900.0);
    disk.write("clip.mp4", "ffconcat version 1.0\nfile part.mp4\n");
    const auto clip = addFile(drive, "clip.mp4", 35);
    makePipe(onDisk("part.mp4"));
    ThumbnailWorker previews(catalog, ThumbnailWorker::defaultPixelSize, 2);
    EXPECT_EQ(runWithoutWriter(previews), 1) << "previews";
    EXPECT_EQ(column("pass_thumb", clip), 2);
    MetaWorker facts(catalog);
    facts.concurrency = 2;
    EXPECT_EQ(runWithoutWriter(facts), 1) << "media facts";
    EXPECT_NE(column("pass_meta", clip), 0);
    SceneWorker scenes(catalog);
    EXPECT_EQ(runWithoutWriter(scenes), 1) << "scenes";
    EXPECT_NE(column("pass_scene", clip), 0);
    waitForAnalysesToEnd();
}

TEST_F(PipeOnTheDrive, TheSpeechPassSkipsItAsUnreadableNotAsSilent) {
    ScriptedSpeechEngine engine;
    ScriptedSpeechEngine::installModels(catalog->paths().models());
    catalog->setSpeechEnabled(true);
    const auto clock = std::make_shared<FakeClock>();
    Transcriber transcriber(catalog->paths().models(), engine.loader(), clock);
    SpeechWorker worker(catalog, transcriber, clock);
    const auto talk = pipe("talk.wav");
    EXPECT_EQ(runWithoutWriter(worker), 1);
    EXPECT_EQ(column("pass_speech", talk), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM speech"), 0);
    transcriber.shutdown(5);
}

} // namespace
} // namespace pebblenook::test
