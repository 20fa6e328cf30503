/*
 * Runs SceneWorker's scene pass over real clips and checks what it leaves behind: the ScenePass
 * fixture makes short videos with ffmpeg, adds them to the catalog, calls runBatch and then reads
 * pass_scene, the stored scenes, search hits and the "scenes: " lines of the diagnostics log. Tags
 * come from a scripted classifier that answers by frame colour, and every face hand-over is
 * recorded in `handed` rather than stored, except where a test passes its own tools. Some tests
 * replace tools.analysis or tools.measure to make a read hang or to stretch the clock, so the
 * watchdog's limits are reached without waiting minutes. ScenePassFaces adds face models written
 * by a Python script and turns faces on. Each test waits in TearDown until every analysis it
 * abandoned has ended, so none carries over into the next test.
 */
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Faces/FaceEngine.hpp"
#include "PebblenookCore/Faces/FaceModel.hpp"
#include "PebblenookCore/Platform/ChildProcess.hpp"
#include "PebblenookCore/Search/Searcher.hpp"
#include "PebblenookCore/Work/RecognizerPool.hpp"
#include "PebblenookCore/Work/SceneWorker.hpp"

#include "Faces/FaceModelScript.hpp"
#include "PebblenookCore/Work/RecognizerPool.hpp"
#include "Support/FaultyTextReader.hpp"
#include "Support/ProcessEnded.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Work/SceneWatchLimits.hpp"
#include "Work/ScriptedClassifier.hpp"
#include "Work/WorkerFixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>
#include <utility>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Frames mostly red are tagged "lighthouse", mostly blue "harbour"; others get nothing.
std::vector<TagLabel> byColour(const platform::Picture& picture) {
    // Channel 0 is red and channel 2 is blue; the means are over the whole picture, so a small
    // coloured patch on a dark frame moves them very little.
    const double red = ScriptedClassifier::mean(picture, 0);
    const double blue = ScriptedClassifier::mean(picture, 2);
    // The capital in "Lighthouse" is kept on purpose: the scene test expects the stored tags
    // exactly as the classifier gave them, "Lighthouse, coast".
    if (red > 150 && blue < 100) return {{"Lighthouse", 0.9f}, {"coast", 0.7f}};
    // A frame that is neither, such as the grey-ish frames an encoder may blend at the colour
    // change, gets no tags and so cuts no scene.
    if (blue > 150 && red < 100) return {{"harbour", 0.8f}, {"boats", 0.5f}};
    return {};
}

// Fixture whose worker uses the tools built below; tests that need other tools build a second
// SceneWorker on the same catalog.
class ScenePass : public WorkerFixture {
protected:
    // Held by shared_ptr so the factory in tools() hands out this very instance and the tests can
    // count its calls().
    std::shared_ptr<ScriptedClassifier> classifier = std::make_shared<ScriptedClassifier>(&byColour);
    // One record per storeFaces call: which drive and file, and how many faces came with it.
    struct Handed {
        std::int64_t driveId;
        std::int64_t fileId;
        std::size_t faces;
    };
    // Shared so the storeFaces lambda keeps the vector alive and the fixture still sees what it
    // appended.
    std::shared_ptr<std::vector<Handed>> handed = std::make_shared<std::vector<Handed>>();
    // Built in the member initialiser, so classifier and handed must be declared above it: members
    // initialise in declaration order and tools() reads both; moved higher, it would copy empty
    // pointers.
    SceneWorker worker{catalog, tools()};

    void SetUp() override {
        // Text reading is switched off below for every drive, so each test that wants it turns it
        // on again in its first line.
        WorkerFixture::SetUp();
        // Until the text recogniser is part of a test, only the tags of the scripted classifier cut scenes.
        execute("UPDATE drives SET ocr_enabled = 0");
        // Attaching the log under the test directory is what lets notes() read back the worker's
        // "scenes: " lines.
        Diagnostics::shared().attach(dir.path(), "test");
    }
    // Fails the test if an abandoned analysis is still running after the sixty-second wait.
    void TearDown() override { waitForAnalysesToEnd(); }

    SceneWorker::Tools tools() {
        SceneWorker::Tools tools;
        // Every call returns the same classifier, so calls() counts all frames of all videos in
        // the test.
        tools.classifier = [c = classifier] { return c; };
        // The generation argument is ignored here; only counts are kept, and faces.size() is the
        // number handed over for the whole video.
        tools.storeFaces = [h = handed](const FileRecord& file, const std::vector<FoundFace>& faces, std::uint64_t) {
            h->push_back({file.driveId, file.id, faces.size()});
        };
        return tools;
    }

