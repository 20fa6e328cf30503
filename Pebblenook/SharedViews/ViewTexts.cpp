/*
 * Builds the user-facing words about whether a drive can be reached now, a file name on one line
 * and a short date in the user's locale. The drive texts branch on whether it is mounted, a folder
 * or a network share.
 */
#include "Pebblenook/SharedViews/ViewTexts.hpp"

#include "Pebblenook/AppModel/PlatformWords.hpp"

#include <QDateTime>
#include <cmath>
#include <QLocale>
#include <QRegularExpression>
#include <QRegularExpression>

namespace pebblenook::app {

QString ViewTexts::stateWord(const Drive& drive) {
    if (drive.isMounted) {
        if (drive.isFolder()) return QStringLiteral("on ") + QString::fromLatin1(PlatformWords::thisComputer);
        return QString::fromLatin1(drive.isNetwork() ? connected : pluggedIn);
    }
    if (drive.isFolder()) return QString::fromLatin1(missing);
    return QString::fromLatin1(drive.isNetwork() ? notConnected : notPluggedIn);
}

QString ViewTexts::offlineSuffix(const Drive& drive) {
    if (drive.isNetwork()) return QStringLiteral("when connected");
    return drive.isFolder() ? QStringLiteral("when it's back") : QStringLiteral("when plugged in");
}

QString ViewTexts::availabilityHelp(const Drive& drive) {
    const QString lead = QString::fromStdString(drive.name) + QStringLiteral(" is ") + stateWord(drive);
    if (drive.isMounted) return lead + QStringLiteral(" now. Open, preview or reveal the file.");
    // Here a network drive is checked before a folder one, as in offlineSuffix.
    const QString remedy = drive.isNetwork()  ? QStringLiteral("Connect the drive")
                           : drive.isFolder() ? QStringLiteral("Put the folder back where it was")
                                              : QStringLiteral("Plug in the drive");
    return lead + QStringLiteral(". You can still find this file and see its preview. ") + remedy +
           QStringLiteral(" to open it.");
}

QString ViewTexts::fileName(const std::string& name) {
    QString text = QString::fromStdString(name);
    // An empty name is returned as it is, without running the pattern.
    if (text.isEmpty()) return text;
    // \r\n is tried first as one break, so that pair gives one mark rather than two.
    static const QRegularExpression lineBreaks(QStringLiteral("\\r\\n|[\\n\\r\\x{0085}\\x{2028}\\x{2029}]"));
    return text.replace(lineBreaks, QString::fromUtf8(lineBreakMark));
}

QString ViewTexts::abbreviatedDate(Date date) {
    const QLocale locale;
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Drops the weekday with a following comma or dot and spaces, and shortens a full month name:
    // "dddd, MMMM d, yyyy" becomes "MMM d, yyyy".
    format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
    format.replace(QRegularExpression(QStringLiteral("M{4}")), QStringLiteral("MMM"));
    // Seconds are rounded to whole milliseconds; the day is then taken in local time.
    const auto msecs = qint64(std::llround(secondsSince1970(date) * 1000));
    return locale.toString(QDateTime::fromMSecsSinceEpoch(msecs).date(), format.trimmed());
}

} // namespace pebblenook::app
