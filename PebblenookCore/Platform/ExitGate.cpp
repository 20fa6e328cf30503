#include "PebblenookCore/Platform/ExitGate.hpp"

#include <condition_variable>
#include <mutex>

#include <pthread.h>

namespace pebblenook::platform {

namespace {

// Never destroyed: passes may begin and end while the process exits.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    int threadsInside = 0;  // guarded by lock
    bool closed = false;    // guarded by lock
};

Gate*& current() {
    static Gate* gate = new Gate;
    return gate;
}

Gate& gate() { return *current(); }

// The passes this thread holds.
thread_local int held = 0;

// The thread that exits destroys its own thread-local objects before any static one, so
// this one's end, on the main thread, comes before every library's.
struct Closer {
    Closer() noexcept {}
    ~Closer() {
        auto& all = gate();
        std::unique_lock guard(all.lock);
        all.closed = true;
        const int own = held > 0 ? 1 : 0;
        all.changed.wait(guard, [&] { return all.threadsInside == own; });
    }
};

thread_local Closer closer;

// A child forked while other threads hold passes has only the thread that forked: it
// takes a gate of its own, or its exit would wait for threads it does not have.
Gate* leftInChild = nullptr;

void lockForFork() { gate().lock.lock(); }
void unlockInParent() { gate().lock.unlock(); }
void renewInChild() {
    auto* fresh = new Gate;
    fresh->closed = gate().closed;
    fresh->threadsInside = held > 0 ? 1 : 0;
    leftInChild = current();
    current() = fresh;
}

// Made on the main thread as the program starts.
[[maybe_unused]] Closer* const mainCloser = [] {
    ::pthread_atfork(lockForFork, unlockInParent, renewInChild);
    return &closer;
}();

} // namespace

ExitGate::Pass::Pass() {
    if (held++ > 0) return;
    auto& all = gate();
    std::unique_lock guard(all.lock);
    all.changed.wait(guard, [&] { return !all.closed; });
    ++all.threadsInside;
}

ExitGate::Pass::~Pass() {
    if (--held > 0) return;
    auto& all = gate();
    {
        std::lock_guard guard(all.lock);
        --all.threadsInside;
    }
    all.changed.notify_all();
}

} // namespace pebblenook::platform
