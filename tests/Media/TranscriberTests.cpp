/*
 * Tests Transcriber, which turns a media file's sound into timed lines through a speech engine
 * that it loads on demand. Static helpers are checked directly: the filter for made-up lines, the
 * collapsing of repeated lines and the engine's thread count. The other tests decode files made by
 * ffmpeg and feed them to ScriptedSpeechEngine, which records chunk sizes and loads and runs
 * scripted hooks. Those tests cover chunking, stream mixing, silent and unreadable files, load
 * failures, stopping, shutdown and freeing an idle model. FakeClock and SteppedClock drive the
 * timers, and the diagnostics log shows the notes written.
 */
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Media/SpeechError.hpp"
#include "PebblenookCore/Media/SpeechModel.hpp"
#include "PebblenookCore/Media/Transcriber.hpp"
#include "PebblenookCore/Platform/ChildProcess.hpp"

#include "Support/FakeClock.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/ScriptedSpeechEngine.hpp"
#include "Support/SpecialFiles.hpp"
#include "Support/TempDirectory.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <latch>
#include <thread>

namespace pebblenook::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A log that does not exist yet reads as no lines, because getline fails at once on an unopened
// stream.
std::vector<std::string> logLines(const std::filesystem::path& root) {
    std::vector<std::string> lines;
    std::ifstream in(root / Diagnostics::logName);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class TranscriberTest : public ::testing::Test {
protected:
    TempDirectory dir{"pebblenook-speech"};
    ScopedEnvironment noOverride{"PEBBLENOOK_SPEECH_MODEL", nullptr};
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    ScriptedSpeechEngine engine;

    void SetUp() override {
        // Both models are installed before every test, and diagnostics are attached to the
        // temporary folder, so notes go to a log that logLines can read.
        ScriptedSpeechEngine::installModels(dir / "models");
        Diagnostics::shared().attach(dir.path(), "test");
    }

    // The loader may be empty; one test passes {} to stand for a build without a speech engine.
    std::unique_ptr<Transcriber> transcriber(SpeechEngine::Loader loader) {
        return std::make_unique<Transcriber>(dir / "models", std::move(loader), clock);
    }
    std::unique_ptr<Transcriber> transcriber() { return transcriber(engine.loader()); }

    // Runs Debian's ffmpeg on lavfi sources; returns the file made in the temp folder.
    std::filesystem::path make(const std::string& name, std::vector<std::string> arguments) {
        const auto file = dir / name;
        // The options go in front of the caller's arguments. -v error leaves only errors on
        // stderr, -nostdin keeps ffmpeg off the terminal and -y overwrites, and the output file
        // goes last.
        arguments.insert(arguments.begin(), {"-v", "error", "-nostdin", "-y"});
        arguments.push_back(file.string());
        const auto result = platform::ChildProcess::run("/usr/bin/ffmpeg", arguments, std::chrono::minutes(2));
        // On failure, ffmpeg's stderr is shown in the test report.
        EXPECT_TRUE(result && result->exitStatus == 0) << (result ? result->standardError : "ffmpeg did not run");
        return file;
    }
    // Mono 16 kHz PCM of exactly `seconds`, so the sample count is exact.
    std::filesystem::path tone(const std::string& name, const std::string& seconds) {
        return make(name, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=" + seconds, "-c:a",
                           "pcm_s16le"});
    }
};

TEST(TranscriberFilters, LineFilterTable) {
    struct Case {
        const char* text;
        float noSpeech;
        bool kept;
    };
    // Two string lengths, used to show that a no-speech probability over 0.6 drops a 20-character
    // line while a 40-character line passes even at 0.9.
    const std::string twenty = "twenty letters here.";  // 20 characters
    const std::string forty(40, 'a');
    // Stock phrases are dropped whatever their case or surrounding spaces, as are bracketed or
    // parenthesised noises and lines of only punctuation or nothing. Music notes pass at a
    // no-speech probability of 0.6 but not at 0.61. A short number and a longer sentence that only
    // begins with a stock phrase are kept.
    const Case cases[] = {
        {"Thank you.", 0.0f, false},
        {"  THANK YOU \n", 0.0f, false},
        {"Subtitles by the Amara.org community", 0.0f, false},
        {"[Laughter]", 0.0f, false},
        {"(coughs)", 0.1f, false},
        {"\u266A la la \u266A", 0.6f, true},
        {"\u266A la la \u266A", 0.61f, false},
        {"...", 0.0f, false},
        {"?!", 0.0f, false},
        {"", 0.0f, false},
        {twenty.c_str(), 0.61f, false},
        {twenty.c_str(), 0.6f, true},
        {forty.c_str(), 0.9f, true},
        {"42", 0.0f, true},
        {"Thank you, everyone.", 0.0f, true},
    };
    for (const auto& c : cases) EXPECT_EQ(Transcriber::keep(c.text, c.noSpeech), c.kept) << c.text << " " << c.noSpeech;
    // The list of stock made-up phrases has exactly 27 entries.
    EXPECT_EQ(Transcriber::madeUp().size(), 27u);
}