    // A clip red until `change` seconds, blue after.
    std::int64_t clip(const std::string& name, int seconds = 6, int change = 3) {
        // With the defaults, clip("a.mp4") is 60 frames at 10 fps, 160x120, filled red for the
        // first 3 s and blue from 3 s on because drawbox is enabled only when t >= change.
        ffmpeg({"-f", "lavfi", "-i",
                "color=c=red:s=160x120:r=10:d=" + std::to_string(seconds) +
                    ",drawbox=x=0:y=0:w=iw:h=ih:color=blue:t=fill:enable='gte(t," + std::to_string(change) + ")'",
                "-pix_fmt", "yuv420p", onDisk(name).string()});
        return addFile(drive, name);
    }
    std::int64_t pass(std::int64_t fileId) {
        // 0 means still to do; the tests below expect 1 once scenes are stored and 2 when the
        // video was skipped or had nothing to store.
        return count("SELECT pass_scene FROM files WHERE id = " + std::to_string(fileId));
    }
    std::vector<std::string> notes() {
        std::vector<std::string> lines;
        std::ifstream in(dir.path() / Diagnostics::logName);
        // A missing log gives an empty list; each kept line is cut to start at "scenes: ",
        // dropping whatever the log writes before it.
        for (std::string line; std::getline(in, line);) {
            if (line.find("scenes: ") != std::string::npos) lines.push_back(line.substr(line.find("scenes: ")));
        }
        return lines;
    }
};

TEST_F(ScenePass, NothingReadyStartsNothing) {
    // An empty catalog starts nothing.
    EXPECT_EQ(worker.runBatch(16, {}), 0);
    const auto video = clip("a.mp4");
    execute("UPDATE drives SET tags_enabled = 0, ocr_enabled = 0");
    // With both tags and text off for the drive there is nothing to look for, so even a ready clip
    // is not started.
    EXPECT_EQ(worker.runBatch(16, {}), 0);
    execute("UPDATE drives SET tags_enabled = 1, is_mounted = 0");
    // Tags on again, but the drive counts as unmounted, so the clip stays to do and the classifier
    // is never asked.
    EXPECT_EQ(worker.runBatch(16, {}), 0);
    EXPECT_EQ(pass(video), 0);
    EXPECT_EQ(classifier->calls(), 0);
}

TEST_F(ScenePass, ScenesOfAClipAreStoredAndFoundBySearch) {
    // 8 s clip, red until 3 s and blue after: two scenes, one per colour.
    const auto video = clip("coast.mp4", 8, 3);
    EXPECT_EQ(worker.runBatch(16, {}), 1);
    EXPECT_EQ(pass(video), 1);
    const auto scenes = catalog->scenes(video);
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_EQ(scenes[0].tags, "Lighthouse, coast");
    EXPECT_EQ(scenes[1].tags, "harbour, boats");
    // Within half a step of 4.5 s, and blue: the encoder's key frame where the colour changes will do.
    EXPECT_GE(scenes[1].t, 3);
    EXPECT_LE(scenes[1].t, 5.5);
    // Each stored scene has a picture on disk at the path the catalog derives from drive, file and
    // moment.
    for (const auto& scene : scenes) EXPECT_TRUE(fs::exists(catalog->paths().sceneURL(drive, video, scene.t)));
    // faces_enabled is never set in this fixture, so no faces reach storeFaces.
    EXPECT_THAT(*handed, IsEmpty()) << "people are off";

    Searcher searcher(catalog);
    const auto results = searcher.search("harbour");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].id(), video);
    // A tag hit is explained by the scene's timecode followed by the matching tag.
    EXPECT_EQ(results[0].why, "scene at " + SceneWorker::timecode(scenes[1].t) + ": harbour");
    // The clip is marked done, so a second batch finds nothing.
    EXPECT_EQ(worker.runBatch(16, {}), 0) << "nothing left to do";
}

TEST_F(ScenePass, ThreeCaptionsGiveThreeScenesAndASearchFindsTheMoment) {
    // Text on, tags off, so only changes of caption cut scenes.
    execute("UPDATE drives SET ocr_enabled = 1, tags_enabled = 0");
    const std::string font = "fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:fontsize=40:fontcolor=black:"
                             "x=(w-tw)/2:y=(h-th)/2:text=";
    // A 12 s white clip with one caption for 0–4 s, one for 4–8 s and one from 8 s to the end.
    ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=480x270:r=10:d=12", "-vf",
            "drawtext=" + font + "'HARBOUR LIGHTS':enable='lt(t,4)',drawtext=" + font +
                "'MOUNTAIN TRAIL':enable='gte(t,4)*lt(t,8)',drawtext=" + font + "'CITY MARKET':enable='gte(t,8)'",
            "-pix_fmt", "yuv420p", onDisk("tour.mp4").string()});
    const auto video = addFile(drive, "tour.mp4");
    EXPECT_EQ(worker.runBatch(16, {}), 1);
    EXPECT_EQ(pass(video), 1);

    const auto scenes = catalog->scenes(video);
    ASSERT_EQ(scenes.size(), 3u);
    const struct {
        const char* text;
        double shownFrom;
    } captions[] = {{"HARBOUR LIGHTS", 0}, {"MOUNTAIN TRAIL", 4}, {"CITY MARKET", 8}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(scenes[i].text, captions[i].text);
        // A scene cannot start before its caption appears.
        EXPECT_GE(scenes[i].t, captions[i].shownFrom);
        EXPECT_LE(scenes[i].t, captions[i].shownFrom + 2.5) << "the first sample after the caption appears";
        EXPECT_TRUE(fs::exists(catalog->paths().sceneURL(drive, video, scenes[i].t)));
    }
    EXPECT_EQ(classifier->calls(), 0) << "tags are off for the drive";

    Searcher searcher(catalog);
    const auto results = searcher.search("market");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].id(), video);
    // A text hit is explained by the timecode and the scene's text in curly quotes, unlike the
    // bare tag of a tag hit.
    EXPECT_EQ(results[0].why, "scene at " + SceneWorker::timecode(scenes[2].t) + ": \u201CCITY MARKET\u201D");
    // sceneTime lets the search result jump to the moment; it must equal the stored scene's time
    // exactly.
    ASSERT_TRUE(results[0].sceneTime);
    EXPECT_EQ(*results[0].sceneTime, scenes[2].t);
}

