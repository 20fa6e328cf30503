#pragma once

#include "PebblenookCore/Work/SceneWorker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <utility>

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

// A stand-in read that blocks, as a read in the kernel does, until released: at the
// latest when the test ends, however it ends.
class HeldRead {
public:
    HeldRead() = default;
    ~HeldRead() { release(); }
    HeldRead(const HeldRead&) = delete;
    HeldRead& operator=(const HeldRead&) = delete;

    // What the stand-in waits on.
    std::shared_future<void> held() const { return held_; }
    void release() {
        if (!std::exchange(released_, true)) promise_.set_value();
    }

private:
    std::promise<void> promise_;
    std::shared_future<void> held_ = promise_.get_future().share();
    bool released_ = false;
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
