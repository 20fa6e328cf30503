#include "PebblenookCore/Media/SceneTimecode.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace pebblenook {

std::string sceneTimecode(double seconds) {
    // Negative, non-finite and absurd times read as the start of the clip.
    const double floored = std::isfinite(seconds) ? std::floor(seconds) : 0;
    const auto s = floored > 0 && floored < 1e15 ? static_cast<std::int64_t>(floored) : std::int64_t(0);
    char buffer[64];
    if (s < 3600) {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld", static_cast<long long>(s / 60), static_cast<long long>(s % 60));
    } else {
        std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", static_cast<long long>(s / 3600),
                      static_cast<long long>(s / 60 % 60), static_cast<long long>(s % 60));
    }
    return buffer;
}

} // namespace pebblenook
