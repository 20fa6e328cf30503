#include "PebblenookCore/Platform/ExitGate.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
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
    int threadsInside = 0;    // guarded by lock
    bool closed = false;      // guarded by lock
    bool passed = false;      // the exit went on past the gate; guarded by lock
    bool abandoning = false;  // the process is being ended; guarded by lock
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

using Clock = std::chrono::steady_clock;
// When beginExit() was called, since the clock's epoch; zero before.
constinit std::atomic<Clock::rep> exitBegun{0};
// What bounded waits add to the bound: the whole of each one in progress, what each
// ended one spent after the exit began.
constinit std::atomic<Clock::rep> granted{0};

// longestWait, or what setLongestWait gave.
constinit std::atomic<std::chrono::seconds::rep> exitWait{ExitGate::longestWait.count()};

Clock::duration exitBound() {
    return std::chrono::seconds(exitWait.load()) + Clock::duration(granted.load());
}

// `unbegunFrom` counts when beginExit() was not called.
Clock::time_point exitDeadline(Clock::time_point unbegunFrom) {
    const auto begun = exitBegun.load();
    return (begun != 0 ? Clock::time_point(Clock::duration(begun)) : unbegunFrom) + exitBound();
}

// The passes this thread holds.
thread_local int held = 0;

// Ends the process, running nothing more of the exit: the static objects a pass may still
// use are never destroyed. The log's line is waited for a moment at most.
[[noreturn]] void abandonExit() {
    if (const auto note = abandonedNote.load()) {
        static std::binary_semaphore written(0);
        try {
            std::thread([note] {
                note("exit: work still under way " +
                     std::to_string(std::chrono::round<std::chrono::seconds>(exitBound()).count()) +
                     " s after quitting; the process ends without waiting for it");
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
        const auto inside = [&] { return all.threadsInside == own; };
        const auto from = Clock::now();
        bool done = all.changed.wait_until(guard, exitDeadline(from), inside);
        // A bounded wait of another thread may have moved the deadline on meanwhile.
        while (!done && Clock::now() < exitDeadline(from)) {
            done = all.changed.wait_until(guard, exitDeadline(from), inside);
        }
        if (all.abandoning) {
            // beginExit's watchdog ends the process.
            guard.unlock();
            for (;;) ::pause();
        }
        if (done) {
            all.passed = true;
            return;
        }
        all.abandoning = true;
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

void ExitGate::setLongestWait(std::chrono::seconds longest) noexcept {
    exitWait.store(std::max(longest, std::chrono::seconds::zero()).count());
}

void ExitGate::beginExit() noexcept {
    Clock::rep unset = 0;
    if (!exitBegun.compare_exchange_strong(unset, Clock::now().time_since_epoch().count())) return;
    try {
        std::thread([] {
            // Bounded waits move the deadline on while this sleeps. The exit has begun: the
            // deadline needs no other start.
            for (auto deadline = exitDeadline({}); Clock::now() < deadline; deadline = exitDeadline({})) {
                std::this_thread::sleep_until(deadline);
            }
            auto& all = gate();
            {
                std::lock_guard guard(all.lock);
                // Past the gate, the process ends in its own time: the log may be gone already.
                if (all.passed || all.abandoning) return;
                all.abandoning = true;
            }
            abandonExit();
        }).detach();
    } catch (const std::system_error&) {
        // No watchdog: the gate's own wait is still bounded.
    }
}

ExitGate::BoundedWait::BoundedWait(std::chrono::milliseconds longest) noexcept
    : began_(Clock::now()), longest_(std::max(longest, std::chrono::milliseconds::zero())) {
    granted.fetch_add(longest_.count());
}

ExitGate::BoundedWait::~BoundedWait() {
    const auto now = Clock::now();
    const auto begun = exitBegun.load();
    // Before the exit began its bound was not running: that time is given back.
    const auto from = begun != 0 ? std::max(began_, Clock::time_point(Clock::duration(begun))) : now;
    const auto spent = std::clamp(now - from, Clock::duration::zero(), longest_);
    granted.fetch_sub((longest_ - spent).count());
}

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
