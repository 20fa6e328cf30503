#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Platform/ExitGate.hpp"
#include "Support/RerunCurrentTest.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PEBBLENOOK_ALLOCATION_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PEBBLENOOK_ALLOCATION_HOOKS 1
#endif
#endif
#ifdef PEBBLENOOK_ALLOCATION_HOOKS
// The sanitizers' own (GCC installs no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*allocated)(const volatile void*, std::size_t),
                                                         void (*freed)(const volatile void*));
#endif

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

// Another thread holds a pass while this lives.
class PassHeldElsewhere {
public:
    PassHeldElsewhere() { inside_.wait(); }
    ~PassHeldElsewhere() {
        release_.count_down();
        holder_.join();
    }
    PassHeldElsewhere(const PassHeldElsewhere&) = delete;
    PassHeldElsewhere& operator=(const PassHeldElsewhere&) = delete;

private:
    std::latch inside_{1};
    std::latch release_{1};
    std::thread holder_{[this] {
        const ExitGate::Pass pass;
        inside_.count_down();
        release_.wait();
    }};
};

TEST_F(ExitGateTest, AChildForkedWhileAnotherThreadHoldsAPassExitsWithoutWaitingForIt) {
    pid_t child = 0;
    {
        const PassHeldElsewhere held;
        child = ::fork();
        if (child == 0) {
            ::alarm(60);
            // Runs first after the thread-local objects: the test program's own exit is left out.
            std::atexit([] { ::_exit(0); });
            std::exit(1);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

constexpr const char* abandonedChildVariable = "PEBBLENOOK_TEST_EXIT_GATE_FOLDER";
constexpr const char* abandonedWaitVariable = "PEBBLENOOK_TEST_EXIT_GATE_WAIT";

// What the child waits for as it quits, while a thread holds a pass across a read that
// never returns (a FIFO nobody writes, as a network home whose server went away).
enum class QuitWait {
    gate,                // the main thread exits: the gate's own wait
    threadAfterBegin,    // the exit has begun, then a join that never returns (as a Qt pool's end)
};

// A child that quits so: it ends within the bound, with a line in its log.
TEST_F(ExitGateTest, AQuitThatWaitsPastTheBoundForAPassEndsTheProcessWithALogLine) {
    if (const char* folder = std::getenv(abandonedChildVariable)) {
        const auto wait = QuitWait(std::atoi(std::getenv(abandonedWaitVariable)));
        Diagnostics::shared().attach(folder, "exit gate test");
        const std::filesystem::path fifo = std::filesystem::path(folder) / "never-written";
        std::latch inside(1);
        std::thread holder([&inside, fifo] {
            const ExitGate::Pass pass;
            inside.count_down();
            // Opening a FIFO for reading waits for a writer, and none comes.
            std::ifstream never(fifo);
            never.get();
        });
        inside.wait();
        if (wait == QuitWait::threadAfterBegin) {
            ExitGate::beginExit();
            holder.join();
        }
        holder.detach();
        std::exit(0);
    }
    for (const auto wait : {QuitWait::gate, QuitWait::threadAfterBegin}) {
        SCOPED_TRACE("wait " + std::to_string(int(wait)));
        test::TempDirectory folder("pebblenook-exit-gate");
        ASSERT_EQ(::mkfifo((folder / "never-written").c_str(), 0600), 0);
        const pid_t child = rerunCurrentTest({std::string(abandonedChildVariable) + "=" + folder.path().string(),
                                   std::string(abandonedWaitVariable) + "=" + std::to_string(int(wait))},
                                  folder / "output.txt");
        ASSERT_GT(child, 0);
        // Far beyond the bound, for a loaded machine; a child still waiting then is killed.
        const auto status = awaitChildEnd(child, ExitGate::longestWait + ExitGate::longestNote + std::chrono::seconds(60));
        ASSERT_TRUE(status.has_value()) << "the quit still waited; killed. " << fileText(folder / "output.txt");
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == ExitGate::abandonedStatus)
            << "status " << *status << ": " << fileText(folder / "output.txt");
        const std::string log = fileText(folder / std::string(Diagnostics::logName));
        EXPECT_NE(log.find("exit: work still under way 5 s after quitting; the process ends without waiting for it"),
                  std::string::npos)
            << log;
    }
}

#ifdef PEBBLENOOK_ALLOCATION_HOOKS
// Allocations of the thread that forks, counted from the fork's first handler to its last.
thread_local bool countingAllocations = false;
thread_local int allocationsInFork = 0;

void countAllocation(const volatile void*, std::size_t) {
    if (countingAllocations) ++allocationsInFork;
}
void ignoreFree(const volatile void*) {}
#endif

// Between fork and exec only async-signal-safe calls may run (see ChildProcess's
// forkLimited): the child's gate is made without allocating.
TEST_F(ExitGateTest, AForkedChildsGateIsMadeWithoutAllocating) {
#ifndef PEBBLENOOK_ALLOCATION_HOOKS
    GTEST_SKIP() << "counts allocations with a sanitizer's hooks";
#else
    [[maybe_unused]] static const bool counting = [] {
        __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreFree);
        // Registered after the gate's own handlers: this prepare handler runs before
        // theirs, and this child handler after theirs.
        const auto begin = [] {
            allocationsInFork = 0;
            countingAllocations = true;
        };
        const auto end = [] { countingAllocations = false; };
        ::pthread_atfork(begin, end, end);
        return true;
    }();
    pid_t child = 0;
    {
        const PassHeldElsewhere held;
        child = ::fork();
        if (child == 0) ::_exit(std::min(allocationsInFork, 100));
    }
    const auto status = awaitChildEnd(child, std::chrono::seconds(60));
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0) << "allocations in the fork's handlers";
#endif
}

} // namespace
} // namespace pebblenook::test