// A frame whose text reading its bound gave up is named in the diagnostics log with its moment.
TEST_F(ScenePass, AFrameWhoseTextTheBoundGaveUpIsNotedWithItsMoment) {
    execute("UPDATE drives SET ocr_enabled = 1, tags_enabled = 0");
    const struct Bound {
        // The bound drops to 1 ms, so reading any frame's text is given up; the old value is kept
        // to put back.
        std::int64_t was = SceneWorker::textBoundMilliseconds.exchange(1);
        // Restored in the destructor, so a failed ASSERT that leaves the test early still puts the
        // bound back for later tests.
        ~Bound() { SceneWorker::textBoundMilliseconds = was; }
    } bound;
    ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=480x270:r=10:d=3", "-vf",
            "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:fontsize=40:fontcolor=black:"
            "x=(w-tw)/2:y=(h-th)/2:text='HARBOUR LIGHTS'",
            "-pix_fmt", "yuv420p", onDisk("caption.mp4").string()});
    addFile(drive, "caption.mp4");
    EXPECT_EQ(worker.runBatch(16, {}), 1);
    // The 3 s clip yields two sampled frames, at 0:00 and 0:02, and each gets its own note naming
    // the bound that ran out.
    EXPECT_THAT(notes(), ElementsAre("scenes: text not readable (took over 1 ms of CPU time): caption.mp4 (frame at 0:00)",
                                     "scenes: text not readable (took over 1 ms of CPU time): caption.mp4 (frame at 0:02)"));
}

