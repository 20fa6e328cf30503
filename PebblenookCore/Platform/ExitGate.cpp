#include "PebblenookCore/Platform/ExitGate.hpp"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <unistd.h>

namespace pebblenook::platform {

namespace {

struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    int threadsInside = 0;  // guarded by lock
    bool closed = false;    // guarded by lock
};

// Never destroyed: passes may begin and end while the process exits. A forked child makes
// it again in place, where only async-signal-safe calls may run: nothing is allocated.
union GateStorage {
    constexpr GateStorage() noexcept : none() {}
    ~GateStorage() {}
    char none;
    Gate gate;
};

constinit GateStorage storage;

Gate& gate() {
    [[maybe_unused]] static Gate* const made = std::construct_at(&storage.gate);
    return storage.gate;
}

constinit std::atomic<ExitGate::Note> abandonedNote{nullptr};

// The passes this thread holds.
thread_local int held = 0;

// Ends the process, running nothing more of the exit: the static objects a pass may still
// use are never destroyed. The log's line is waited for a moment at most.
[[noreturn]] void abandonExit() {
    if (const auto note = abandonedNote.load()) {
        static std::binary_semaphore written(0);
        try {
            std::thread([note] {
                note("exit: a model load or run still under way after " + std::to_string(ExitGate::longestWait.count()) +
                     " s; the process ends without waiting for it");
                written.release();
            }).detach();
            (void)written.try_acquire_for(ExitGate::longestNote);
        } catch (const std::system_error&) {
            // No thread for the line: the process ends without it.
        }
    }
    ::_exit(ExitGate::abandonedStatus);
}

// The thread that exits destroys its own thread-local objects before any static one, so
// this one's end, on the main thread, comes before every library's.
struct Closer {
    Closer() noexcept {}
    ~Closer() {
        auto& all = gate();
        std::unique_lock guard(all.lock);
        all.closed = true;
        const int own = held > 0 ? 1 : 0;
        if (all.changed.wait_for(guard, ExitGate::longestWait, [&] { return all.threadsInside == own; })) return;
        guard.unlock();
        abandonExit();
    }
};

thread_local Closer closer;

void lockForFork() { gate().lock.lock(); }
void unlockInParent() { gate().lock.unlock(); }
// A child forked while other threads hold passes has only the thread that forked: it
// takes a gate of its own, or its exit would wait for threads it does not have. The old
// one is neither unlocked nor destroyed: this thread holds its lock (lockForFork), and its
// condition may list waiters the child does not have.
void renewInChild() {
    const bool closed = storage.gate.closed;
    Gate& fresh = *std::construct_at(&storage.gate);
    fresh.closed = closed;
    fresh.threadsInside = held > 0 ? 1 : 0;
}

// Made on the main thread as the program starts.
[[maybe_unused]] Closer* const mainCloser = [] {
    gate();
    ::pthread_atfork(lockForFork, unlockInParent, renewInChild);
    return &closer;
}();

} // namespace

void ExitGate::noteAbandonedExitWith(Note note) noexcept { abandonedNote.store(note); }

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
