#include "PebblenookCore/Work/SceneWorker.hpp"

#include "PebblenookCore/Work/RecognizerPool.hpp"

#include "Work/SceneWatchLimits.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <signal.h>

namespace pebblenook::test {
namespace {

using namespace std::chrono_literals;

SceneResult resultWith(int sampled) {
    SceneResult result;
    result.sampled = sampled;
    return result;
}

TEST(SceneWatch, TheAnalysisAnswerIsReturned) {
    const auto result = SceneWorker::analyzeWatched("/nowhere.mp4", nullptr, false, nullptr,
                                                    [](SceneWorker::Heartbeat& beat, std::stop_token) {
                                                        beat.touch();
                                                        return resultWith(7);
                                                    });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->sampled, 7);
    waitForAnalysesToEnd();
}

// Two frames read, each opening a scene with its text.
SceneResult twoFramesRead() {
    SceneResult result;
    result.scenes = {{0.5, {}, "HARBOUR LIGHTS", std::nullopt}, {2.5, {}, "MOUNTAIN TRAIL", std::nullopt}};
    result.lines = {"HARBOUR LIGHTS", "MOUNTAIN TRAIL"};
    result.sampled = 2;
    result.readUpTo = 2.5;
    return result;
}

// A decoder blocked in the kernel does nothing and ignores its stop until the read
// returns: it is given up, and the frames it read before are kept.
TEST(SceneWatch, AStalledAnalysisIsGivenUpAndToldToStopAndWhatItReadIsKept) {
    const SceneWatchLimits limits(0.3, 900);
    HeldRead blocked;
    auto told = std::make_shared<std::atomic<bool>>(false);
    const auto result = SceneWorker::analyzeWatched(
        "/nowhere.mp4", nullptr, false, nullptr,
        [told, released = blocked.held()](SceneWorker::Heartbeat& beat, std::stop_token stop) {
            auto read = twoFramesRead();
            beat.frameRead(read);
            released.wait();
            *told = stop.stop_requested();
            return read;
        });
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->readInPart);
    EXPECT_EQ(*result->readInPart, "no progress for 0 s");
    EXPECT_EQ(result->sampled, 2);
    EXPECT_EQ(result->readUpTo, 2.5);
    ASSERT_EQ(result->scenes.size(), 2u);
    EXPECT_EQ(result->scenes[1].text, "MOUNTAIN TRAIL");
    EXPECT_EQ(result->lines, twoFramesRead().lines);
    EXPECT_EQ(SceneWorker::analysesRunning(), 1) << "not waited for";
    blocked.release();
    waitForAnalysesToEnd();
    EXPECT_TRUE(*told);
}

// The test's clock: each look of the watchdog comes `step` later than the one before.
struct LookClock {
    std::chrono::seconds step;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::shared_ptr<std::atomic<int>> looks = std::make_shared<std::atomic<int>>(0);

    std::chrono::steady_clock::time_point operator()() const { return start + step * looks->fetch_add(1); }
};

// An analysis that finishes no frame but works on its own thread: on the test's clock each
// look comes 300 s after the last, past the stall limit, and the whole run takes past
// the time limit; its own processor time, a hundred times the thread's, stays within.
TEST(SceneWatch, AnAnalysisAtWorkIsNoStallAndItsTimeLimitCountsItsOwnWork) {
    const LookClock clock{std::chrono::seconds(300)};
    const auto result = SceneWorker::analyzeWatched(
        "/nowhere.mp4", nullptr, false, nullptr,
        [looks = clock.looks](SceneWorker::Heartbeat&, std::stop_token stop) {
            volatile std::uint64_t spun = 0;
            while (*looks < 5 && !stop.stop_requested()) spun = spun + 1;
            return resultWith(1);
        },
        {},
        [clock](SceneWorker::Heartbeat& beat) { return SceneWorker::Look{clock(), beat.ownWork() * 100}; });
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->readInPart);
    EXPECT_EQ(result->sampled, 1);
    waitForAnalysesToEnd();
}

