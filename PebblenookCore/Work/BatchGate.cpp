/*
 * Lets one holder in at a time: enter waits for busy_ to clear unless stop is requested; leave
 * clears it and wakes every waiter.
 */
#include "PebblenookCore/Work/BatchGate.hpp"

namespace pebblenook {

bool BatchGate::enter(std::stop_token stop) {
    std::unique_lock held(lock_);
    if (!changed_.wait(held, stop, [this] { return !busy_; })) return false;
    if (stop.stop_requested()) return false;
    busy_ = true;
    return true;
}

void BatchGate::leave() {
    {
        std::lock_guard held(lock_);
        busy_ = false;
    }
    changed_.notify_all();
}

} // namespace pebblenook