// A frame whose reader ends is read again by a fresh one; a frame that ends that one too
// is named in the log with its moment, as a frame its bound gave up is, and so is the
// frame from which on no reader starts.
TEST_F(ScenePass, AFrameWhoseReaderEndsIsReadAgainOrNotedWithItsMoment) {
    execute("UPDATE drives SET ocr_enabled = 1, tags_enabled = 0");
    // White on black: the stand-in reader meets dark frames with its fault.
    ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=480x270:r=10:d=3", "-vf",
            "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:fontsize=40:fontcolor=white:"
            "x=(w-tw)/2:y=(h-th)/2:text='HARBOUR LIGHTS'",
            "-pix_fmt", "yuv420p", onDisk("lights.mp4").string()});
    // fault is the behaviour of the faulty reader and faultyStarts how many of its starts show it;
    // notes and text are what the scan should then log and store.
    const struct {
        std::string fault;
        int faultyStarts;
        std::vector<std::string> notes;
        std::string text;
    } cases[] = {
        {"exits", 1, {}, "HARBOUR LIGHTS"},
        {"exits",
         1'000,
         {"scenes: text not readable (the text reader exited with status 1): lights.mp4 (frame at 0:00)",
          "scenes: text not readable (the text reader exited with status 1): lights.mp4 (frame at 0:02)"},
         ""},
        {"silent",
         1'000,
         {"scenes: text not readable (the text reader did not start; no later frame is read for text): lights.mp4 "
          "(frame at 0:00)"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault + " " + std::to_string(c.faultyStarts));
        // The log and the file rows are reset so each case is judged only on its own notes and
        // scene.
        std::filesystem::remove(dir.path() / Diagnostics::logName);
        execute("DELETE FROM files");
        const auto video = addFile(drive, "lights.mp4");
        {
            // The readers the scan shares end, so that its frames start readers of their own.
            std::vector<RecognizerPool::Lease> engines;
            // Takes every engine of the shared pool and kills its reader, so the scan cannot use a
            // reader started before the faulty program was set.
            for (std::size_t i = 0; i < RecognizerPool::defaultEngines; ++i) {
                engines.push_back(*RecognizerPool::shared().take(platform::TextRecognizer::Level::Fast));
                // A readerId of 0 means no process is running; any other value is a process id,
                // which is why kill() can use it.
                if (const int reader = engines.back()->readerId()) {
                    ::kill(reader, SIGKILL);
                    // Dead before the scan: else a loaded machine lets it take the frame's first try.
                    while (!processEnded(reader)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        }
        const TempDirectory programs;
        // For this iteration the recogniser's program variable points at the faulty reader, so
        // every reader started from here on is that script.
        const ScopedEnvironment program(platform::TextRecognizer::programVariable,
                                        faultyTextReader(programs.path(), c.fault, c.faultyStarts).c_str());
        EXPECT_EQ(worker.runBatch(16, {}), 1);
        // Either done or skipped counts; the case itself is judged by the notes and the scenes.
        EXPECT_NE(pass(video), 0);
        EXPECT_EQ(notes(), c.notes);
        const auto scenes = catalog->scenes(video);
        if (c.text.empty()) {
            EXPECT_THAT(scenes, IsEmpty());
        } else {
            ASSERT_EQ(scenes.size(), 1u);
            EXPECT_EQ(scenes[0].text, c.text);
        }
    }
}

TEST_F(ScenePass, CaptionsLightOnDarkAndDarkOnLightAreFoundAtTheirMoments) {
    execute("UPDATE drives SET ocr_enabled = 1, tags_enabled = 0");
    // Captions sit 80 pixels above the bottom edge rather than in the middle, over a busy moving
    // picture.
    const std::string font =
        "fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:fontsize=36:x=(w-tw)/2:y=h-80:";
    const struct {
        const char* text;
        const char* look;
        double from, to;
    } captions[] = {
        {"Harbour lights at dusk", "fontcolor=white:box=1:boxcolor=black:boxborderw=8", 0, 4},
        {"Fishing boats return", "fontcolor=white:borderw=2:bordercolor=black", 4, 8},
        {"Market opens early", "fontcolor=black:box=1:boxcolor=white:boxborderw=8", 8, 12},
    };
    // A darkened test picture under white captions in a black box, white captions with
    // an outline, and black captions in a white box.
    std::string filters = "eq=brightness=-0.35";
    for (const auto& c : captions) {
        // std::to_string of a double prints six decimals, so the first caption becomes
        // enable='gte(t,0.000000)*lt(t,4.000000)', which ffmpeg reads as 0 to 4 s.
        filters += ",drawtext=" + font + c.look + ":text='" + c.text + "':enable='gte(t," + std::to_string(c.from) +
                   ")*lt(t," + std::to_string(c.to) + ")'";
    }
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=10:d=12", "-vf", filters, "-pix_fmt", "yuv420p", "-c:v",
            "libx264", onDisk("captions.mp4").string()});
    const auto video = addFile(drive, "captions.mp4");
    EXPECT_EQ(worker.runBatch(16, {}), 1);

    Searcher searcher(catalog);
    for (const auto& c : captions) {
        std::istringstream words(c.text);
        for (std::string word; words >> word;) {
            // Words shorter than three letters, such as "at" in the first caption, are not
            // searched.
            if (word.size() < 3) continue;
            const auto results = searcher.search(word);
            // Other videos may match too; only this clip's hit is looked for.
            const auto hit = std::find_if(results.begin(), results.end(), [&](const auto& r) { return r.id() == video; });
            ASSERT_NE(hit, results.end()) << word;
            ASSERT_TRUE(hit->sceneTime) << word;
            EXPECT_GE(*hit->sceneTime, c.from) << word;
            // The hit's moment must fall while that caption is on screen: at or after from, before
            // to.
            EXPECT_LT(*hit->sceneTime, c.to) << word;
        }
    }
}

// Dark captions in a light box cut tight round their letters over a darker picture, at
// two sizes, on screen from 4 s on: each is read and found by a search at its moment.
TEST_F(ScenePass, CaptionsInALightBoxOverADarkerPictureAreFoundAtTheirMoments) {
    execute("UPDATE drives SET ocr_enabled = 1, tags_enabled = 0");
    const struct {
        const char* name;
        const char* size;
        int fontSize;
    } clips[] = {{"tour-720.mp4", "1280x720", 64}, {"tour-360.mp4", "640x360", 36}};
    std::vector<std::int64_t> videos;
    for (const auto& c : clips) {
        ffmpeg({"-f", "lavfi", "-i", std::string("color=c=0x3a5f7f:s=") + c.size + ":r=10:d=10", "-vf",
                "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:fontsize=" +
                    std::to_string(c.fontSize) +
                    ":fontcolor=black:box=1:boxcolor=white:x=(w-tw)/2:y=(h-th)/2:"
                    "text='HARBOUR LIGHTHOUSE TOUR':enable='gte(t,4)'",
                "-pix_fmt", "yuv420p", onDisk(c.name).string()});
        videos.push_back(addFile(drive, c.name));
    }
    // Both clips go through in one batch.
    EXPECT_EQ(worker.runBatch(16, {}), 2);

    Searcher searcher(catalog);
    // One search serves both clips; each is then looked for among its results.
    const auto results = searcher.search("lighthouse");
    for (std::size_t i = 0; i < videos.size(); ++i) {
        SCOPED_TRACE(clips[i].name);
        EXPECT_EQ(pass(videos[i]), 1);
        const auto scenes = catalog->scenes(videos[i]);
        ASSERT_EQ(scenes.size(), 1u);
        EXPECT_EQ(scenes[0].text, "HARBOUR LIGHTHOUSE TOUR");
        EXPECT_GE(scenes[0].t, 4);
        EXPECT_LE(scenes[0].t, 6.5) << "the first sample after the caption appears";
        const auto hit =
            std::find_if(results.begin(), results.end(), [&](const auto& r) { return r.id() == videos[i]; });
        ASSERT_NE(hit, results.end());
        ASSERT_TRUE(hit->sceneTime);
        // The hit points at the very moment stored for the scene.
        EXPECT_EQ(*hit->sceneTime, scenes[0].t);
    }
}

TEST_F(ScenePass, ABatchTakesAtMostTwoVideos) {
    const auto first = clip("1.mp4", 2);
    const auto second = clip("2.mp4", 2);
    const auto third = clip("3.mp4", 2);
    // A batch asked for one video does just one, the first added.
    EXPECT_EQ(worker.runBatch(1, {}), 1);
    EXPECT_EQ(pass(first), 1);
    EXPECT_EQ(pass(second), 0);
    // Asked for sixteen, the batch does the two videos left.
    EXPECT_EQ(worker.runBatch(16, {}), 2);
    EXPECT_EQ(pass(second), 1);
    EXPECT_EQ(pass(third), 1);
}

TEST_F(ScenePass, AVideoGoneFromAPresentDriveIsSkippedAndAPulledDriveLeavesItToDo) {
    // Added to the catalog with no file on disk.
    const auto video = addFile(drive, "deleted.mp4");
    EXPECT_EQ(worker.runBatch(16, {}), 1);
    // The drive is present but the file is not, so the video is marked skipped and the log says
    // why.
    EXPECT_EQ(pass(video), 2);
    EXPECT_THAT(notes(), Contains("scenes: skipped (no longer on the drive): deleted.mp4"));

    const auto later = addFile(drive, "later.mp4");
    // Removing the whole disk folder makes the drive look pulled rather than the file gone.
    fs::remove_all(disk.path());
    // Nothing is started for a pulled drive, the video stays to do and the log does not mention
    // it.
    EXPECT_EQ(worker.runBatch(16, {}), 0);
    EXPECT_EQ(pass(later), 0);
    EXPECT_THAT(notes(), Not(Contains(HasSubstr("later.mp4"))));
}

// A read that stalls in the kernel (a dying disk, a share that stopped answering)
// cannot be made here; an analysis that stops beating until the test lets it go
// stands in for it.
TEST_F(ScenePass, FakeStalledReadIsGivenUpWithoutHoldingUpTheLoop) {
    // A stall limit of 0.3 s gives the hanging read up almost at once.
    const SceneWatchLimits limits(0.3, 900);
    auto stall = std::make_shared<std::promise<void>>();
    // A shared future lets the copied analysis lambda wait while the test keeps the promise to
    // release it.
    auto stalling = stall->get_future().share();
    auto tools = this->tools();
    tools.analysis = [stalling, tags = classifier](const fs::path& url, SceneWorker::Heartbeat& beat,
                                                   std::stop_token token) {
        // Only the file named stalled.mp4 hangs; any other file goes through the real analysis
        // with the fixture's classifier.
        if (url.filename() == "stalled.mp4") stalling.wait();
        return SceneWorker::analyze(url, tags, false, &beat, nullptr, token);
    };
    SceneWorker stalls(catalog, tools);
    // The content is never decoded, since the analysis waits before reading it.
    disk.write("stalled.mp4", "a file whose read never returns");
    const auto stalled = addFile(drive, "stalled.mp4");

    // runBatch returns once the watchdog gives up, while the hanging analysis still runs on its
    // own.
    EXPECT_EQ(stalls.runBatch(1, {}), 1);
    // Nothing was read before the hang, so the video is skipped rather than read in part.
    EXPECT_EQ(pass(stalled), 2);
    EXPECT_THAT(notes(), Contains("scenes: skipped (could not be read in time): stalled.mp4"));
    EXPECT_EQ(SceneWorker::analysesRunning(), 1) << "the read is still blocked";

    // The next batch runs while the read stays blocked; its own reads may be slow.
    SceneWorker::stallLimit = 120.0;
    const auto next = clip("next.mp4", 2);
    EXPECT_EQ(stalls.runBatch(16, {}), 1);
    EXPECT_EQ(pass(next), 1);

    // Releasing the wait lets the abandoned analysis finish, which waitForAnalysesToEnd needs
    // before the test ends.
    stall->set_value();
    waitForAnalysesToEnd();
}

// A decoder that read two frames and then blocks in the kernel (a dying disk) is given up
// and what it read is stored; the faces it met go to no one: the faces pass reads the
// whole video itself.
TEST_F(ScenePass, FakeReadThatStallsAfterTwoFramesKeepsThemAndLeavesItsFacesToTheFacesPass) {
    const SceneWatchLimits limits(0.3, 900);
    HeldRead stalled;
    auto tools = this->tools();
    tools.analysis = [released = stalled.held()](const fs::path&, SceneWorker::Heartbeat& beat, std::stop_token) {
        SceneResult read;
        // faces is set, so the result claims faces were gathered; the test checks that none of
        // them are handed over.
        read.faces.emplace();
        for (const double t : {0.5, 2.5}) {
            read.scenes.push_back({t, {t < 1 ? "lighthouse" : "harbour"}, "", std::nullopt});
            // tagCount and tagMax are filled for each frame's tag, as an analysis that really
            // tagged it would.
            read.tagCount[read.scenes.back().tags[0]] = 1;
            read.tagMax[read.scenes.back().tags[0]] = 0.9f;
            read.faces->emplace_back();
            ++read.sampled;
            read.readUpTo = t;
            // frameRead after each frame keeps the result so far, and that is what the worker
            // stores when it gives up.
            beat.frameRead(read);
        }
        // Blocks until the HeldRead is released, at the latest when the test ends.
        released.wait();
        return read;
    };
    SceneWorker stalls(catalog, tools);
    const auto video = clip("party.mp4");

    EXPECT_EQ(stalls.runBatch(16, {}), 1);
    EXPECT_EQ(pass(video), 1);
    const auto scenes = catalog->scenes(video);
    ASSERT_EQ(scenes.size(), 2u);
    EXPECT_EQ(scenes[1].tags, "harbour");
    EXPECT_THAT(*handed, IsEmpty());
    // pass_faces stays 0, so the faces pass will read the video itself.
    EXPECT_EQ(count("SELECT pass_faces FROM files WHERE id = " + std::to_string(video)), 0);
    // readUpTo 2.5 is shown as 0:02, the timecode of the last frame read.
    EXPECT_THAT(notes(), Contains("scenes: read in part (no progress for 0 s): party.mp4 (up to 0:02)"));
}

// The test's clock and measure of processor time, on which everything the analysis does
// takes sixty times as long as it does here.
SceneWorker::Measure sixtyfold() {
    const auto start = std::chrono::steady_clock::now();
    return [start](SceneWorker::Heartbeat& beat) {
        // Both the clock and the processor time run sixty times fast: half a real second of
        // reading counts as 30 s, past the 120 s stall limit once a reading lasts two real
        // seconds.
        return SceneWorker::Look{start + (std::chrono::steady_clock::now() - start) * 60, beat.ownWork() * 60};
    };
}

// Three columns of ordinary print.
constexpr const char* pageColumns[3][3] = {
    {"The harbour master keeps a", "ledger of every ship that", "comes in, with its cargo."},
    {"Fishing boats return before", "the tide turns each evening", "and the nets are mended."},
    {"Market stalls open early on", "Saturdays beside the bridge", "selling bread and honey."},
};

// A page of print fills the one frame of a clip: its text takes seconds to read here, so
// on the test's clock its reading passes the stall limit many times over. A reading in
// progress is progress, and the page is read whole.
TEST_F(ScenePass, APageOfPrintWhoseReadingTakesLongerThanTheStallLimitIsReadWhole) {
    execute("UPDATE drives SET ocr_enabled = 1, tags_enabled = 0");
    std::string filters;
    // Each column's three lines go to a text file, because drawtext's textfile keeps the line
    // breaks.
    for (int column = 0; column < 3; ++column) {
        const auto text = dir.path() / ("column" + std::to_string(column) + ".txt");
        std::ofstream(text) << pageColumns[column][0] << "\n" << pageColumns[column][1] << "\n" << pageColumns[column][2];
        filters += std::string(filters.empty() ? "" : ",") +
                   "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:fontsize=15:fontcolor=black:"
                   "line_spacing=9:x=" + std::to_string(20 + 315 * column) + ":y=30:textfile=" + text.string();
    }
    // One second at 10 fps, and the same page on every frame.
    ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=960x720:r=10:d=1", "-vf", filters, "-pix_fmt", "yuv420p",
            onDisk("page.mp4").string()});
    const auto video = addFile(drive, "page.mp4");
    (void)RecognizerPool::shared().take(platform::TextRecognizer::Level::Fast);  // a reader ready
    auto tools = this->tools();
    // Only the measure differs from the fixture's tools: the sixtyfold clock and processor time.
    tools.measure = sixtyfold();
    SceneWorker slow(catalog, tools);

    EXPECT_EQ(slow.runBatch(16, {}), 1);
    EXPECT_EQ(pass(video), 1);
    const auto scenes = catalog->scenes(video);
    ASSERT_EQ(scenes.size(), 1u);
    for (const auto& column : pageColumns) {
        // Every line of every column must be found in the one scene's text.
        for (const auto* line : column) EXPECT_THAT(scenes[0].text, HasSubstr(line));
    }
    EXPECT_THAT(notes(), Not(Contains(HasSubstr("page.mp4")))) << "neither read in part nor skipped";
}

