#include "PebblenookCore/Work/Scheduler.hpp"
#include "PebblenookCore/Work/SceneWorker.hpp"

#include "Support/CatalogFixture.hpp"
#include "Support/FakeSysfs.hpp"
#include "Work/FakeWork.hpp"
#include "Work/SceneWatchLimits.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <latch>
#include <thread>

namespace pebblenook::test {
namespace {

using namespace std::chrono_literals;

class SchedulerQuit : public CatalogFixture {
protected:
    std::shared_ptr<FakeInstantClock> clock = std::make_shared<FakeInstantClock>();
    FakeSysfs sysfs;
    DiagnosticsLog log;
    Journal journal;
};

// A scene analysis runs on a thread of its own so that the loop never waits on its
// reads. Told to stop, it still finishes the frame in hand; the scheduler's end
// waits for that, so no analysis reads on while the process tears down.
TEST_F(SchedulerQuit, TheEndWaitsForTheScenesAnalysesToStop) {
    std::latch started(1);
    const auto analyse = [&](int, std::stop_token stop, int) {
        SceneWorker::analyzeWatched(
            "clip.mp4", nullptr, false, nullptr,
            [&](SceneWorker::Heartbeat& beat, std::stop_token analysis) {
                started.count_down();
                while (!analysis.stop_requested()) {
                    beat.touch();
                    std::this_thread::sleep_for(1ms);
                }
                std::this_thread::sleep_for(300ms);  // the frame in hand
                return SceneResult{};
            },
            stop);
        return 0;
    };
    auto scheduler = std::make_unique<Scheduler>(
        catalog, Scheduler::Workers{std::make_shared<FakeWorker>("scenes", journal, analyse)}, clock,
        platform::PowerState(sysfs.root()), log.diagnostics);
    scheduler->start();
    started.wait();
    EXPECT_EQ(SceneWorker::analysesRunning(), 1);
    scheduler.reset();
    EXPECT_EQ(SceneWorker::analysesRunning(), 0) << "an analysis outlived the scheduler";
    waitForAnalysesToEnd();
}

} // namespace
} // namespace pebblenook::test
