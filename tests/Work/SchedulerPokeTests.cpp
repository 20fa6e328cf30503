#include "PebblenookCore/Work/Scheduler.hpp"

#include "Support/CatalogFixture.hpp"
#include "Support/FakeSysfs.hpp"
#include "Support/Gate.hpp"
#include "Work/FakeWork.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace pebblenook::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

// A worker that counts the batches running at once and can hold its first batch
// until the test lets it go; it ignores the stop request meanwhile, as a worker
// deep inside one file does.
class FakeHeldWorker final : public Worker {
public:
    std::string name() const override { return "thumbnails"; }

    int runBatch(int, std::stop_token stop) override {
        const int running = ++running_;
        int mostSoFar = most_.load();
        while (running > mostSoFar && !most_.compare_exchange_weak(mostSoFar, running)) {
        }
        int call;
        {
            std::unique_lock held(lock_);
            call = ++calls_;
            events_.push_back("begin " + std::to_string(call));
            if (call == 1) {
                firstEntered_ = true;
                changed_.notify_all();
                changed_.wait(held, [this] { return released_; });
            }
            events_.push_back("end " + std::to_string(call));
        }
        --running_;
        if (call == 3) parking.park(stop);
        return 1;
    }

    // Asked at the start of each cycle; tells which loop thread has begun a cycle.
    bool urgent() const override {
        std::lock_guard held(lock_);
        cycleThreads_.insert(std::this_thread::get_id());
        changed_.notify_all();
        return false;
    }

