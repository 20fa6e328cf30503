#pragma once

#include <chrono>
#include <ctime>

namespace pebblenook::test {

// The CPU time the process `id` has used so far, all its threads; zero when it cannot be read.
inline std::chrono::nanoseconds processCpuTime(int id) {
    clockid_t clock{};
    timespec used{};
    if (id <= 0 || ::clock_getcpuclockid(id, &clock) != 0 || ::clock_gettime(clock, &used) != 0) return {};
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

} // namespace pebblenook::test
