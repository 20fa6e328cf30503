/*
 * Drives the scheduler's loop with fake workers and a fake clock, and checks what it asks, sleeps,
 * reports and logs. Each worker appends its name to a shared Journal when asked, and makeScheduler
 * routes status reports into the same journal. A test halts the loop in one of two ways: Parking
 * from inside a batch, or clock->parkAt(n) at the nth sleep. It then compares journal entries, the
 * clock's list of sleeps and the diagnostics lines.
 */
#include "PebblenookCore/Work/Scheduler.hpp"

#include "Support/CatalogFixture.hpp"
#include "Support/FakeSysfs.hpp"
#include "Support/Gate.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Work/FakeWork.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <semaphore>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <stdexcept>

namespace pebblenook::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SchedulerLoop : public CatalogFixture {
protected:
    // The face models are looked for where the catalogue keeps them, not where the environment says.
    ScopedEnvironment noFacesOverride{"PEBBLENOOK_FACE_MODELS", nullptr};
    // Batches move this clock with advance or set, and each loop sleep also advances it by its
    // length. So sleeps() lists the idle and pause sleeps in seconds, and tests read elapsed
    // seconds from now().
    std::shared_ptr<FakeInstantClock> clock = std::make_shared<FakeInstantClock>();
    FakeSysfs sysfs;
    DiagnosticsLog log;
    Journal journal;

    // Statuses land in the journal next to the worker names. A test that calls setOnStatus again
    // records into the journal itself where it needs to.
    std::unique_ptr<Scheduler> makeScheduler(Scheduler::Workers workers) {
        auto scheduler = std::make_unique<Scheduler>(catalog, std::move(workers), clock,
                                                     platform::PowerState(sysfs.root()), log.diagnostics);
        scheduler->setOnStatus([this](const SchedulerStatus& status) { journal.add(status); });
        return scheduler;
    }

    std::shared_ptr<FakeWorker> worker(std::string name, FakeWorker::Batch batch, bool urgent = false) {
        return std::make_shared<FakeWorker>(std::move(name), journal, std::move(batch), urgent);
    }

    // A worker that always finishes one file in one second; its batch number `parkAt`
    // of all batches parks the loop.
    std::shared_ptr<FakeWorker> productive(std::string name, Parking& parking, std::size_t parkAt,
                                           bool urgent = false) {
        return worker(
            std::move(name),
            [this, &parking, parkAt](int, std::stop_token stop, int) {
                clock->advance(1);
                // Entries count every ask so far. The batch that runs while the journal holds
                // parkAt entries parks, so with 8 the eighth ask halts the loop.
                if (journal.entries().size() >= parkAt) parking.park(stop);
                return 1;
            },
            urgent);
    }

    void installFaceModels() {
        dir.write("root/models/faces-v1/face_detector.onnx", "model");
        dir.write("root/models/faces-v1/face_recognizer.onnx", "model");
    }

    std::vector<std::string> notesContaining(const std::string& text) const {
        std::vector<std::string> found;
        for (const auto& line : log.lines()) {
            if (line.find(text) != std::string::npos) found.push_back(line);
        }
        return found;
    }
};

// A batch that never finds anything to do. Each call counts as empty.
auto empty = [](int, std::stop_token, int) { return 0; };

TEST_F(SchedulerLoop, ProductiveCyclesAlternateFixedAndFairOrder) {
    Parking parking;
    auto scheduler = makeScheduler(
        {productive("a", parking, 8), productive("b", parking, 8), productive("c", parking, 8)});
    scheduler->start();
    ASSERT_TRUE(parking.waitParked());
    // Odd cycles take the fixed order; even ones the worker idle longest.
    EXPECT_THAT(journal.entries(), ElementsAre("a", "b", "a", "c", "a", "b", "a", "c"));
    EXPECT_THAT(clock->sleeps(), IsEmpty());  // a productive batch starts the next cycle at once
    EXPECT_EQ(journal.statuses().front(), SchedulerStatus::working("a", 1));
}

TEST_F(SchedulerLoop, AnUrgentWorkerGoesFirstInThreeCyclesOfFour) {
    catalog->setSetting("faces_enabled", "1");
    installFaceModels();
    Parking parking;
    auto scheduler = makeScheduler({productive("sizes", parking, 8), productive("thumbnails", parking, 8),
                                    productive("faces", parking, 8, /*urgent=*/true)});
    scheduler->start();
    ASSERT_TRUE(parking.waitParked());
    EXPECT_THAT(journal.entries(),
                ElementsAre("faces", "faces", "faces", "sizes", "faces", "faces", "faces", "thumbnails"));
}

