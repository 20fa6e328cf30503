/*
 * Tests the speech pass, in which SpeechWorker takes catalogued files whose pass_speech is 0,
 * sends their audio through a Transcriber backed by a scripted engine, and stores spoken lines, a
 * pass state and diagnostic notes. The fixture makes real audio files with ffmpeg and installs the
 * scripted models. It hands one fake clock to both the transcriber and the worker, so a test can
 * move time from inside the engine's hooks and reach the stall and time-limit checks. In these
 * tests pass_speech 0 means the file is still to do, 1 means it has a transcript, and 2 means it
 * was finished without one. Notes are read back from the diagnostics log.
 */
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Media/SpeechModel.hpp"
#include "PebblenookCore/Media/Transcriber.hpp"
#include "PebblenookCore/Search/Searcher.hpp"
#include "PebblenookCore/Work/SpeechWorker.hpp"

#include "Support/FakeClock.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScriptedSpeechEngine.hpp"
#include "Work/WorkerFixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <latch>
#include <thread>

namespace pebblenook::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class SpeechPass : public WorkerFixture {
protected:
    // Holds PEBBLENOOK_SPEECH_MODEL with no value while the fixture lives, so the models come from
    // the catalogue's models directory.
    ScopedEnvironment noOverride{"PEBBLENOOK_SPEECH_MODEL", nullptr};
    // The transcriber and the worker share this clock, so advancing it inside engine.during moves
    // the stall and time-limit checks.
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    ScriptedSpeechEngine engine;
    // Members are built in declaration order: the engine and the clock exist before the
    // transcriber, and the transcriber exists before the worker that holds it.
    Transcriber transcriber{catalog->paths().models(), engine.loader(), clock};
    SpeechWorker worker{catalog, transcriber, clock};

    void SetUp() override {
        WorkerFixture::SetUp();
        // The models go into the catalogue's models directory, which the base SetUp prepares; a
        // test can delete a model file to make the pass unavailable.
        ScriptedSpeechEngine::installModels(catalog->paths().models());
        catalog->setSpeechEnabled(true);
        // Sends diagnostics to the test directory, where notes() reads them back.
        Diagnostics::shared().attach(dir.path(), "test");
    }

    // A file on the drive and its catalogue row.
    std::int64_t clip(const std::string& name, std::vector<std::string> source) {
        // ffmpeg takes its output path as the last argument, so the file's path on the drive goes
        // at the end of the source options.
        source.push_back(onDisk(name).string());
        ffmpeg(source);
        return addFile(drive, name);
    }
    std::int64_t tone(const std::string& name, const std::string& seconds = "2") {
        // A mono sine tone at 16 kHz lasting `seconds`; a 2 s tone keeps the time limit at its 900
        // s floor.
        return clip(name, {"-f", "lavfi", "-i", "sine=sample_rate=16000:duration=" + seconds});
    }
    std::int64_t pass(std::int64_t fileId) {
        return count("SELECT pass_speech FROM files WHERE id = " + std::to_string(fileId));
    }
    std::vector<std::string> notes() {
        std::vector<std::string> lines;
        std::ifstream in(dir.path() / Diagnostics::logName);
        for (std::string line; std::getline(in, line);) {
            // Keeps each note from "speech: " on, dropping whatever the log writes before it, so
            // tests can compare whole notes.
            if (line.find("speech: ") != std::string::npos) lines.push_back(line.substr(line.find("speech: ")));
        }
        return lines;
    }
};

TEST(SpeechPassLimits, TimeLimitIsTwiceTheDurationAndAtLeastFifteenMinutes) {
    // The limit is the larger of twice the duration and 900 s: 1800 gives 3600, 300 gives 600
    // raised to 900, and no duration gives 900.
    EXPECT_EQ(SpeechWorker::timeLimit(1800).count(), 3600);
    EXPECT_EQ(SpeechWorker::timeLimit(300).count(), 900);
    EXPECT_EQ(SpeechWorker::timeLimit(std::nullopt).count(), 900);
}

TEST_F(SpeechPass, NothingRunsWhileSwitchedOffOrWithoutTheModel) {
    const auto file = tone("talk.wav");
    catalog->setSpeechEnabled(false);
    // With speech switched off the batch does nothing.
    EXPECT_EQ(worker.runBatch(16, {}), 0);
    catalog->setSpeechEnabled(true);
    std::filesystem::remove(catalog->paths().models() / SpeechModel::vadFile);
    // A missing VAD model file also stops the pass before any job starts.
    EXPECT_EQ(worker.runBatch(16, {}), 0);
    EXPECT_FALSE(catalog->workingDriveId()) << "no job was asked for";

    ScriptedSpeechEngine::installModels(catalog->paths().models());
    Transcriber withoutEngine(catalog->paths().models(), {}, clock);
    SpeechWorker unavailable(catalog, withoutEngine, clock);
    // A transcriber built with an empty engine loader stands for a build without speech; the file
    // stays at pass 0.
    EXPECT_EQ(unavailable.runBatch(16, {}), 0) << "a build without a speech engine";
    EXPECT_EQ(pass(file), 0);
}