TEST(TranscriberFilters, RepeatedLinesKeepTheirFirstTwo) {
    const auto texts = [](std::vector<std::string> lines) {
        std::vector<SpeechSegment> segments;
        double t = 0;
        // Each line gets its own second, so the filter can only use the text to find repeats.
        for (auto& line : lines) segments.push_back({t, t + 1, line}), t += 1;
        std::vector<std::string> out;
        for (const auto& segment : Transcriber::cleaned(segments)) out.push_back(segment.text);
        return out;
    };
    // Repeats are compared without regard to case, and only the first two of a run are kept. A
    // repeat after a different line starts a new run, so "a b a" and the last "go" stay.
    EXPECT_THAT(texts({"Yes", "yes", "YES", "yes"}), ElementsAre("Yes", "yes"));
    EXPECT_THAT(texts({"a", "b", "a"}), ElementsAre("a", "b", "a"));
    EXPECT_THAT(texts({"go", "go", "go", "stop", "go"}), ElementsAre("go", "go", "stop", "go"));
}

TEST(TranscriberFilters, ThreadsForTheModel) {
    // About half the cores, within 2 and 4: 16 and 8 give 4, 7 gives 3, and 4, 3 and 0 are all
    // raised to 2.
    EXPECT_EQ(Transcriber::threadCount(16), 4);
    EXPECT_EQ(Transcriber::threadCount(8), 4);
    EXPECT_EQ(Transcriber::threadCount(7), 3);
    EXPECT_EQ(Transcriber::threadCount(4), 2);
    EXPECT_EQ(Transcriber::threadCount(3), 2);
    EXPECT_EQ(Transcriber::threadCount(0), 2);
}

TEST_F(TranscriberTest, TenMinutesIsOneChunkAndHalfASecondMoreIsTwoWithEngineDouble) {
    const auto exact = tone("exact.wav", "600");
    const auto longer = tone("longer.wav", "600.5");
    auto speech = transcriber();

    // The scripted times are in hundredths of a second: 100 and 250 become 1.0 s and 2.5 s. The
    // spaces around the text are trimmed.
    engine.script(ScriptedSpeechEngine::segments({{100, 250, " Hello there. ", 0.1f}}, "de"));
    auto one = speech->transcribe(exact, {});
    // 600 s at 16 kHz fits one chunk of chunkSamples; chunkSizes keeps growing across calls on the
    // same engine.
    EXPECT_THAT(engine.chunkSizes(), ElementsAre(Transcriber::chunkSamples));
    EXPECT_THAT(one.segments, ElementsAre(SpeechSegment{1.0, 2.5, "Hello there."}));
    EXPECT_EQ(one.language, "de");
    EXPECT_TRUE(one.hasAudio);
    EXPECT_DOUBLE_EQ(one.seconds, 600);

    engine.script(ScriptedSpeechEngine::segments({{0, 100, "first", 0}}, nullptr));
    engine.script(ScriptedSpeechEngine::segments({{10, 40, "second", 0}, {20, 30, "Thank you.", 0}}, "fr"));
    auto two = speech->transcribe(longer, {});
    // 600.5 s adds a second chunk of 0.5 × 16000 = 8000 samples. Its times are offset by 600 s, so
    // 10 and 40 become 600.1 and 600.4.
    EXPECT_THAT(engine.chunkSizes(), ElementsAre(Transcriber::chunkSamples, Transcriber::chunkSamples,
                                                 std::size_t(8000)));
    // "Thank you." in the second chunk is dropped by the line filter.
    EXPECT_THAT(two.segments, ElementsAre(SpeechSegment{0, 1, "first"}, SpeechSegment{600.1, 600.4, "second"}));
    EXPECT_EQ(two.language, "fr") << "the first chunk that reports a language gives it";
    EXPECT_DOUBLE_EQ(two.seconds, 600.5);
    EXPECT_EQ(engine.loads(), 1) << "the model stays loaded between files";
}