TEST_F(SchedulerLoop, BatchLimitsFollowThePassName) {
    Parking parking;
    std::vector<int> limits;
    auto limitOf = [&](int limit, std::stop_token stop, int) {
        limits.push_back(limit);
        if (limits.size() == 4) parking.park(stop);
        return 0;
    };
    auto scheduler = makeScheduler(
        {worker("sizes", limitOf), worker("thumbnails", limitOf), worker("meta", limitOf), worker("embeddings", limitOf)});
    scheduler->start();
    ASSERT_TRUE(parking.waitParked());
    // Only sizes gets a limit of 16; the other three names get 64. Each of the four returns 0, so
    // the first cycle asks all of them in turn, and the fourth ask parks.
    EXPECT_THAT(limits, ElementsAre(16, 64, 64, 64));
}

TEST_F(SchedulerLoop, AnEmptyWorkerRestsTwentySecondsAcrossCycles) {
    Parking parking;
    std::vector<double> emptyAt;
    const auto start = clock->now();
    auto scheduler = makeScheduler({
        worker("empty",
               [&](int, std::stop_token, int) {
                   // Trace: empty is asked at 0; busy then runs at 0, 5, 10 and 15, each run
                   // adding 5 s. At 20 s empty is asked again and busy follows. Busy's sixth call
                   // parks before any sleep happens.
                   emptyAt.push_back((clock->now() - start).count());
                   return 0;
               }),
        worker("busy",
               [&](int, std::stop_token stop, int call) {
                   clock->advance(5);
                   if (call == 6) parking.park(stop);
                   return 1;
               }),
    });
    scheduler->start();
    ASSERT_TRUE(parking.waitParked());
    // Passed over at 5, 10 and 15 s; asked again once 20 s have passed.
    EXPECT_THAT(emptyAt, ElementsAre(0.0, 20.0));
    EXPECT_THAT(clock->sleeps(), IsEmpty());
}

TEST_F(SchedulerLoop, IdleSleepsDoubleFromTwoToThirty) {
    auto& parked = clock->parkAt(7);
    std::vector<double> calledAt;
    const auto start = clock->now();
    auto scheduler = makeScheduler({worker("a",
                                           [&](int, std::stop_token, int) {
                                               calledAt.push_back((clock->now() - start).count());
                                               return 0;
                                           }),
                                    worker("b", empty)});
    scheduler->start();
    ASSERT_TRUE(parked.waitParked());
    // Trace: a is asked at 0 and the loop sleeps 2, 4, 8 and 16, reaching 30 s, when both workers
    // are asked again. Those asks still find nothing, so the sleep stays at the cap of 30 rather
    // than going back to 2.
    EXPECT_THAT(clock->sleeps(), ElementsAre(2, 4, 8, 16, 30, 30, 30));
    // Cycles within 20 s of an empty batch ask nobody.
    EXPECT_THAT(calledAt, ElementsAre(0.0, 30.0, 60.0, 90.0));
    EXPECT_EQ(journal.statuses().size(), 7u);
    for (const auto& status : journal.statuses()) EXPECT_EQ(status, SchedulerStatus::idle());
    EXPECT_THAT(notesContaining("background work: "), ElementsAre("background work: idle"));
}

TEST_F(SchedulerLoop, AWallClockSetBackAnHourStretchesNoSleepAndNoRest) {
    auto& parked = clock->parkAt(5);
    clock->onSleep = [this](std::size_t count) {
        // count is 1-based. During the first sleep, the reading jumps back an hour.
        if (count == 1) clock->set(clock->now() - std::chrono::hours(1));
    };
    auto scheduler = makeScheduler({worker("a", empty)});
    scheduler->start();
    ASSERT_TRUE(parked.waitParked());
    // The jump must neither stretch any sleep nor delay the end of a's 20 s rest. The sequence and
    // the second ask match a run with no jump.
    EXPECT_THAT(clock->sleeps(), ElementsAre(2, 4, 8, 16, 30));
    // Asked again once its 20 s rest is over, an hour of wall clock earlier than before.
    EXPECT_THAT(journal.entries(), ElementsAre("a", "a"));
}

