/*
 * Tests DecodeBudget, which hands out leases of pixel room from a fixed total, and its use by
 * VideoFile and VideoFrames through the shared budget. tryTake answers at once, while take waits
 * until room is given back or a stop callback returns true. A lease gives its room back when it is
 * destroyed or replaced. Other threads are made with std::async so the per-thread rule shows: a
 * thread that already holds room is not refused. The DecodeRoom fixture makes a 4K clip and turns
 * off stall detection on the shared budget for each test.
 */
#include "PebblenookCore/Platform/DecodeBudget.hpp"
#include "PebblenookCore/Platform/VideoFile.hpp"
#include "PebblenookCore/Platform/VideoFrames.hpp"

#include "Support/MediaFixtures.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

namespace pebblenook::test {
namespace {

using platform::DecodeBudget;
using namespace std::chrono_literals;

// A stall time long enough that no lease is ever treated as stalled during a test.
constexpr auto never = std::chrono::hours(24);

TEST(DecodeBudget, DecodersShareTheRoomAndOneLargerThanAllOfItRunsAlone) {
    DecodeBudget budget(100, never);
    auto first = budget.tryTake(60);
    ASSERT_TRUE(first);
    const auto elsewhere = [&](std::int64_t pixels) {
        // .get() waits for the other thread, so the take really happens on a thread other than the
        // one holding first.
        return std::async(std::launch::async, [&budget, pixels] { return budget.tryTake(pixels); }).get();
    };
    // 60 + 60 = 120 is more than the room of 100, so the other thread is refused.
    EXPECT_FALSE(elsewhere(60)) << "past the room";
    auto second = elsewhere(40);
    EXPECT_TRUE(second) << "exactly the room";
    EXPECT_EQ(budget.pixelsInUse(), 100);
    first.reset();
    second.reset();
    EXPECT_EQ(budget.pixelsInUse(), 0);

    // 500 is more than the whole room of 100, yet it is granted because nothing else holds room.
    auto huge = budget.tryTake(500);
    ASSERT_TRUE(huge) << "nothing else decodes";
    // While the oversized lease is held, another thread is refused even 1 pixel.
    EXPECT_FALSE(std::async(std::launch::async, [&] { return budget.tryTake(1).has_value(); }).get());
    // The thread that holds the lease still gets room; the temporary lease is released at the end
    // of the statement.
    EXPECT_TRUE(budget.tryTake(1)) << "the thread that holds it";
    // A lease moved keeps its room; the one moved from gives none back.
    DecodeBudget::Lease moved = std::move(*huge);
    // Resetting the optional that was moved from must not give back the 500.
    huge.reset();
    EXPECT_EQ(budget.pixelsInUse(), 500);
    // Assigning an empty Lease releases the 500 that the moved lease held.
    moved = DecodeBudget::Lease();
    EXPECT_EQ(budget.pixelsInUse(), 0);
}

TEST(DecodeBudget, AWaitingDecoderStartsWhenRoomIsGivenBackOrEndsOnAStop) {
    DecodeBudget budget(100, never);
    auto held = budget.tryTake(80);
    ASSERT_TRUE(held);
    auto waiting = std::async(std::launch::async, [&] { return budget.take(50).has_value(); });
    // 80 + 50 = 130 is over 100, so take blocks. No answer after 300 ms shows it waits instead of
    // failing.
    EXPECT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
    held.reset();
    EXPECT_TRUE(waiting.get());

    held = budget.tryTake(80);
    std::atomic<bool> stop{false};
    // take keeps checking the stop callback while it waits, and gives up with no lease once the
    // callback returns true.
    auto stopped = std::async(std::launch::async, [&] { return budget.take(50, [&] { return stop.load(); }).has_value(); });
    stop = true;
    EXPECT_FALSE(stopped.get());
    EXPECT_EQ(budget.pixelsInUse(), 80) << "a stopped wait holds nothing";
}

// A decoder whose read never returns holds up only its own file.
TEST(DecodeBudget, ADecoderThatStalledStopsCounting) {
    // With a 200 ms stall time, a lease not touched for that long stops counting against the room.
    DecodeBudget budget(100, 200ms);
    auto stalled = budget.tryTake(80);
    ASSERT_TRUE(stalled);
    auto next = std::async(std::launch::async, [&] { return budget.take(50); });
    // The second take can only succeed because the first lease is treated as stalled; the 60 s
    // bound only keeps a broken build from hanging.
    ASSERT_EQ(next.wait_for(60s), std::future_status::ready);
    auto lease = next.get();
    ASSERT_TRUE(lease);
    // touch marks the lease as active again, so at least its own 50 pixels count as in use.
    lease->touch();
    EXPECT_GE(budget.pixelsInUse(), 50);
}

// Real clips: a 4K one fills the room with the HD ones beside it. Their decoders never
// stall here: a 4K frame on a loaded machine may take longer than the shared budget's stall.
class DecodeRoom : public ::testing::Test {
protected:
    struct NeverStall {
        // Sets the shared budget's stall for the fixture's lifetime. As the first member, it is
        // built before the clip and restored after everything else.
        NeverStall() { DecodeBudget::shared().setStall(never); }
        ~NeverStall() { DecodeBudget::shared().setStall(DecodeBudget::defaultStall); }
        NeverStall(const NeverStall&) = delete;
        NeverStall& operator=(const NeverStall&) = delete;
    } neverStall;
    TempDirectory dir{"pebblenook-decode-room"};
    std::filesystem::path uhd = dir / "uhd.mp4";