// Each frame's text costs 400 s on the test's clock and of the analysis's own processor
// time: the third passes the time limit. What was read until the analysis stopped is
// stored, and the log says up to which moment.
TEST_F(ScenePass, AVideoEndedByItsTimeLimitKeepsWhatWasReadAndSaysUpToWhen) {
    execute("UPDATE drives SET ocr_enabled = 1, tags_enabled = 0");
    // 26 words, each on screen for 2 s, so the clip lasts 52 s.
    constexpr const char* words[] = {"ALPHA", "BRAVO",  "CHARLIE", "DELTA",  "ECHO",    "FOXTROT", "GOLF",
                                     "HOTEL", "INDIA",  "JULIET",  "KILO",   "LIMA",    "MIKE",    "NOVEMBER",
                                     "OSCAR", "PAPA",   "QUEBEC",  "ROMEO",  "SIERRA",  "TANGO",   "UNIFORM",
                                     "VICTOR", "WHISKEY", "XRAY",  "YANKEE", "ZULU"};
    std::string filters;
    for (std::size_t i = 0; i < std::size(words); ++i) {
        filters += std::string(filters.empty() ? "" : ",") +
                   "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:fontsize=40:"
                   "fontcolor=black:x=(w-tw)/2:y=(h-th)/2:text='" + words[i] + "':enable='gte(t," +
                   std::to_string(2 * i) + ")*lt(t," + std::to_string(2 * i + 2) + ")'";
    }
    ffmpeg({"-f", "lavfi", "-i", "color=c=white:s=480x270:r=10:d=" + std::to_string(2 * std::size(words)), "-vf",
            filters, "-pix_fmt", "yuv420p", onDisk("alphabet.mp4").string()});
    const auto video = addFile(drive, "alphabet.mp4");
    auto tools = this->tools();
    tools.measure = [start = std::chrono::steady_clock::now()](SceneWorker::Heartbeat& beat) {
        // Each frame read adds 400 s to both the clock and the processor time: two frames make 800
        // s, within the 900 s limit, and the third makes 1200 s, past it.
        const auto spent = std::chrono::seconds(400) * beat.framesRead();
        return SceneWorker::Look{start + spent, spent};
    };
    SceneWorker limited(catalog, tools);

    EXPECT_EQ(limited.runBatch(16, {}), 1);
    EXPECT_EQ(pass(video), 1);
    const auto scenes = catalog->scenes(video);
    // At least the three frames read before the limit leave a scene.
    ASSERT_GE(scenes.size(), 3u);
    ASSERT_LT(scenes.size(), std::size(words)) << "not read to its end";
    // Scenes keep the order of the words: the first scene is ALPHA, the second BRAVO and so on.
    for (std::size_t i = 0; i < scenes.size(); ++i) EXPECT_EQ(scenes[i].text, words[i]);
    // The frame in hand when the analysis stopped may have given no text.
    const auto logged = notes();
    const auto line = std::find_if(logged.begin(), logged.end(), [](const std::string& note) {
        return note.starts_with("scenes: read in part (took over 15 min of CPU time): alphabet.mp4 (up to 0:");
    });
    ASSERT_NE(line, logged.end());
    // The note ends in "(up to 0:SS)", so the two characters before the closing bracket are the
    // seconds: "(up to 0:06)" gives 6.
    const int upTo = std::stoi(line->substr(line->size() - 3, 2));
    EXPECT_GE(upTo, int(scenes.back().t));
    // The moment read up to lies between the last scene's time and one 2-second step after it.
    EXPECT_LE(upTo, int(scenes.back().t) + 2);

    Searcher searcher(catalog);
    EXPECT_EQ(searcher.search("alpha").size(), 1u);
    // The last word, at 50 s, lies past where the analysis stopped.
    EXPECT_THAT(searcher.search("zulu"), IsEmpty());
}

