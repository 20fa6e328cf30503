#include "PebblenookCore/Work/Throttle.hpp"

namespace pebblenook {

bool Throttle::due(std::string_view key, double every) {
    const auto now = clock_->steadyNow();
    std::lock_guard guard(lock_);
    const auto last = last_.find(key);
    if (last != last_.end() && std::chrono::duration<double>(now - last->second).count() < every) return false;
    if (last != last_.end()) {
        last->second = now;
    } else {
        last_.emplace(std::string(key), now);
    }
    return true;
}

} // namespace pebblenook