    void SetUp() override {
        // A 3840x2160 clip, so one open decoder holds 3840 × 2160 = 8294400 pixels.
        makeClip(uhd, "3840x2160", "25", 10, {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
    }
};

TEST_F(DecodeRoom, AnOpenVideoHoldsRoomUntilItEnds) {
    auto& budget = DecodeBudget::shared();
    // The shared budget may already hold room taken elsewhere, so the checks compare against this
    // starting value.
    const auto before = budget.pixelsInUse();
    {
        platform::VideoFile video(uhd);
        ASSERT_TRUE(video.frame(0.2, 0.2, 64));
        EXPECT_EQ(budget.pixelsInUse() - before, 3840 * 2160);
        platform::VideoFrames frames(uhd);
        ASSERT_TRUE(frames.frame(0.2, 0.1, 64));
        // The second decoder opens on the same thread as the first and is not held back by it.
        EXPECT_EQ(budget.pixelsInUse() - before, 2 * 3840 * 2160) << "a thread never waits for its own decoder";
    }
    // Both decoders leave scope and give back all their room.
    EXPECT_EQ(budget.pixelsInUse(), before);
}

TEST_F(DecodeRoom, ASecondLargeVideoWaitsForTheFirstAndAStoppedScanWaitsNoLonger) {
    auto first = std::make_unique<platform::VideoFile>(uhd);
    auto second = std::async(std::launch::async, [&] {
        platform::VideoFile video(uhd);
        return video.frame(0.2, 0.2, 64).has_value();
    });
    // A second 4K file opened on another thread waits while the first holds its room.
    EXPECT_EQ(second.wait_for(500ms), std::future_status::timeout);

    std::atomic<bool> stop{false};
    // The VideoFrames constructor waits for room with a stop callback. Once stop is set, it throws
    // runtime_error instead of waiting on.
    auto scan = std::async(std::launch::async, [&] { platform::VideoFrames frames(uhd, [&] { return stop.load(); }); });
    stop = true;
    EXPECT_THROW(scan.get(), std::runtime_error);

    // Destroying the first file gives its room back, so the waiting thread can decode.
    first.reset();
    ASSERT_EQ(second.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(second.get());
}

} // namespace
} // namespace pebblenook::test
