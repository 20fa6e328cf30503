/*
 * Checks that lowerCurrentThreadToUtility affects only the thread calling it: on a spawned thread
 * it must raise the nice value to at least 10 and lower the I/O priority, a thread started
 * afterwards inherits both, and the test's own thread keeps its values.
 */
#include "PebblenookCore/Platform/ThreadPriority.hpp"

#include <gtest/gtest.h>

#include <linux/ioprio.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace {

struct Priorities {
    int nice = 0;
    long io = 0;
};

Priorities ofThisThread() {
    const auto tid = pid_t(::syscall(SYS_gettid));
    return {::getpriority(PRIO_PROCESS, id_t(tid)), ::syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, tid)};
}

TEST(ThreadPriority, LowersOnlyTheCallingThreadAndItsLaterThreads) {
    const auto before = ofThisThread();
    Priorities lowered;
    Priorities child;
    std::thread([&] {
        EXPECT_TRUE(pebblenook::platform::lowerCurrentThreadToUtility());
        lowered = ofThisThread();
        std::thread([&] { child = ofThisThread(); }).join();
    }).join();

    EXPECT_GE(lowered.nice, 10);
    // An idle I/O class is expected to stay idle; any other class should become best-effort with
    // data 7 or more, its lowest level.
    const bool alreadyIdle = IOPRIO_PRIO_CLASS(before.io) == IOPRIO_CLASS_IDLE;
    EXPECT_EQ(IOPRIO_PRIO_CLASS(lowered.io), alreadyIdle ? IOPRIO_CLASS_IDLE : IOPRIO_CLASS_BE);
    if (!alreadyIdle) {
        EXPECT_GE(IOPRIO_PRIO_DATA(lowered.io), 7);
    }
    EXPECT_EQ(child.nice, lowered.nice);
    EXPECT_EQ(child.io, lowered.io);

    const auto after = ofThisThread();
    EXPECT_EQ(after.nice, before.nice);
    EXPECT_EQ(after.io, before.io);
}

} // namespace