TEST_F(TranscriberTest, EveryAudioStreamIsMixedToSixteenKilohertzMono) {
    // Two streams of different rates and layouts, one of them longer.
    const auto clip = make("two.mkv", {"-f", "lavfi", "-i", "sine=frequency=300:sample_rate=44100:duration=2", "-f",
                                       "lavfi", "-i", "sine=frequency=500:sample_rate=48000:duration=3", "-filter_complex",
                                       "[0:a]pan=stereo|c0=c0|c1=c0[s]", "-map", "[s]", "-map", "1:a", "-c:a",
                                       "flac"});
    auto speech = transcriber();
    const auto transcript = speech->transcribe(clip, {});
    EXPECT_TRUE(transcript.hasAudio);
    EXPECT_NEAR(transcript.seconds, 3.0, 0.05);
    ASSERT_EQ(engine.chunkSizes().size(), 1u);
    EXPECT_DOUBLE_EQ(transcript.seconds, double(engine.chunkSizes().front()) / 16000);
}

TEST_F(TranscriberTest, AFileWithoutSoundNeverLoadsTheModel) {
    const auto video = make("silent.mp4", {"-f", "lavfi", "-i", "color=c=blue:size=64x48:rate=5:duration=1"});
    auto speech = transcriber();
    // A video with no audio stream and a text file named as a movie both count as having no sound.
    for (const auto& file : {video, dir.write("notes.mov", "not a movie")}) {
        const auto transcript = speech->transcribe(file, {});
        EXPECT_FALSE(transcript.hasAudio) << file;
        EXPECT_TRUE(transcript.segments.empty());
        EXPECT_EQ(transcript.seconds, 0);
    }
    // Neither file loads the model, so a sound check must come before any load.
    EXPECT_EQ(engine.loads(), 0);
    EXPECT_FALSE(speech->loaded());
}

// A file whose sound cannot be read is not a file without sound: on a drive pulled
// out mid-read it must be read again once the drive is back.
TEST_F(TranscriberTest, AFileThatCannotBeOpenedIsAFailedReadNotSilence) {
    makePipe(dir / "pipe.wav");
    auto speech = transcriber();
    // A missing file throws system_error rather than coming back as silence.
    EXPECT_THROW(speech->transcribe(dir / "missing.mov", {}), std::system_error);
    // A named pipe with no writer must fail with runtime_error instead of blocking in the open,
    // and neither failure loads the model.
    bool unaided = returnsWithoutPipeWriter(
        [&] { EXPECT_THROW(speech->transcribe(dir / "pipe.wav", {}), std::runtime_error); }, {dir / "pipe.wav"});
    EXPECT_TRUE(unaided) << "the open waited for a writer";
    EXPECT_EQ(engine.loads(), 0);
}

TEST_F(TranscriberTest, MissingModelMissingEngineAndFailedLoad) {
    const auto clip = tone("short.wav", "1");
    // Returns the kind of SpeechError thrown, or nothing if the run succeeds.
    const auto kindOf = [&](Transcriber& speech) {
        try {
            speech.transcribe(clip, {});
        } catch (const SpeechError& error) {
            return std::optional(error.kind());
        }
        return std::optional<SpeechError::Kind>();
    };
    EXPECT_EQ(kindOf(*transcriber({})), SpeechError::Kind::modelMissing) << "a build without a speech engine";
    engine.failToLoad = true;
    EXPECT_EQ(kindOf(*transcriber()), SpeechError::Kind::modelLoad);
    // failToLoad is still set here, yet the short VAD file gives modelMissing, so the size check
    // takes precedence over loading.
    std::filesystem::resize_file(dir / "models" / SpeechModel::vadFile, SpeechModel::vadBytes - 1);
    EXPECT_EQ(kindOf(*transcriber()), SpeechError::Kind::modelMissing);
}

TEST_F(TranscriberTest, StopFromTheCallerReachesTheEngineAndEndsTheRunWithStopped) {
    const auto clip = tone("short.wav", "1");
    auto speech = transcriber();
    std::atomic<bool> inEngine{false}, sawStop{false};
    std::atomic<int> beats{0};
    // The engine sends one beat and records whether stop reads true; the caller's stop becomes
    // true once the engine has been entered.
    engine.during = [&](const SpeechEngine::Hooks& hooks) {
        inEngine = true;
        hooks.beat();
        sawStop = hooks.stop();
    };
    try {
        speech->transcribe(clip, [&] { return inEngine.load(); }, [&] { ++beats; });
        ADD_FAILURE() << "the transcription should have stopped";
    } catch (const SpeechError& error) {
        EXPECT_EQ(error.kind(), SpeechError::Kind::stopped);
    }
    EXPECT_TRUE(sawStop);
    // At least two beats arrive: one while the audio is read and one passed on from the engine.
    EXPECT_GE(beats, 2) << "a beat for the audio read and one from the engine";
}

