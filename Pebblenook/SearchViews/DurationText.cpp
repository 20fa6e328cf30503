/*
 * Rounds the seconds, splits off the sign and formats the magnitude as minutes and seconds or as
 * hours, minutes and seconds.
 */
#include "Pebblenook/SearchViews/DurationText.hpp"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace pebblenook::app {

QString fmtDuration(double seconds) {
    static const QString unknown = QStringLiteral("--:--");
    if (!std::isfinite(seconds)) return unknown;
    const double rounded = std::round(seconds);
    // 2^63: the first whole number that no longer fits a 64-bit integer.
    if (std::fabs(rounded) >= 9223372036854775808.0) return unknown;
    const auto s = static_cast<std::int64_t>(rounded);
    // The magnitude cannot overflow here: -2^63, the only value whose magnitude would not fit, was
    // turned away above.
    const long long total = std::llabs(s);
    const QString sign = s < 0 ? QStringLiteral("-") : QString();
    if (total < 3600) {
        return sign + QString::asprintf("%lld:%02lld", total / 60, total % 60);
    }
    // Example: 3725.4 rounds to 3725 and reads 1:02:05; 59.5 rounds to 60 and reads 1:00.
    return sign + QString::asprintf("%lld:%02lld:%02lld", total / 3600, (total % 3600) / 60, total % 60);
}

} // namespace pebblenook::app