TEST_F(SchedulerLoop, TheLastReferenceLetGoOnTheLoopsThreadEndsTheLoopThere) {
    auto a = worker("a", [](int, std::stop_token, int) { return 1; });
    const std::weak_ptr<FakeWorker> workerAlive = a;
    auto scheduler = std::make_shared<Scheduler>(catalog, Scheduler::Workers{std::move(a)}, clock,
                                                 platform::PowerState(sysfs.root()), log.diagnostics);
    std::binary_semaphore holding{0};
    std::binary_semaphore letGo{0};
    // The hook holds the scheduler only weakly. A strong capture would let the scheduler keep
    // itself alive through its own callback.
    scheduler->setOnStatus([weak = std::weak_ptr<Scheduler>(scheduler), &holding, &letGo](const SchedulerStatus&) {
        const auto strong = weak.lock();
        if (!strong) return;
        holding.release();
        letGo.acquire();  // the test drops its own reference meanwhile; `strong` is the last one
    });
    scheduler->start();
    holding.acquire();
    // From here, the loop thread's `strong` is the last owner. Releasing letGo makes the scheduler
    // be destroyed on that thread, and std::thread forbids a thread from joining itself.
    scheduler.reset();
    letGo.release();
    // The scheduler went away on the loop's own thread; the loop then ends by itself
    // and lets go of its workers.
    for (int i = 0; i < 60'000 && !workerAlive.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(workerAlive.expired());
    // The worker returns 1 every time, yet it is asked only once; the loop stops after the
    // scheduler is gone.
    EXPECT_THAT(journal.entries(), ElementsAre("a"));
}

TEST_F(SchedulerLoop, AProductiveBatchResetsTheIdleSleepAndAPauseDoesNot) {
    auto& parked = clock->parkAt(8);
    // Finishes a file at its third call (at 45 s), else nothing.
    auto scheduler = makeScheduler({worker("a", [](int, std::stop_token, int call) { return call == 3 ? 1 : 0; })});
    clock->onSleep = [&scheduler](std::size_t count) {
        auto settings = scheduler->settings();
        if (count == 2) settings.userPaused = true;   // during the sleep of 4 s
        if (count == 3) settings.userPaused = false;  // during the pause check's sleep
        scheduler->setSettings(settings);
    };
    scheduler->start();
    ASSERT_TRUE(parked.waitParked());
    // Trace: call 1 at 0 finds nothing, so the loop sleeps 2, then 4, and the pause arrives. At 6
    // s the loop is paused and sleeps 15. At 21 s call 2 finds nothing and the backoff goes on at
    // 8, then 16. At 45 s call 3 is productive, call 4 follows at once and finds nothing, and the
    // backoff restarts at 2, 4, 8.
    EXPECT_THAT(clock->sleeps(), ElementsAre(2, 4, 15, 8, 16, 2, 4, 8));
    EXPECT_THAT(notesContaining("background work: "),
                ElementsAre("background work: idle", "background work: paused (Paused)", "background work: idle",
                            "background work: working", "background work: idle"));
}

TEST_F(SchedulerLoop, OnlyABatchLongerThan120SecondsIsNoted) {
    Parking parking;
    auto scheduler = makeScheduler({worker("slow", [&](int, std::stop_token stop, int call) {
        if (call == 3) parking.park(stop);
        // The first batch takes exactly 120 s and is not noted. The second takes 121 s and is
        // noted, rounded to 2 min. The third parks before advancing.
        clock->advance(call == 1 ? 120 : 121);
        return call == 1 ? 1 : 3;
    })});
    scheduler->start();
    ASSERT_TRUE(parking.waitParked());
    EXPECT_THAT(notesContaining("one batch took"), ElementsAre("slow: one batch took 2 min (3 finished)"));
}

TEST_F(SchedulerLoop, AThrowingWorkerCountsAsEmptyIsLoggedAndTheCycleGoesOn) {
    Parking parking;
    auto scheduler = makeScheduler({
        worker("broken", [](int, std::stop_token, int) -> int { throw std::runtime_error("disk on fire"); }),
        worker("odd", [](int, std::stop_token, int) -> int { throw 42; }),
        worker("fine",
               [&](int, std::stop_token stop, int call) {
                   if (call == 2) parking.park(stop);
                   return 1;
               }),
    });
    scheduler->start();
    ASSERT_TRUE(parking.waitParked());
    // Both broken workers rest 20 s, so the second cycle goes straight to "fine".
    EXPECT_THAT(journal.entries(), ElementsAre("broken", "odd", "fine", "fine"));
    EXPECT_THAT(notesContaining("batch failed"),
                ElementsAre("broken: batch failed: disk on fire", "odd: batch failed: unknown error"));
    // No status for the failed batches themselves.
    EXPECT_THAT(journal.statuses(), ElementsAre(SchedulerStatus::working("fine", 1)));
}

TEST_F(SchedulerLoop, AFailedLongBatchIsNotedWithNothingFinished) {
    Parking parking;
    auto scheduler = makeScheduler({worker("hashes", [&](int, std::stop_token stop, int call) -> int {
        if (call == 2) parking.park(stop);
        // 7300 s is logged as 2.0 h. Note the order in the log: the failure comes first, then the
        // duration note with 0 finished, then idle. parkAt(1) halts on the first idle sleep,
        // before call 2 can park.
        clock->advance(7300);
        throw std::runtime_error("database is locked");
    })});
    auto& parked = clock->parkAt(1);
    scheduler->start();
    ASSERT_TRUE(parked.waitParked());
    EXPECT_THAT(log.lines(), ElementsAre("hashes: batch failed: database is locked",
                                         "hashes: one batch took 2.0 h (0 finished)", "background work: idle"));
    EXPECT_THAT(journal.statuses(), ElementsAre(SchedulerStatus::idle()));
}

TEST_F(SchedulerLoop, LowBatteryPausesEveryFifteenSeconds) {
    // No adapter and 29% discharging puts the battery under 30%. The loop then asks no worker and
    // rechecks every 15 s.
    sysfs.adapter(false);
    sysfs.battery(29, "Discharging");
    auto& parked = clock->parkAt(3);
    auto scheduler = makeScheduler({worker("a", empty)});
    scheduler->start();
    ASSERT_TRUE(parked.waitParked());
    EXPECT_THAT(clock->sleeps(), ElementsAre(15, 15, 15));
    const auto paused = SchedulerStatus::paused("Battery below 30%");
    EXPECT_THAT(journal.statuses(), ElementsAre(paused, paused, paused));
    EXPECT_THAT(journal.entries(), IsEmpty());
    // The paused status is reported each time, but the log line appears once.
    EXPECT_THAT(log.lines(), ElementsAre("background work: paused (Battery below 30%)"));
}

TEST_F(SchedulerLoop, APauseArisingDuringABatchWaitsForTheNextCycle) {
    auto& parked = clock->parkAt(2);
    std::unique_ptr<Scheduler> scheduler;
    // Declared before it is assigned, so the batch's by-reference capture reaches the scheduler
    // once makeScheduler returns.
    scheduler = makeScheduler({worker("a", [&](int, std::stop_token, int) {
        auto settings = scheduler->settings();
        settings.userPaused = true;
        scheduler->setSettings(settings);
        return 2;  // the batch still finishes its files
    })});
    scheduler->start();
    ASSERT_TRUE(parked.waitParked());
    EXPECT_THAT(journal.entries(), ElementsAre("a"));
    // The pause set during the batch does not cut it short. The working status still counts its 2
    // files, and the pause shows only from the next cycle.
    EXPECT_THAT(journal.statuses(), ElementsAre(SchedulerStatus::working("a", 2), SchedulerStatus::paused("Paused"),
                                                SchedulerStatus::paused("Paused")));
}

// A batch that a job query gave files says so at once: the status before it (idle, or
// none yet at a start) must not stand while it reads, however long that takes. A batch
// given nothing says nothing.
TEST_F(SchedulerLoop, ABatchGivenFilesSaysItWorksBeforeItReturns) {
    using namespace std::chrono_literals;
    addFile(addDrive("Disk", true, dir.path().string()), "scan.png");
    Parking parking;
    std::binary_semaphore said{0};
    auto scheduler = makeScheduler({
        worker("ocr",
               [&](int limit, std::stop_token stop, int call) {
                   if (call > 1) {
                       parking.park(stop);
                       return 0;
                   }
                   const auto jobs = catalog->jobs("f.pass_ocr = 0", true, limit);
                   // Blocks this batch until the hook below sees working("ocr", 0). The wait is
                   // bounded to 60 s, so a status that never comes fails the test instead of
                   // hanging it.
                   EXPECT_TRUE(said.try_acquire_for(60s)) << "no status while the batch read";
                   return int(jobs.size());
               }),
        worker("text", [&](int limit, std::stop_token, int) { return int(catalog->jobs("f.pass_ocr = 1", true, limit).size()); }),
    });
    scheduler->setOnStatus([&](const SchedulerStatus& status) {
        journal.add(status);
        // This hook replaces the journal-only one, so it keeps recording as well.
        if (status == SchedulerStatus::working("ocr", 0)) said.release();
    });
    scheduler->start();
    ASSERT_TRUE(parking.waitParked());
    EXPECT_THAT(journal.entries(), ElementsAre("ocr", "text", "ocr"));
    // Text's query finds nothing, so it adds no status; the only statuses are ocr's early working
    // report and its final count.
    EXPECT_THAT(journal.statuses(), ElementsAre(SchedulerStatus::working("ocr", 0), SchedulerStatus::working("ocr", 1)));
}

// A batch left reading (past the loop's patience) still works on its files: a cycle in
// which nothing else was done says so instead of idle, until that batch has returned.
TEST_F(SchedulerLoop, ACycleWhileALeftBatchStillReadsIsNotIdle) {
    using namespace std::chrono_literals;
    // Patience is kept short, so the loop leaves the gated ocr batch reading within the first
    // cycle and goes on to text.
    const BatchPatience patience{0.3};
    addFile(addDrive("Disk", true, dir.path().string()), "scan.png");
    Gate reading;
    auto scheduler = makeScheduler({
        worker("ocr",
               [&](int limit, std::stop_token, int call) {
                   if (call > 1) return 0;
                   const auto jobs = catalog->jobs("f.pass_ocr = 0", true, limit);
                   reading.pass();
                   return int(jobs.size());
               }),
        worker("text", empty),
    });
    // What the loop said last before each idle sleep: the end of its cycle.
    std::vector<SchedulerStatus> cycleEnds;
    // The first sleep ends the first cycle while ocr still reads. Opening the gate and waiting on
    // all batches then makes the second cycle see that batch returned.
    clock->onSleep = [&](std::size_t count) {
        cycleEnds.push_back(journal.statuses().back());
        if (count != 1) return;
        reading.open();
        EXPECT_TRUE(Scheduler::waitForBatches(60s));
    };
    auto& parked = clock->parkAt(2);
    scheduler->start();
    ASSERT_TRUE(parked.waitParked());
    // Opens the gate again, so no batch thread stays blocked once the test ends.
    reading.open();
    EXPECT_THAT(cycleEnds, ElementsAre(SchedulerStatus::working("ocr", 0), SchedulerStatus::idle()));
    EXPECT_THAT(notesContaining("background work: "), ElementsAre("background work: working", "background work: idle"));
}

// A batch runs on a thread of its own, so that the loop need not wait on a read that
// never returns; both that thread and the loop's are of low priority.
TEST_F(SchedulerLoop, BatchesAndStatusReportsRunOnLowPriorityThreads) {
    Parking parking;
    // On Linux, getpriority with a thread id reads that thread's own niceness.
    const auto niceness = [] { return ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid))); };
    int batchNice = 0;
    // The status thread writes these while the test thread reads them, hence the atomic and the
    // mutex around the thread id.
    std::atomic<int> statusNice{0};
    std::thread::id batchThread;
    std::thread::id statusThread;
    std::mutex lock;
    auto scheduler = makeScheduler({worker("a", [&](int, std::stop_token stop, int call) {
        if (call == 2) parking.park(stop);
        batchNice = niceness();
        batchThread = std::this_thread::get_id();
        return 1;
    })});
    scheduler->setOnStatus([&](const SchedulerStatus&) {
        std::lock_guard held(lock);
        statusThread = std::this_thread::get_id();
        statusNice = niceness();
    });
    scheduler->start();
    ASSERT_TRUE(parking.waitParked());
    // At least 10 on both threads, and neither is the test's thread, shows the batch and the
    // status report each left the caller's priority behind.
    EXPECT_GE(batchNice, 10);
    EXPECT_GE(statusNice.load(), 10);
    EXPECT_NE(batchThread, std::this_thread::get_id());
    std::lock_guard held(lock);
    EXPECT_NE(statusThread, std::this_thread::get_id());
}

} // namespace
} // namespace pebblenook::test
