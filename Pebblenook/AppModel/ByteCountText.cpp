/*
 * Turns byte counts into readable sizes. Below 1000 bytes it gives a whole count with "byte" or
 * "bytes". Otherwise it uses the largest decimal unit the rounded value reaches, with that unit's
 * decimals and trailing zeros trimmed.
 */
#include "Pebblenook/AppModel/ByteCountText.hpp"

#include <QLocale>

#include <array>
#include <cmath>
#include <cstdlib>

namespace pebblenook::app {

namespace {

struct Unit {
    double size;
    const char* name;
    int decimals;
};

constexpr std::array<Unit, 5> units{{
    {1e3, "KB", 0},
    {1e6, "MB", 1},
    {1e9, "GB", 2},
    {1e12, "TB", 2},
    {1e15, "PB", 2},
}};

QString number(double value, int decimals) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = locale.toString(value, 'f', decimals);
    if (decimals > 0) {
        const QString point = locale.decimalPoint();
        while (text.endsWith(locale.zeroDigit())) text.chop(1);
        if (text.endsWith(point)) text.chop(point.size());
    }
    return text;
}

} // namespace

QString ByteCountText::file(std::int64_t bytes) {
    const double magnitude = std::fabs(double(bytes));
    if (magnitude < 1000) {
        return number(double(bytes), 0) + (std::llabs(bytes) == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    }
    // The largest unit the count reaches once rounded, so 999,999 bytes read "1 MB", not "1000 KB".
    std::size_t index = 0;
    // PB is the last unit, so larger counts stay in PB with more than three digits.
    while (index + 1 < units.size()) {
        const Unit& unit = units[index];
        const double scale = std::pow(10.0, unit.decimals);
        // Worked example: 1,234,567 bytes is 1235 KB once rounded, so the loop moves on to MB,
        // which gives "1.2 MB".
        if (std::round(magnitude / unit.size * scale) / scale < 1000) break;
        ++index;
    }
    const Unit& unit = units[index];
    // The unit is chosen by magnitude, but the division uses the signed count, so negative sizes
    // keep their minus sign.
    return number(double(bytes) / unit.size, unit.decimals) + QLatin1Char(' ') + QLatin1String(unit.name);
}

QString ByteCountText::inParentheses(std::int64_t bytes) {
    return bytes > 0 ? QStringLiteral(" (") + file(bytes) + QStringLiteral(")") : QString();
}

} // namespace pebblenook::app