    [[nodiscard]] bool waitFirstEntered() {
        std::unique_lock held(lock_);
        return changed_.wait_for(held, std::chrono::seconds(60), [this] { return firstEntered_; });
    }
    [[nodiscard]] bool waitCycleThreads(std::size_t count) {
        std::unique_lock held(lock_);
        return changed_.wait_for(held, std::chrono::seconds(60), [&] { return cycleThreads_.size() >= count; });
    }
    void release() {
        std::lock_guard held(lock_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> events() const {
        std::lock_guard held(lock_);
        return events_;
    }
    std::size_t cycleThreadCount() const {
        std::lock_guard held(lock_);
        return cycleThreads_.size();
    }
    int most() const { return most_; }

    Parking parking;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    mutable std::set<std::thread::id> cycleThreads_;
    std::vector<std::string> events_;
    std::atomic<int> running_ = 0;
    std::atomic<int> most_ = 0;
    int calls_ = 0;
    bool firstEntered_ = false;
    bool released_ = false;
};

class SchedulerPoke : public CatalogFixture {
protected:
    std::shared_ptr<FakeInstantClock> clock = std::make_shared<FakeInstantClock>();
    FakeSysfs sysfs;
    DiagnosticsLog log;
    std::shared_ptr<FakeHeldWorker> held = std::make_shared<FakeHeldWorker>();
    Journal journal;

    std::unique_ptr<Scheduler> makeScheduler() {
        auto scheduler = std::make_unique<Scheduler>(catalog, Scheduler::Workers{held}, clock,
                                                     platform::PowerState(sysfs.root()), log.diagnostics);
        scheduler->setOnStatus([this](const SchedulerStatus& status) { journal.add(status); });
        return scheduler;
    }
};

TEST_F(SchedulerPoke, TheFreshLoopWaitsForTheCancelledLoopsBatch) {
    auto scheduler = makeScheduler();
    scheduler->start();
    ASSERT_TRUE(held->waitFirstEntered());
    const auto poked = std::chrono::steady_clock::now();
    scheduler->poke();  // returns at once although the batch is still running
    // The fresh loop has begun its first cycle and is about to want the worker.
    ASSERT_TRUE(held->waitCycleThreads(2));
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();
    const auto heldFor = std::chrono::steady_clock::now() - poked;
    held->release();
    ASSERT_TRUE(held->parking.waitParked());
    // The cancelled loop waits analysesQuitWait for its batch, then leaves it reading (as one
    // stuck in a read must be): a machine too busy to start the fresh loop well within that
    // wait, and to let the batch return, shows nothing here.
    if (heldFor >= Scheduler::analysesQuitWait / 2) {
        GTEST_SKIP() << "the fresh loop began its cycle only after the cancelled loop's wait had ended";
    }

    EXPECT_EQ(held->most(), 1);
    EXPECT_THAT(held->events(), ElementsAre("begin 1", "end 1", "begin 2", "end 2", "begin 3", "end 3"));
    EXPECT_THAT(log.lines(), Contains("background work restarted (new work may be ready)"));
    // The cancelled loop's batch still reports what it finished.
    EXPECT_THAT(journal.statuses(), Contains(SchedulerStatus::working("thumbnails", 1)));
}

// Poked while its batch finds nothing, the cancelled loop says nothing more: an idle of it
// could come after the fresh loop's first report and stand for the work that loop found.
TEST_F(SchedulerPoke, TheCancelledLoopReportsNoIdle) {
    Gate oldBatch;
    auto& freshLoopIdle = clock->parkAt(1);
    auto scheduler = std::make_unique<Scheduler>(
        catalog,
        Scheduler::Workers{std::make_shared<FakeWorker>("a", journal,
                                                        [&](int, std::stop_token, int call) {
                                                            if (call == 1) oldBatch.pass();
                                                            return call == 2 ? 1 : 0;
                                                        })},
        clock, platform::PowerState(sysfs.root()), log.diagnostics);
    scheduler->setOnStatus([this](const SchedulerStatus& status) { journal.add(status); });
    scheduler->start();
    ASSERT_TRUE(oldBatch.reached());
    scheduler->poke();
    oldBatch.open();
    ASSERT_TRUE(freshLoopIdle.waitParked());
    scheduler.reset();  // both loops have ended

    EXPECT_THAT(journal.statuses(), ElementsAre(SchedulerStatus::working("a", 1), SchedulerStatus::idle()));
}

TEST_F(SchedulerPoke, APauseArisingWhileTheFreshLoopWaitsForTheCancelledBatchHoldsItsBatch) {
    auto& pausedLoop = clock->parkAt(1);
    auto scheduler = makeScheduler();
    scheduler->start();
    ASSERT_TRUE(held->waitFirstEntered());
    scheduler->poke();
    ASSERT_TRUE(held->waitCycleThreads(2));
    auto settings = scheduler->settings();
    settings.userPaused = true;
    scheduler->setSettings(settings);
    held->release();
    ASSERT_TRUE(pausedLoop.waitParked());

    EXPECT_THAT(held->events(), ElementsAre("begin 1", "end 1"));
    EXPECT_THAT(journal.statuses(), Contains(SchedulerStatus::paused("Paused")));
}

TEST_F(SchedulerPoke, StartTwiceRunsOneLoopAndPokeWhileStoppedStartsOne) {
    held->release();
    auto scheduler = makeScheduler();
    scheduler->poke();
    scheduler->start();
    ASSERT_TRUE(held->parking.waitParked());
    EXPECT_EQ(held->cycleThreadCount(), 1u);
    EXPECT_EQ(held->most(), 1);
}

TEST_F(SchedulerPoke, StopThenStartBeginsAFreshLoop) {
    auto& firstLoop = clock->parkAt(1);
    auto& secondLoop = clock->parkAt(2);
    Scheduler scheduler(catalog, {std::make_shared<FakeWorker>("a", journal, [](int, std::stop_token, int) { return 0; })},
                        clock, platform::PowerState(sysfs.root()), log.diagnostics);
    scheduler.start();
    ASSERT_TRUE(firstLoop.waitParked());
    scheduler.stop();
    scheduler.start();
    ASSERT_TRUE(secondLoop.waitParked());
    // Neither the 20 s rest of "a" nor the doubled idle sleep carried over.
    EXPECT_THAT(journal.entries(), ElementsAre("a", "a"));
    EXPECT_THAT(clock->sleeps(), ElementsAre(2, 2));
}

} // namespace
} // namespace pebblenook::test
