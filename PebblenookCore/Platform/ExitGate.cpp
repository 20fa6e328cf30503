#include "PebblenookCore/Platform/ExitGate.hpp"

#include <condition_variable>
#include <mutex>

namespace pebblenook::platform {

namespace {

// Never destroyed: passes may begin and end while the process exits.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    int threadsInside = 0;  // guarded by lock
    bool closed = false;    // guarded by lock
};

Gate& gate() {
    static auto* const shared = new Gate;
    return *shared;
}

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

// Made on the main thread as the program starts.
[[maybe_unused]] Closer* const mainCloser = &closer;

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
