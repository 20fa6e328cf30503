#include "PebblenookCore/Work/SceneWorker.hpp"

#include "Work/SceneWatchLimits.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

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

TEST(SceneWatch, AnAnalysisWithoutHeartbeatIsGivenUpAndToldToStop) {
    const SceneWatchLimits limits(0.3, 900);
    auto told = std::make_shared<std::atomic<bool>>(false);
    const auto result = SceneWorker::analyzeWatched("/nowhere.mp4", nullptr, false, nullptr,
                                                    [told](SceneWorker::Heartbeat&, std::stop_token stop) {
                                                        while (!stop.stop_requested()) std::this_thread::sleep_for(5ms);
                                                        *told = true;
                                                        return resultWith(1);
                                                    });
    EXPECT_FALSE(result);
    waitForAnalysesToEnd();
    EXPECT_TRUE(*told);
}

TEST(SceneWatch, AnAnalysisThatBeatsButRunsTooLongIsGivenUp) {
    const SceneWatchLimits limits(120, 0.3);
    const auto result = SceneWorker::analyzeWatched("/nowhere.mp4", nullptr, false, nullptr,
                                                    [](SceneWorker::Heartbeat& beat, std::stop_token stop) {
                                                        while (!stop.stop_requested()) {
                                                            beat.touch();
                                                            std::this_thread::sleep_for(5ms);
                                                        }
                                                        return resultWith(1);
                                                    });
    EXPECT_FALSE(result);
    waitForAnalysesToEnd();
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