// A clock whose sleepers wake when the test sets the time, without waiting for
// them to sleep again: a shutdown's wait sleeps once.
class SteppedClock final : public Clock {
public:
    Date now() const override {
        std::lock_guard guard(lock_);
        return now_;
    }
    // Each sleeper counts itself and notifies, so waitForSleepers can see it. It wakes on any
    // advance or on a stop request, and returns false when stopped before the deadline.
    bool sleepUntil(Date deadline, std::stop_token stop) override {
        std::unique_lock guard(lock_);
        ++sleepers_;
        changed_.notify_all();
        const bool reached = changed_.wait(guard, stop, [&] { return now_ >= deadline; });
        --sleepers_;
        return reached;
    }
    // Notifies every waiter, so each sleeper checks its own deadline against the new time.
    void advance(std::chrono::seconds by) {
        std::lock_guard guard(lock_);
        now_ += by;
        changed_.notify_all();
    }
    // Blocks until at least count threads are inside sleepUntil.
    void waitForSleepers(int count) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return sleepers_ >= count; });
    }

private:
    mutable std::mutex lock_;
    std::condition_variable_any changed_;
    Date now_ = dateFromSeconds(1'700'000'000);
    int sleepers_ = 0;
};

TEST_F(TranscriberTest, ShutdownStopsTheRunningTranscriptionAndRefusesMore) {
    const auto clip = tone("short.wav", "1");
    auto stepped = std::make_shared<SteppedClock>();
    Transcriber transcriber(dir / "models", engine.loader(), stepped);
    auto* speech = &transcriber;
    std::latch entered(1), go(1);
    engine.during = [&](const SpeechEngine::Hooks&) {
        entered.count_down();
        go.wait();
    };
    // The run goes on another thread and holds the engine on go; entered.wait makes sure the
    // engine is busy before shutdown starts.
    auto running = std::async(std::launch::async, [&] { return speech->transcribe(clip, {}); });
    entered.wait();

    // The engine does not return within the time-out: the call gives up waiting.
    auto quitting = std::async(std::launch::async, [&] { speech->shutdown(5); });
    // The test waits until the shutdown is asleep before it advances the clock. An earlier advance
    // could come before the shutdown sets its 5 s deadline, and that deadline would then never be
    // reached.
    stepped->waitForSleepers(2);  // the release timer and the shutdown's wait
    stepped->advance(std::chrono::seconds(5));
    quitting.get();
    // After giving up, the shutdown leaves a note in the log.
    EXPECT_THAT(logLines(dir.path()).back(), HasSubstr("speech: still busy at quit"));

    // Once released, the run ends with stopped, the model is freed, later calls throw and the
    // model was loaded only once.
    go.count_down();
    try {
        running.get();
        ADD_FAILURE() << "the running transcription should have stopped";
    } catch (const SpeechError& error) {
        EXPECT_EQ(error.kind(), SpeechError::Kind::stopped);
    }
    EXPECT_FALSE(speech->loaded()) << "the model is freed once the run has ended";
    EXPECT_THROW(speech->transcribe(clip, {}), SpeechError);
    EXPECT_EQ(engine.loads(), 1);
}

TEST_F(TranscriberTest, ShutdownOfAnIdleTranscriberReturnsAtOnceWithoutANote) {
    auto speech = transcriber();
    speech->transcribe(tone("short.wav", "1"), {});
    const auto before = logLines(dir.path()).size();
    // With no run in progress, shutdown frees the model at once and writes nothing to the log.
    speech->shutdown(5);
    EXPECT_FALSE(speech->loaded());
    EXPECT_EQ(logLines(dir.path()).size(), before);
}

TEST_F(TranscriberTest, TheModelIsFreedAfterAQuietSpellAndLoadedAgainWhenNeeded) {
    const auto clip = tone("short.wav", "1");
    auto speech = transcriber();
    speech->transcribe(clip, {});
    // Worked timeline: loaded at 0 s, used again at 200 s. The check at 300 s sees 100 s idle and
    // keeps the model.
    clock->advance(std::chrono::seconds(200));
    speech->transcribe(clip, {});
    clock->advance(std::chrono::seconds(100));
    EXPECT_TRUE(speech->loaded()) << "used 100 s ago at the first test";
    // The first test set the next one 300 s ahead; the timer takes it up on its own thread.
    clock->waitForDeadline(clock->now() + Transcriber::releaseCheck);
    clock->advance(std::chrono::seconds(300));
    // The next check, at 600 s, sees 400 s idle since the last use and frees the model; the next
    // file loads it a second time.
    EXPECT_FALSE(speech->loaded()) << "idle for 400 s at the second test";
    speech->transcribe(clip, {});
    EXPECT_EQ(engine.loads(), 2);
    EXPECT_TRUE(speech->loaded());
}

} // namespace
} // namespace pebblenook::test
