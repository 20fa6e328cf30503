#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace pebblenook::app {

// The people views' words in one place: fixed texts, and the sentences built from
// counts and names. Numbers are written for the current locale (QLocale's default),
// with grouping separators, unless a function says plain digits.
class PeopleText {
public:
    PeopleText() = delete;

    // "1 picture", "1,234 pictures", followed by ", 3 more copies" when there are copies.
    static QString pictures(std::int64_t count, std::int64_t copies);
    // The names of unplugged drives whose people came from saved previews, as one
    // sentence; none for no names.
    static std::optional<QString> fromPreviews(const QStringList& driveNames);

    // A whole number with the current locale's digit grouping.
    static QString number(std::int64_t value);
    // The names joined the current locale's way ("A, B, and C" in English).
    static QString list(const QStringList& items);

    // Person cell.
    static QString photosAndClips(std::int64_t files);
    static QString toCheck(std::int64_t toReview);
    static QString reviewBadge(std::int64_t toReview);
    static QString reviewBadgeHelp(std::int64_t toReview, const QString& name);

    // Face-model download row: the detail line when the download gives one, else
    // the percentage done, cut to a whole number.
    static QString downloadCaption(std::optional<double> fraction, const std::optional<QString>& detail);
    static int downloadPercent(std::optional<double> fraction);

    static inline const QString stop = QStringLiteral("Stop");
    static inline const QString stopHelp =
        QStringLiteral("Stop the download. It carries on from here next time you turn Find people on.");
};

} // namespace pebblenook::app
