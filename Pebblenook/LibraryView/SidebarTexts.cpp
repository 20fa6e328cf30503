/*
 * Words for the drive rows of the sidebar. availability uses the drive's state word while the
 * drive is mounted, and otherwise "last seen" followed by relativeTime. relativeTime chooses the
 * largest unit that the elapsed seconds reach, rounds the count down and pluralises it through
 * ago.
 */
#include "Pebblenook/LibraryView/SidebarTexts.hpp"

#include "Pebblenook/SharedViews/ViewTexts.hpp"

#include <cmath>

namespace pebblenook::app {

namespace {

QString ago(long long count, const char* unit) {
    // Only a count of exactly 1 stays singular: "1 minute ago", "2 hours ago".
    return QString::number(count) + QLatin1Char(' ') + QString::fromLatin1(unit) +
           (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" ago");
}

} // namespace

QString SidebarTexts::availability(const Drive& drive, Date now) {
    if (drive.isMounted) return ViewTexts::stateWord(drive);
    return QStringLiteral("last seen ") + relativeTime(drive.lastSeen, now);
}

QString SidebarTexts::relativeTime(Date then, Date now) {
    // A time in the future (a clock set back) reads as now rather than "in 3 minutes".
    const double seconds = std::max(0.0, (now - then).count());
    constexpr double minute = 60, hour = 60 * minute, day = 24 * hour, week = 7 * day;
    // Months and years are average lengths, not calendar ones: 45 days gives floor(45 / 30.44) =
    // 1, which reads "last month".
    constexpr double month = 30.44 * day, year = 365.25 * day;
    const auto whole = [&](double unit) { return static_cast<long long>(std::floor(seconds / unit)); };
    if (seconds < minute) return QStringLiteral("now");
    if (seconds < hour) return ago(whole(minute), "minute");
    if (seconds < day) return ago(whole(hour), "hour");
    // "yesterday" means 24 to 48 hours elapsed, not the calendar day before: 90,000 seconds reads
    // "yesterday", while 200,000 seconds floors to 2 and reads "2 days ago".
    if (seconds < week) return whole(day) == 1 ? QStringLiteral("yesterday") : ago(whole(day), "day");
    if (seconds < month) return whole(week) == 1 ? QStringLiteral("last week") : ago(whole(week), "week");
    if (seconds < year) return whole(month) == 1 ? QStringLiteral("last month") : ago(whole(month), "month");
    return whole(year) == 1 ? QStringLiteral("last year") : ago(whole(year), "year");
}

} // namespace pebblenook::app
