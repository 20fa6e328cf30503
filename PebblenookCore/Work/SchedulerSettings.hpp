#pragma once

#include <optional>

namespace pebblenook {

// When the background loop must not work. The app shell writes the user's choices here.
struct SchedulerSettings {
    // Hours of the local clock, 0 to 23; the window wraps past midnight when end < start.
    struct QuietHours {
        int start = 0;
        int end = 0;

        bool operator==(const QuietHours&) const = default;
    };

    // Percent of charge below which work pauses on battery; 0 or less switches the rule off.
    int pauseOnBatteryBelow = 30;
    bool pauseWhileOnBattery = false;
    std::optional<QuietHours> quietHours;
    // Carried along for the settings view; the loop does not use it.
    int concurrentWorkers = 2;
    // The user's own pause switch; not stored between launches.
    bool userPaused = false;

    bool operator==(const SchedulerSettings&) const = default;
};

} // namespace pebblenook
