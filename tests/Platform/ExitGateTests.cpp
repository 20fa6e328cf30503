#include "PebblenookCore/Platform/ExitGate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <latch>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace pebblenook::test {
namespace {

using platform::ExitGate;
using namespace std::chrono_literals;

// Each case exits a child process, whose exit handlers stand for the static
// objects a library destroys; a child that hangs ends itself after a minute.
class ExitGateTest : public ::testing::Test {
protected:
    ExitGateTest() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

std::atomic<bool> passEnded{false};
std::atomic<bool> exiting{false};
std::atomic<bool> passBegan{false};

TEST_F(ExitGateTest, TheMainThreadsExitWaitsForThePassesInProgress) {
    EXPECT_EXIT(
        {
            ::alarm(60);
            std::atexit([] { ::_exit(passEnded ? 0 : 3); });
            std::latch inside(1);
            std::thread([&inside] {
                {
                    const ExitGate::Pass pass;
                    inside.count_down();
                    std::this_thread::sleep_for(200ms);
                    // Once the exit has begun, a thread inside may still take more.
                    const ExitGate::Pass more;
                    passEnded = true;
                }
                std::latch(1).wait();
            }).detach();
            inside.wait();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ExitGateTest, APassAskedForDuringTheExitNeverBegins) {
    EXPECT_EXIT(
        {
            ::alarm(60);
            std::atexit([] {
                exiting = true;
                std::this_thread::sleep_for(200ms);
                ::_exit(passBegan ? 3 : 0);
            });
            std::thread([] {
                while (!exiting) std::this_thread::sleep_for(1ms);
                const ExitGate::Pass pass;
                passBegan = true;
            }).detach();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ExitGateTest, AThreadThatHoldsAPassExitsWithoutWaitingForItself) {
    EXPECT_EXIT(
        {
            ::alarm(60);
            const ExitGate::Pass pass;
            { const ExitGate::Pass inner; }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ExitGateTest, AChildForkedWhileAnotherThreadHoldsAPassExitsWithoutWaitingForIt) {
    std::latch inside(1);
    std::latch release(1);
    std::thread holder([&] {
        const ExitGate::Pass pass;
        inside.count_down();
        release.wait();
    });
    inside.wait();
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(60);
        // Runs first after the thread-local objects: the test program's own exit is left out.
        std::atexit([] { ::_exit(0); });
        std::exit(1);
    }
    release.count_down();
    holder.join();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

} // namespace
} // namespace pebblenook::test