TEST_F(ScenePass, AStoppedBatchStoresNothing) {
    const auto video = clip("a.mp4");
    std::stop_source stop;
    // The stop is requested before the batch starts.
    stop.request_stop();
    // A stopped batch starts no video and marks nothing.
    EXPECT_EQ(worker.runBatch(16, stop.get_token()), 0);
    EXPECT_EQ(pass(video), 0);
}

// Faces are gathered only when people are on, the video still needs them and the
// models are installed; the tiny test models take a red block for a face.
class ScenePassFaces : public ScenePass {
protected:
    // The face models folder variable is cleared, so FaceModel::dir of the catalog's models path
    // is where the models are found.
    ScopedEnvironment noFolder{"PEBBLENOOK_FACE_MODELS", nullptr};
    ScopedEnvironment noCheck{"PEBBLENOOK_FACE_CHECK", "0"};

    void SetUp() override {
        ScenePass::SetUp();
        const auto folder = FaceModel::dir(catalog->paths().models());
        fs::create_directories(folder);
        const auto script = folder / "write.py";
        // The script's functions are followed by a call that writes the models into the folder
        // given as its first argument.
        std::ofstream(script) << faceModelScript << "\nwrite_models(sys.argv[1])\n";
        const auto run = platform::ChildProcess::run("/usr/bin/python3", {script.string(), folder.string()},
                                                     std::chrono::seconds(120));
        // A failed run shows Python's error output, or says that python3 did not start at all.
        ASSERT_TRUE(run && run->exitStatus == 0) << (run ? run->standardError : "python3 did not run");
        // Reset after the models are written and again in TearDown, bracketing each test.
        FaceEngine::reset();
        // People are turned on in the catalog's settings.
        catalog->setSetting("faces_enabled", "1");
    }
    void TearDown() override {
        ScenePass::TearDown();
        FaceEngine::reset();
    }

