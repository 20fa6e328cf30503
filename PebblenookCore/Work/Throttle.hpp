#pragma once

#include "PebblenookCore/Catalog/Clock.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace pebblenook {

// Lets a keyed action run at most once per interval. Any thread.
class Throttle {
public:
    explicit Throttle(std::shared_ptr<Clock> clock = Clock::system()) : clock_(std::move(clock)) {}

    // True when the action under `key` may run now (a key never seen always may), and
    // then records now for it; false, changing nothing, within `every` seconds of the last run.
    bool due(std::string_view key, double every);

private:
    std::shared_ptr<Clock> clock_;
    std::mutex lock_;
    std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> last_;
};

} // namespace pebblenook
