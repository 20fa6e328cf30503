#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pebblenook::app {

// The background work the screenshot mode shows: PEBBLENOOK_SNAPSHOT_WORK as
// "<pass>:<drive id>", so that a scene can show a drive at work.
struct ScreenshotWork {
    std::string pass;
    std::int64_t driveId = 0;

    // Split at every ":" with empty pieces dropped; exactly two pieces, the second
    // an integer as the settings rows read them. Anything else is none.
    static std::optional<ScreenshotWork> parse(std::string_view text);

    bool operator==(const ScreenshotWork&) const = default;
};

} // namespace pebblenook::app