    std::int64_t faceClip(const std::string& name) {
        // A 32x32 red block on black, coded losslessly (qp 0) in yuv444p so its colour reaches the
        // decoder unchanged. It covers 1024 of 307200 pixels, well under 1 percent, so byColour's
        // red mean stays far below 150 and the clip gets no tags.
        ffmpeg({"-f", "lavfi", "-i",
                "color=c=black:s=640x480:r=10:d=3,drawbox=x=224:y=160:w=32:h=32:color=red:t=fill", "-pix_fmt",
                "yuv444p", "-c:v", "libx264", "-qp", "0", onDisk(name).string()});
        return addFile(drive, name);
    }
};

TEST_F(ScenePassFaces, FacesGoToTheFacesSubsystemOnlyWhenTheVideoNeedsThem) {
    const auto fresh = faceClip("fresh.mp4");
    const auto fromPreview = faceClip("preview.mp4");
    // pass_faces 3 still counts as needing faces, so this clip's faces are handed over as well.
    execute("UPDATE files SET pass_faces = 3 WHERE id = ?", {fromPreview});
    EXPECT_EQ(worker.runBatch(16, {}), 2);
    ASSERT_EQ(handed->size(), 2u);
    for (const auto& h : *handed) {
        EXPECT_EQ(h.driveId, drive);
        // The block is in every frame, but the whole video hands over one face.
        EXPECT_EQ(h.faces, 1u) << "one face over all frames";
    }

    handed->clear();
    const auto done = faceClip("done.mp4");
    // pass_faces 1 means the video needs no faces.
    execute("UPDATE files SET pass_faces = 1 WHERE id = ?", {done});
    const auto offDrive = faceClip("off.mp4");
    EXPECT_EQ(worker.runBatch(1, {}), 1);
    execute("UPDATE drives SET faces_enabled = 0");
    // handed stays empty only if off.mp4 is taken by this second batch, after faces are off for
    // the drive.
    EXPECT_EQ(worker.runBatch(1, {}), 1);
    // With no tags and no faces to hand over, there is nothing to store and the video is marked 2.
    EXPECT_EQ(pass(done), 2) << "no tags, no faces: nothing to store";
    EXPECT_EQ(pass(offDrive), 2);
    EXPECT_THAT(*handed, IsEmpty());
    EXPECT_EQ(pass(fresh), 2);
}