TEST_F(SpeechPass, ASpokenWordFindsTheFileWithTheMomentItWasSaid) {
    const auto file = tone("talk.wav", "90");
    engine.script(ScriptedSpeechEngine::segments(
        {{6500, 6800, " Look at the lighthouse. ", 0.1f}, {7000, 7100, "Thank you.", 0.0f}}));
    EXPECT_EQ(worker.runBatch(16, {}), 1);
    EXPECT_EQ(pass(file), 1);
    EXPECT_THAT(catalog->speech(file), ElementsAre(SpeechRow{65, 68, "Look at the lighthouse."}));

    Searcher searcher(catalog, {}, clock);
    const auto results = searcher.search("lighthouse");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].id(), file);
    // 65 s is shown as 1:05, with the line in curly quotes.
    EXPECT_EQ(results[0].why, "said at 1:05: \u201CLook at the lighthouse.\u201D");
    // Pass 1 keeps the file from being picked again.
    EXPECT_EQ(worker.runBatch(16, {}), 0) << "nothing left to do";
}

TEST_F(SpeechPass, AVideoWithoutSoundIsDoneWithoutLines) {
    const auto file = clip("silent.mp4", {"-f", "lavfi", "-i", "color=c=red:size=64x48:rate=5:duration=1"});
    EXPECT_EQ(worker.runBatch(16, {}), 1);
    // A video with no sound is done (pass 2) without ever loading the model.
    EXPECT_EQ(pass(file), 2);
    EXPECT_EQ(engine.loads(), 0);
}

TEST_F(SpeechPass, AStallPastTheLimitGivesTheFileUp) {
    const auto file = tone("talk.wav");
    engine.during = [&](const SpeechEngine::Hooks& hooks) {
        clock->advance(std::chrono::seconds(180));
        // Stop is asked for only when more than 180 s pass without a beat: 180 s still runs and
        // 181 s stops.
        EXPECT_FALSE(hooks.stop()) << "180 s without a beat is still within the limit";
        clock->advance(std::chrono::seconds(1));
        EXPECT_TRUE(hooks.stop());
    };
    // A file given up still counts as handled and is marked 2.
    EXPECT_EQ(worker.runBatch(16, {}), 1);
    EXPECT_EQ(pass(file), 2);
    EXPECT_THAT(notes(), Contains("speech: skipped (could not be finished in time): talk.wav"));
}

TEST_F(SpeechPass, BeatsKeepItGoingUntilTheTimeLimit) {
    const auto file = tone("talk.wav");
    int rounds = 0;
    engine.during = [&](const SpeechEngine::Hooks& hooks) {
        // Each beat resets the stall wait. The checks at 0, 100, …, 900 s all pass, because the
        // limit needs more than 900 s. The check at 1000 s stops the run, after 10 rounds.
        while (!hooks.stop()) {
            clock->advance(std::chrono::seconds(100));
            hooks.beat();
            ++rounds;
        }
    };
    EXPECT_EQ(worker.runBatch(16, {}), 1);
    EXPECT_EQ(rounds, 10) << "stopped once more than 900 s had passed";
    EXPECT_EQ(pass(file), 2);
    EXPECT_THAT(notes(), Contains("speech: skipped (could not be finished in time): talk.wav"));
}

TEST_F(SpeechPass, CancellingTheBatchLeavesTheFileToDo) {
    const auto file = tone("talk.wav");
    std::stop_source batch;
    engine.during = [&](const SpeechEngine::Hooks& hooks) {
        batch.request_stop();
        EXPECT_TRUE(hooks.stop());
    };
    // A cancelled batch counts nothing and notes no skip, so the file is tried again.
    EXPECT_EQ(worker.runBatch(16, batch.get_token()), 0);
    EXPECT_EQ(pass(file), 0);
    EXPECT_THAT(notes(), Not(Contains(HasSubstr("skipped"))));
}

TEST_F(SpeechPass, AShutdownInMidFileLeavesItToDo) {
    const auto file = tone("talk.wav");
    // entered shows that the engine is running and go holds it there until the shutdown is under
    // way.
    std::latch entered(1), go(1);
    engine.during = [&](const SpeechEngine::Hooks&) {
        entered.count_down();
        go.wait();
    };
    std::jthread batch([&] { EXPECT_EQ(worker.runBatch(16, {}), 0); });
    entered.wait();
    std::jthread quit([&] { transcriber.shutdown(5); });
    // Both sleepers must be waiting on the fake clock before the engine is let go. Otherwise the
    // release could overtake the shutdown.
    clock->waitForSleepers(2);  // the release timer and the shutdown's wait
    go.count_down();
    batch.join();
    quit.join();
    EXPECT_EQ(pass(file), 0) << "a shutdown is neither a stall nor the time limit";
    EXPECT_THAT(notes(), Not(Contains(HasSubstr("skipped"))));
}

