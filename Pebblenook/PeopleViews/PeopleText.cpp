/*
 * Turns counts and names into the people views' sentences. Grouped numbers go through QLocale's
 * default, and lists go through ICU's ListFormatter with an ICU locale built from that same
 * QLocale, so both follow one choice. If ICU fails, a list falls back to a comma join. The review
 * badge texts use plain digits from QString::number. downloadPercent turns a download fraction
 * into a whole percentage for downloadCaption.
 */
#include "Pebblenook/PeopleViews/PeopleText.hpp"

#include <QLocale>

#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>
#include <vector>

namespace pebblenook::app {

namespace {

// QString and icu::UnicodeString both hold UTF-16 code units, so the buffer is passed across with
// its length in code units.
icu::UnicodeString toICU(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
}

QString fromICU(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// ICU's locale for QLocale's default, so lists and numbers follow the same choice.
icu::Locale currentICULocale() {
    const QLocale locale;
    // The C locale has no BCP 47 tag of its own, so it maps to en_US_POSIX; a tag ICU rejects
    // falls back to the root locale.
    if (locale.language() == QLocale::C) return icu::Locale("en_US_POSIX");
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale icuLocale = icu::Locale::forLanguageTag(locale.bcp47Name().toStdString(), status);
    return U_SUCCESS(status) ? icuLocale : icu::Locale::getRoot();
}

} // namespace

QString PeopleText::number(std::int64_t value) {
    return QLocale().toString(qint64(value));
}

QString PeopleText::list(const QStringList& items) {
    std::vector<icu::UnicodeString> parts;
    parts.reserve(std::size_t(items.size()));
    for (const QString& item : items) parts.push_back(toICU(item));

    UErrorCode status = U_ZERO_ERROR;
    // A formatter is created on each call from the locale current at that moment.
    std::unique_ptr<icu::ListFormatter> formatter(icu::ListFormatter::createInstance(currentICULocale(), status));
    if (U_SUCCESS(status) && formatter) {
        icu::UnicodeString joined;
        formatter->format(parts.data(), int32_t(parts.size()), joined, status);
        if (U_SUCCESS(status)) return fromICU(joined);
    }
    // Without ICU's data the names still read as a list.
    return items.join(QStringLiteral(", "));
}

QString PeopleText::pictures(std::int64_t count, std::int64_t copies) {
    // pictures(1234, 3) gives "1,234 pictures, 3 more copies" in an English locale; copies of zero
    // or less add nothing.
    QString text = count == 1 ? QStringLiteral("1 picture") : number(count) + QStringLiteral(" pictures");
    if (copies >= 1) {
        text += QStringLiteral(", ") + number(copies) + QStringLiteral(" more ") +
                (copies == 1 ? QStringLiteral("copy") : QStringLiteral("copies"));
    }
    return text;
}

std::optional<QString> PeopleText::fromPreviews(const QStringList& driveNames) {
    if (driveNames.isEmpty()) return std::nullopt;
    // Singular or plural wording follows the number of drive names.
    const QString tail = driveNames.size() == 1
        ? QStringLiteral(" isn't plugged in, so its people were found in the saved previews. "
                         "Plug it in to find the smaller faces too.")
        : QStringLiteral(" aren't plugged in, so their people were found in the saved previews. "
                         "Plug them in to find the smaller faces too.");
    return list(driveNames) + tail;
}

QString PeopleText::photosAndClips(std::int64_t files) {
    return number(files) + (files == 1 ? QStringLiteral(" photo or clip") : QStringLiteral(" photos and clips"));
}

QString PeopleText::toCheck(std::int64_t toReview) {
    return number(toReview) + QStringLiteral(" to check");
}

QString PeopleText::reviewBadge(std::int64_t toReview) {
    // Plain digits with no grouping, unlike toCheck: 1234 gives "1234" beside "1,234 to check".
    return QString::number(toReview);
}

QString PeopleText::reviewBadgeHelp(std::int64_t toReview, const QString& name) {
    return QString::number(toReview) + QStringLiteral(" more that might be ") + name +
           QStringLiteral(". Open to say yes or no.");
}

int PeopleText::downloadPercent(std::optional<double> fraction) {
    const double value = fraction.value_or(0.0);
    // Missing, NaN, infinite, zero or negative fractions give 0, and anything above 1 is held at
    // 100.
    if (!std::isfinite(value) || value <= 0) return 0;
    // The nudge keeps fractions such as 0.29, which are a hair below 29/100 in binary, at 29.
    return int(std::trunc(std::min(value, 1.0) * 100.0 + 1e-9));
}

QString PeopleText::downloadCaption(std::optional<double> fraction, const std::optional<QString>& detail) {
    // A detail line replaces the percentage entirely.
    if (detail) return *detail;
    return QStringLiteral("Downloading the face models\u2026 ") + QString::number(downloadPercent(fraction)) +
           QStringLiteral("%");
}

} // namespace pebblenook::app
