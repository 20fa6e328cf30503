#pragma once

#include "PebblenookCore/Work/SceneWorker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace pebblenook::test {

// Sets the scene watchdog's limits for one test and puts the standard ones back.
class SceneWatchLimits {
public:
    SceneWatchLimits(double stall, double clip) {
        SceneWorker::stallLimit = stall;
        SceneWorker::clipLimit = clip;
    }
    ~SceneWatchLimits() {
        SceneWorker::stallLimit = 120.0;
        SceneWorker::clipLimit = 900.0;
    }
    SceneWatchLimits(const SceneWatchLimits&) = delete;
    SceneWatchLimits& operator=(const SceneWatchLimits&) = delete;
};

// Abandoned analyses end on their own; a test waits for its own before it ends.
inline void waitForAnalysesToEnd() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (SceneWorker::analysesRunning() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(SceneWorker::analysesRunning(), 0) << "an abandoned analysis did not end";
}

} // namespace pebblenook::test