TEST_F(SpeechPass, OtherOutcomesOfOneFile) {
    // Gone from a drive that is still there.
    const auto gone = addFile(drive, "gone.wav");
    // A file missing from a drive that is still mounted is given up at once, with a note.
    EXPECT_EQ(worker.runBatch(16, {}), 1);
    EXPECT_EQ(pass(gone), 2);
    EXPECT_THAT(notes(), Contains("speech: skipped (no longer on the drive): gone.wav"));

    // A model that does not load: skipped with the error's name.
    const auto file = tone("talk.wav");
    engine.failToLoad = true;
    EXPECT_EQ(worker.runBatch(16, {}), 1);
    EXPECT_EQ(pass(file), 2);
    // A load failure is noted with the error's name and the file is marked 2.
    EXPECT_THAT(notes(), Contains("speech: skipped (modelLoad): talk.wav"));

    // Not on a drive that has gone away: left to do.
    const auto later = tone("later.wav");
    std::filesystem::remove_all(disk.path());
    // With the drive's directory gone, the file is neither counted nor marked.
    EXPECT_EQ(worker.runBatch(16, {}), 0);
    EXPECT_EQ(pass(later), 0);
}

// A damaged file on a drive that is still there: its sound is read up to the damage,
// and what was heard there is the file's transcript. The damage is a fragment of an
// MP4 whose data lies at an offset that cannot be, in the middle of the file.
TEST_F(SpeechPass, AReadThatFailsPartWayOnAPresentDriveKeepsWhatWasHeard) {
    // AAC audio in 1 s fragments over 20 s gives at least ten moof boxes.
    const auto file = clip("damaged.mp4", {"-f", "lavfi", "-i", "sine=sample_rate=16000:duration=20", "-c:a", "aac",
                                           "-movflags", "frag_keyframe+empty_moov", "-frag_duration", "1000000"});
    std::string bytes;
    {
        std::ifstream in(onDisk("damaged.mp4"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Reads the big-endian 32-bit size that starts each MP4 box.
    const auto boxSize = [&](std::size_t at) {
        std::uint32_t size = 0;
        for (int i = 0; i < 4; ++i) size = size << 8 | std::uint8_t(bytes[at + i]);
        return std::size_t(size);
    };
    std::vector<std::size_t> fragments;
    // Walks the top-level boxes and stops at a size under 8, because such a size would not move
    // the walk forward.
    for (std::size_t at = 0; at + 8 <= bytes.size() && boxSize(at) >= 8; at += boxSize(at)) {
        if (bytes.compare(at + 4, 4, "moof") == 0) fragments.push_back(at);
    }
    ASSERT_GE(fragments.size(), 10u);
    // moof > mfhd (16 bytes) > traf > tfhd with its base data offset after the track id.
    const std::size_t traf = fragments[fragments.size() / 2] + 8 + 16;
    // The box header is 8 bytes, so the traf type sits at +4 and its first child, tfhd, has its
    // type at +12.
    ASSERT_EQ(bytes.compare(traf + 4, 4, "traf"), 0);
    ASSERT_EQ(bytes.compare(traf + 12, 4, "tfhd"), 0);
    // Byte +19 ends tfhd's 24-bit flags, and bit 0 says that a 64-bit base data offset follows the
    // track id at +24.
    ASSERT_TRUE(bytes[traf + 19] & 1) << "a base data offset is there";
    bytes.replace(traf + 24, 8, std::string("\x80\0\0\0\0\0\0\0", 8));
    std::ofstream(onDisk("damaged.mp4"), std::ios::binary | std::ios::trunc) << bytes;

    engine.script(ScriptedSpeechEngine::segments({{0, 100, "hello", 0}}));
    EXPECT_EQ(worker.runBatch(16, {}), 1);
    EXPECT_EQ(pass(file), 1);
    EXPECT_EQ(count("SELECT count(*) FROM speech WHERE text = 'hello'"), 1);
    ASSERT_EQ(engine.chunkSizes().size(), 1u);
    // A single chunk of between 5 and 15 s of 16 kHz samples: the audio up to the damage and none
    // after it.
    EXPECT_GT(engine.chunkSizes()[0], 16000u * 5);
    EXPECT_LT(engine.chunkSizes()[0], 16000u * 15) << "the sound after the damage was not read";
    EXPECT_THAT(notes(), Contains(HasSubstr("speech: audio read failed: ")));
    EXPECT_THAT(notes(), Not(Contains(HasSubstr("skipped"))));
}

TEST_F(SpeechPass, ALongTranscriptionIsNoted) {
    tone("talk.wav", "3");
    engine.during = [&](const SpeechEngine::Hooks& hooks) {
        clock->advance(std::chrono::seconds(61));
        hooks.beat();
    };
    engine.script(ScriptedSpeechEngine::segments({{0, 100, "hello", 0}}));
    EXPECT_EQ(worker.runBatch(16, {}), 1);
    // 61 s of work on 3 s of audio gets a note with both lengths.
    EXPECT_THAT(notes(), Contains("speech: " + Diagnostics::span(61) + " on talk.wav (3 s of audio)"));
}

} // namespace
} // namespace pebblenook::test
