#pragma once

#include <chrono>
#include <optional>

#include <time.h>

namespace pebblenook::platform {

// The processor time a thread of this process, or another process, has used so far:
// what work is measured in however busy the machine is.
class ProcessorClock {
public:
    // The calling thread's; any thread of the process may read it while this one lives.
    static ProcessorClock thisThread();
    // Process `id`'s, all its threads.
    static ProcessorClock process(int id);

    // None when it cannot be read: the thread or process has ended.
    std::optional<std::chrono::nanoseconds> used() const;

private:
    explicit ProcessorClock(std::optional<clockid_t> clock) : clock_(clock) {}

    std::optional<clockid_t> clock_;
};

} // namespace pebblenook::platform
