#pragma once

#include "PebblenookCore/Catalog/Date.hpp"

#include <memory>
#include <stop_token>

namespace pebblenook {

// The time source of time stamps and timers. Tests hand in a manual clock so
// that nothing has to wait for real time to pass.
class Clock {
public:
    virtual ~Clock() = default;

    virtual Date now() const = 0;
    // Blocks until the clock reaches `deadline`; false when `stop` was requested first.
    virtual bool sleepUntil(Date deadline, std::stop_token stop) = 0;

    // The system's real-time clock, shared by the process.
    static std::shared_ptr<Clock> system();
};

} // namespace pebblenook
