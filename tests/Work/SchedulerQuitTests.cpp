#include "PebblenookCore/Work/Scheduler.hpp"
#include "PebblenookCore/Platform/ExitGate.hpp"
#include "PebblenookCore/Work/SceneWorker.hpp"

#include "Support/CatalogFixture.hpp"
#include "Support/FakeSysfs.hpp"
#include "Support/RerunCurrentTest.hpp"
#include "Work/FakeWork.hpp"
#include "Work/SceneWatchLimits.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <latch>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>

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

constexpr const char* quitFolderVariable = "PEBBLENOOK_TEST_SCHEDULER_QUIT_FOLDER";
constexpr const char* stopsVariable = "PEBBLENOOK_TEST_SCHEDULER_QUIT_STOPS";

// The application's quit, in a process of its own: the loop is told to stop as the event
// loop ends, the exit's bound begins when it has ended, the windows go, then the model
// with its scheduler, whose end waits up to analysesQuitWait for the batch. The batch
// holds an exit pass (a model's run) and stops some time after it is told to, or never
// (a read of a network home whose server went away: a FIFO nobody writes).
TEST_F(SchedulerQuit, AQuitEndsNormallyWhenItsBatchStopsWithinTheSchedulersWaitAndWithinABoundWhenItNeverDoes) {
    using platform::ExitGate;
    constexpr auto windowsGo = 2s;
    // Past the exit's own bound from the stop, within the scheduler's wait.
    constexpr auto stopsWithin = 6s;
    static_assert(stopsWithin > ExitGate::longestWait && stopsWithin < windowsGo + Scheduler::analysesQuitWait);
    if (const char* folder = std::getenv(quitFolderVariable)) {
        const std::optional<std::chrono::seconds> stops =
            std::string(std::getenv(stopsVariable)) == "never" ? std::nullopt : std::optional(stopsWithin);
        Diagnostics::shared().attach(folder, "scheduler quit test");
        const std::filesystem::path fifo = std::filesystem::path(folder) / "never-written";
        std::latch started(1);
        const auto batch = [&](int, std::stop_token stop, int) {
            const ExitGate::Pass pass;
            started.count_down();
            std::mutex lock;
            std::condition_variable_any told;
            std::unique_lock held(lock);
            told.wait(held, stop, [] { return false; });
            const auto toldAt = std::chrono::steady_clock::now();
            held.unlock();
            if (stops) {
                std::this_thread::sleep_until(toldAt + *stops);
            } else {
                std::ifstream(fifo).get();  // opening waits for a writer, and none comes
            }
            return 0;
        };
        auto scheduler = std::make_unique<Scheduler>(
            catalog, Scheduler::Workers{std::make_shared<FakeWorker>("hashes", journal, batch)}, clock,
            platform::PowerState(sysfs.root()), Diagnostics::shared());
        scheduler->start();
        started.wait();
        scheduler->stop();
        ExitGate::beginExit();
        std::this_thread::sleep_for(windowsGo);
        scheduler.reset();
        std::exit(0);
    }
    for (const std::string stops : {"within", "never"}) {
        SCOPED_TRACE("the batch stops " + stops);
        TempDirectory folder("pebblenook-scheduler-quit");
        ASSERT_EQ(::mkfifo((folder / "never-written").c_str(), 0600), 0);
        const pid_t child = rerunCurrentTest(
            {std::string(quitFolderVariable) + "=" + folder.path().string(), std::string(stopsVariable) + "=" + stops},
            folder / "output.txt");
        ASSERT_GT(child, 0);
        // Far beyond the bound, for a loaded machine; a child still waiting then is killed.
        const auto status = awaitChildEnd(child, ExitGate::longestWait + ExitGate::longestNote + 60s);
        const std::string output = fileText(folder / "output.txt");
        ASSERT_TRUE(status.has_value()) << "the quit still waited; killed. " << output;
        const std::string log = fileText(folder / std::string(Diagnostics::logName));
        if (stops == "within") {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << ": " << output;
            EXPECT_EQ(log.find("exit: work still under way"), std::string::npos) << log;
        } else {
            EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == ExitGate::abandonedStatus)
                << "status " << *status << ": " << output;
            // The exit's own bound and the scheduler's wait.
            EXPECT_NE(log.find("exit: work still under way 10 s after quitting"), std::string::npos) << log;
        }
    }
}

} // namespace
} // namespace pebblenook::test
