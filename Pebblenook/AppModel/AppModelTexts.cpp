/*
 * Builds texts the model shows: the version line, a download's progress with its speed and time
 * left, and a title for a Selects export carrying the current date and time in the system locale.
 */
#include "Pebblenook/AppModel/AppModel.hpp"

#include "Pebblenook/AppModel/ByteCountText.hpp"
#include "Pebblenook/PebblenookApp/AppVersion.hpp"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace pebblenook::app {

std::string AppModel::versionLine() {
    // An empty version or build constant is shown as "dev" or "-".
    const std::string version = *kAppVersion ? kAppVersion : "dev";
    const std::string build = *kAppBuild ? kAppBuild : "-";
    return std::string(kAppName) + " " + version + " (" + build + ")";
}

QString AppModel::downloadWords(const DownloadDetail& detail) {
    QString words = ByteCountText::file(detail.done) + QStringLiteral(" of ") + ByteCountText::file(detail.total);
    // A speed that is unknown, too slow to mean anything, or not a number at all says nothing of time.
    if (!std::isfinite(detail.perSecond) || detail.perSecond <= 1) return words;
    words += QStringLiteral(" · ") + ByteCountText::file(std::int64_t(detail.perSecond)) + QStringLiteral(" a second");

    // Worked example: 300 MB left at 1 MB a second is 300 seconds, so minutes = ceil(5) = 5 and
    // the text reads "about 5 minutes left".
    const double seconds = double(detail.total - detail.done) / detail.perSecond;
    const double minutes = std::ceil(seconds / 60);
    QString left;
    // At 55 seconds, minutes = ceil(0.92) = 1, but this branch catches it first. Only from 50
    // seconds up does the text read "about 1 minute left".
    if (seconds < 50) {
        left = QStringLiteral("less than a minute left");
    } else if (minutes > 89) {
        const double hours = std::round(seconds / 3600);  // halves away from zero
        left = QStringLiteral("about %1 %2 left").arg(hours, 0, 'f', 0).arg(hours == 1 ? QStringLiteral("hour") : QStringLiteral("hours"));
    } else {
        left = QStringLiteral("about %1 %2 left").arg(minutes, 0, 'f', 0).arg(minutes == 1 ? QStringLiteral("minute") : QStringLiteral("minutes"));
    }
    return words + QStringLiteral(" · ") + left;
}

QString AppModel::exportTitle() {
    const QLocale locale = QLocale::system();
    // The locale's long date with the weekday left out and the month abbreviated.
    QString dateFormat = locale.dateFormat(QLocale::LongFormat);
    dateFormat.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    dateFormat.replace(QRegularExpression(QStringLiteral("M{4}")), QStringLiteral("MMM"));
    const QDateTime now = QDateTime::currentDateTime();
    // The trimmed date and the short time are joined with a comma.
    return QStringLiteral("Pebblenook Selects ") + locale.toString(now.date(), dateFormat.trimmed()) +
           QStringLiteral(", ") + locale.toString(now.time(), QLocale::ShortFormat);
}

} // namespace pebblenook::app
