#include "PebblenookCore/Platform/ProcessorClock.hpp"

#include <pthread.h>

namespace pebblenook::platform {

ProcessorClock ProcessorClock::thisThread() {
    clockid_t clock{};
    if (::pthread_getcpuclockid(::pthread_self(), &clock) != 0) return ProcessorClock(std::nullopt);
    return ProcessorClock(clock);
}

ProcessorClock ProcessorClock::process(int id) {
    clockid_t clock{};
    if (id <= 0 || ::clock_getcpuclockid(id, &clock) != 0) return ProcessorClock(std::nullopt);
    return ProcessorClock(clock);
}

std::optional<std::chrono::nanoseconds> ProcessorClock::used() const {
    timespec used{};
    if (!clock_ || ::clock_gettime(*clock_, &used) != 0) return std::nullopt;
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

} // namespace pebblenook::platform
