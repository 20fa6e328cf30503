#include "PebblenookCore/Work/BatchGate.hpp"
#include "PebblenookCore/Work/Chunked.hpp"
#include "PebblenookCore/Work/Scheduler.hpp"
#include "PebblenookCore/Work/SchedulerStatus.hpp"

#include "Work/FakeWork.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace pebblenook::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

Date at(double seconds) { return dateFromSeconds(1'800'000'000 + seconds); }

TEST(FairOrder, NeverProductiveFirstThenEarliestWithTiesInListOrder) {
    const std::vector<std::string> names = {"sizes", "thumbnails", "meta", "hashes", "text"};
    struct Case {
        Scheduler::LastRan lastRan;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{}, names},
        {{{"thumbnails", at(5)}}, {"sizes", "meta", "hashes", "text", "thumbnails"}},
        {{{"thumbnails", at(5)}, {"sizes", at(9)}, {"text", at(1)}}, {"meta", "hashes", "text", "thumbnails", "sizes"}},
        {{{"text", at(3)}, {"meta", at(3)}, {"sizes", at(3)}}, {"thumbnails", "hashes", "sizes", "meta", "text"}},
        {{{"unknown", at(1)}}, names},
    };
    for (const auto& c : cases) EXPECT_EQ(Scheduler::fairOrder(names, c.lastRan), c.expected);
}

TEST(UrgentFirst, MovesUrgentWorkersAheadKeepingBothGroupsInOrder) {
    Journal journal;
    auto make = [&](const char* name, bool urgent) {
        return std::make_shared<FakeWorker>(name, journal, [](int, std::stop_token, int) { return 0; }, urgent);
    };
    auto names = [](const Scheduler::Workers& workers) {
        std::vector<std::string> result;
        for (const auto& worker : workers) result.push_back(worker->name());
        return result;
    };
    const Scheduler::Workers calm = {make("a", false), make("b", false)};
    EXPECT_THAT(names(Scheduler::urgentFirst(calm)), ElementsAre("a", "b"));
    const Scheduler::Workers mixed = {make("a", false), make("b", true), make("c", false), make("d", true)};
    EXPECT_THAT(names(Scheduler::urgentFirst(mixed)), ElementsAre("b", "d", "a", "c"));
    EXPECT_THAT(names(Scheduler::urgentFirst({})), IsEmpty());
}

TEST(SchedulerStatus, EqualWhenSameCaseAndPayload) {
    EXPECT_EQ(SchedulerStatus::working("ocr", 3), SchedulerStatus::working("ocr", 3));
    EXPECT_NE(SchedulerStatus::working("ocr", 3), SchedulerStatus::working("ocr", 4));
    EXPECT_NE(SchedulerStatus::working("ocr", 3), SchedulerStatus::working("tags", 3));
    EXPECT_NE(SchedulerStatus::paused("On battery"), SchedulerStatus::paused("Paused"));
    EXPECT_EQ(SchedulerStatus::idle(), SchedulerStatus::idle());
    EXPECT_NE(SchedulerStatus::idle(), SchedulerStatus::paused(""));
}

TEST(Chunked, CutsIntoFullSlicesButTheLast) {
    const std::vector<int> five = {1, 2, 3, 4, 5};
    const auto slices = chunked(five, 2);
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_THAT(std::vector<int>(slices[0].begin(), slices[0].end()), ElementsAre(1, 2));
    EXPECT_THAT(std::vector<int>(slices[1].begin(), slices[1].end()), ElementsAre(3, 4));
    EXPECT_THAT(std::vector<int>(slices[2].begin(), slices[2].end()), ElementsAre(5));

    const std::vector<int> four = {1, 2, 3, 4};
    const auto whole = chunked(four, 4);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].data(), four.data());  // the array itself, not a copy
    EXPECT_EQ(whole[0].size(), 4u);

    EXPECT_THAT(chunked(std::vector<int>{}, 3), IsEmpty());
    EXPECT_THROW(chunked(four, 0), std::invalid_argument);
}

TEST(BatchGate, ASecondBatchWaitsUntilTheFirstLeavesOrItsLoopIsStopped) {
    BatchGate gate;
    ASSERT_TRUE(gate.enter({}));

    std::stop_source cancelled;
    bool entered = true;
    std::thread waiter([&] { entered = gate.enter(cancelled.get_token()); });
    cancelled.request_stop();
    waiter.join();
    EXPECT_FALSE(entered);  // never got in while the first batch ran

    std::stop_source running;
    std::thread next([&] { entered = gate.enter(running.get_token()); });
    gate.leave();
    next.join();
    EXPECT_TRUE(entered);
    gate.leave();
}

TEST(BatchLimit, SixtyFourForThePicturePassesSixteenForTheOthers) {
    for (const auto* pass : {"thumbnails", "embeddings", "meta"}) EXPECT_EQ(Scheduler::batchLimit(pass), 64) << pass;
    for (const auto* pass : {"sizes", "hashes", "text", "ocr", "tags", "scenes", "speech", "faces"}) {
        EXPECT_EQ(Scheduler::batchLimit(pass), 16) << pass;
    }
}

} // namespace
} // namespace pebblenook::test