// The classifier is asked about the frames while the scan gathers their faces: the
// deletion from the settings window is scripted to land there.
TEST_F(ScenePassFaces, DeletingAllFaceDataDuringTheScanKeepsNoFacesScriptedThroughTheClassifier) {
    bool deleted = false;
    auto deleting = std::make_shared<ScriptedClassifier>([&](const platform::Picture&) {
        // std::exchange makes only the first frame delete; later frames get no tags and change
        // nothing.
        if (!std::exchange(deleted, true)) {
            catalog->setFacesEnabled(false);
            catalog->deleteAllFaceData();
        }
        return std::vector<TagLabel>{};
    });
    SceneWorker scan(catalog, SceneWorker::Tools{[deleting] { return deleting; },
                                                 [this](const FileRecord& file, const std::vector<FoundFace>& faces,
                                                        std::uint64_t generation) {
                                                     // Faces go to the real catalog with the scan's
                                                     // generation passed through unchanged; the remaining
                                                     // two tools stay empty, so the real analysis and
                                                     // measure are used.
                                                     catalog->storeFaces(file, faces, false, generation);
                                                 },
                                                 {},
                                                 {}});
    const auto video = faceClip("party.mp4");
    EXPECT_EQ(scan.runBatch(16, {}), 1);
    EXPECT_TRUE(deleted);
    // No faces survive, although the scan gathered them before the deletion.
    EXPECT_EQ(count("SELECT count(*) FROM faces"), 0);
    // pass_faces is 0 again after the deletion, so the faces pass will read the video.
    EXPECT_EQ(count("SELECT pass_faces FROM files WHERE id = " + std::to_string(video)), 0)
        << "the faces pass reads it again";
}

TEST_F(ScenePassFaces, AFailedHandOverMarksTheVideoSkipped) {
    SceneWorker failing(catalog, SceneWorker::Tools{
                                     [c = classifier] { return c; },
                                     [](const FileRecord&, const std::vector<FoundFace>&, std::uint64_t) {
                                         // Every hand-over throws, standing for a store that
                                         // fails.
                                         throw std::runtime_error("disk full");
                                     },
                                     {},
                                     {}});
    const auto video = clip("a.mp4");
    EXPECT_EQ(failing.runBatch(16, {}), 1);
    EXPECT_EQ(pass(video), 2);
    // The two scenes of the red and blue clip are stored before the hand-over fails, and they are
    // kept.
    EXPECT_EQ(catalog->scenes(video).size(), 2u) << "the scenes stored first stay";
    // The note carries the exception's message after "could not be saved".
    EXPECT_THAT(notes(), Contains("scenes: skipped (could not be saved: disk full): a.mp4"));
}

} // namespace
} // namespace pebblenook::test
