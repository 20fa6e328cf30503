#pragma once

#include <chrono>

namespace pebblenook {

// A moment as seconds since 1970 in a double, so REAL columns round-trip without loss.
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::duration<double>>;

inline Date dateFromSeconds(double secondsSince1970) {
    return Date(std::chrono::duration<double>(secondsSince1970));
}

inline double secondsSince1970(Date date) { return date.time_since_epoch().count(); }

inline Date currentDate() { return std::chrono::time_point_cast<std::chrono::duration<double>>(std::chrono::system_clock::now()); }

} // namespace pebblenook