// Each frame costs 400 s of the analysis's own processor time on the test's measure: the
// third passes the time limit. The analysis is told to stop, finishes the frame in hand
// and its answer, with what it read, is taken.
TEST(SceneWatch, AnAnalysisPastItsTimeLimitIsToldToStopAndWhatItReadIsKept) {
    const auto result = SceneWorker::analyzeWatched(
        "/nowhere.mp4", nullptr, false, nullptr,
        [](SceneWorker::Heartbeat& beat, std::stop_token stop) {
            SceneResult read;
            for (int frame = 0; frame < 3; ++frame) {
                read.sampled = frame + 1;
                read.readUpTo = 0.5 + 2.0 * frame;
                beat.frameRead(read);
            }
            while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
            read.sampled = 4;  // the frame in hand
            read.readUpTo = 6.5;
            return read;
        },
        {},
        [](SceneWorker::Heartbeat& beat) {
            return SceneWorker::Look{std::chrono::steady_clock::now(), std::chrono::seconds(400) * beat.framesRead()};
        });
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->readInPart);
    EXPECT_EQ(*result->readInPart, "took over 15 min of CPU time");
    EXPECT_EQ(result->sampled, 4);
    EXPECT_EQ(result->readUpTo, 6.5);
    waitForAnalysesToEnd();
}

// A text reader stopped by a signal does nothing while the analysis asks it every few
// milliseconds how far it is: the asking is no progress, on a measure on which it would
// be ten thousand times more than it is.
TEST(SceneWatch, AReaderThatDoesNothingIsAStall) {
    const SceneWatchLimits limits(0.3, 900);
    auto& readers = RecognizerPool::shared();
    (void)readers.take(platform::TextRecognizer::Level::Fast);  // a reader ready, as a scan of many frames has
    auto ended = std::make_shared<std::atomic<bool>>(false);
    const auto result = SceneWorker::analyzeWatched(
        "/nowhere.mp4", nullptr, false, nullptr,
        [&readers, ended](SceneWorker::Heartbeat& beat, std::stop_token stop) {
            auto reader = readers.take(platform::TextRecognizer::Level::Fast);
            const platform::Picture page{640, 480, std::vector<std::uint8_t>(640 * 480 * 3, 255)};
            beat.readingWith(&**reader);
            const int stopped = (*reader)->readerId();
            if (stopped <= 0) return resultWith(0);  // no reader running: read whole, which fails below
            ::kill(stopped, SIGSTOP);
            (void)(*reader)->recognize(page, [&stop] { return stop.stop_requested(); });
            beat.readingWith(nullptr);
            *ended = (*reader)->readerId() != stopped;
            if (!*ended) ::kill(stopped, SIGCONT);
            return resultWith(1);
        },
        {},
        [](SceneWorker::Heartbeat& beat) {
            return SceneWorker::Look{std::chrono::steady_clock::now(), beat.ownWork() * 10'000};
        });
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->readInPart);
    EXPECT_EQ(*result->readInPart, "no progress for 0 s");
    waitForAnalysesToEnd();
    EXPECT_TRUE(*ended) << "the reader that did nothing was ended";
}

TEST(SceneWatch, AStoppedCallerGetsNothingAndDoesNotWaitForTheAnalysis) {
    std::stop_source stop;
    auto release = std::make_shared<std::atomic<bool>>(false);
    std::jthread stopper([&] {
        while (SceneWorker::analysesRunning() == 0) std::this_thread::sleep_for(1ms);
        stop.request_stop();
    });
    // The analysis ignores its stop until released, as a read blocked in the kernel would.
    const auto result = SceneWorker::analyzeWatched("/nowhere.mp4", nullptr, false, nullptr,
                                                    [release](SceneWorker::Heartbeat& beat, std::stop_token) {
                                                        while (!*release) {
                                                            beat.touch();
                                                            std::this_thread::sleep_for(1ms);
                                                        }
                                                        return resultWith(1);
                                                    },
                                                    stop.get_token());
    EXPECT_FALSE(result);
    EXPECT_EQ(SceneWorker::analysesRunning(), 1) << "still running on its own";
    *release = true;
    waitForAnalysesToEnd();
}

TEST(SceneWatch, OnlyTheFirstOfRacingAnswersCounts) {
    for (int round = 0; round < 50; ++round) {
        SceneWorker::FirstAnswer answer;
        std::atomic<int> firsts{0};
        {
            std::vector<std::jthread> racers;
            for (int i = 0; i < 4; ++i) {
                racers.emplace_back([&, i] {
                    if (answer.answer(i % 2 ? std::optional<SceneResult>() : resultWith(i))) ++firsts;
                });
            }
        }
        EXPECT_EQ(firsts, 1);
        EXPECT_TRUE(answer.answered());
        EXPECT_TRUE(answer.waitFor(0ms));
    }
}

} // namespace
} // namespace pebblenook::test
