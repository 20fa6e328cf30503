/*
 * Converts the search page's filter between the text form it is written in and the SearchFilters
 * the searcher takes. parse reads semicolon-separated key=value pieces into a ResultFilter.
 * searchFilters resolves day counts and years into instants in a given time zone, using the
 * QDateTime helpers in the anonymous namespace. decimalInteger gives parse its strict integer
 * reading. formatTitle and title build the captions shown for a format choice and for a date
 * choice.
 */
#include "Pebblenook/SearchViews/ResultFilter.hpp"

#include "Pebblenook/SearchViews/BlankText.hpp"

#include <QDateTime>
#include <QStringList>

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace pebblenook::app {

namespace {

std::optional<QDateTime> localTime(Date date, const QTimeZone& zone) {
    // A date that cannot be placed on the calendar (non-finite or far out) gives nullopt, and the
    // callers turn that into no bound at all.
    const double seconds = secondsSince1970(date);
    if (!std::isfinite(seconds)) return std::nullopt;
    // Floor, not truncation, so an instant before 1970 with a fraction goes to the earlier
    // millisecond: -1.0005 s becomes -1001 ms.
    const double millis = std::floor(seconds * 1000);
    // Far outside any calendar's range, and too big for the conversion below.
    if (std::abs(millis) > 9e15) return std::nullopt;
    QDateTime time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(millis), zone);
    if (!time.isValid()) return std::nullopt;
    return time;
}

std::optional<Date> instant(const QDateTime& time) {
    if (!time.isValid()) return std::nullopt;
    return dateFromSeconds(static_cast<double>(time.toMSecsSinceEpoch()) / 1000);
}

// The same clock time `days` days earlier, from the current instant.
std::optional<Date> daysBefore(Date now, std::int64_t days, const QTimeZone& zone) {
    // Zero days gives now back untouched, fraction included, with no trip through the calendar.
    if (days == 0) return now;
    if (days < -ResultFilter::maximumDays || days > ResultFilter::maximumDays) return std::nullopt;
    const std::optional<QDateTime> local = localTime(now, zone);
    if (!local) return std::nullopt;
    // addDays keeps the local clock time across a daylight-saving change, so a day of 23 or 25
    // hours still lands on the same clock time; the minus turns "days before" into Qt's forward
    // count.
    const std::optional<Date> shifted = instant(local->addDays(-days));
    if (!shifted) return std::nullopt;
    // Keep the part of a millisecond that the calendar did not carry.
    const double rest = secondsSince1970(now) - static_cast<double>(local->toMSecsSinceEpoch()) / 1000;
    // Example: if now lies 0.4 ms past a whole millisecond, the shifted instant gets those 0.4 ms
    // back.
    return dateFromSeconds(secondsSince1970(*shifted) + rest);
}

// Midnight at the start of 1 January of `year` in the zone.
std::optional<Date> startOfYear(std::int64_t year, const QTimeZone& zone) {
    // The bound check comes before the cast to int, so a huge year cannot wrap into a valid one.
    if (year < -ResultFilter::maximumYear || year > ResultFilter::maximumYear) return std::nullopt;
    const QDate day(static_cast<int>(year), 1, 1);
    // QDate has no year 0, so year 0 gives nullopt.
    if (!day.isValid()) return std::nullopt;
    return instant(QDateTime(day, QTime(0, 0), zone));
}

// An optional sign and ASCII digits that fit 64 bits, and nothing else.
std::optional<std::int64_t> decimalInteger(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    qsizetype digits = 0;
    // A lone "+" or "-" has no digits and is refused on the next line.
    if (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) digits = 1;
    if (digits == text.size()) return std::nullopt;
    for (qsizetype i = digits; i < text.size(); ++i) {
        // Only ASCII 0–9 pass; digits from other scripts fall outside that range and are refused.
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9')) return std::nullopt;
    }
    // from_chars reads a minus sign but not a plus sign.
    const std::string ascii = (text[0] == QLatin1Char('+') ? text.mid(1) : text).toStdString();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // An overflow comes back as an error, so "9223372036854775808" gives nullopt rather than a
    // wrapped value.
    if (error != std::errc() || end != ascii.data() + ascii.size()) return std::nullopt;
    return value;
}

// Names compare as Unicode text: canonically equivalent spellings are one name.
bool sameName(const QString& a, const std::string& b) {
    return a.normalized(QString::NormalizationForm_C) ==
           QString::fromStdString(b).normalized(QString::NormalizationForm_C);
}

std::optional<FileKind> fileKind(ResultFilter::Kind kind) {
    switch (kind) {
    case ResultFilter::Kind::any: return std::nullopt;
    case ResultFilter::Kind::video: return FileKind::video;
    case ResultFilter::Kind::photo: return FileKind::image;
    case ResultFilter::Kind::audio: return FileKind::audio;
    case ResultFilter::Kind::doc: return FileKind::doc;
    }
    // Reached only for a value outside the listed enumerators.
    return std::nullopt;
}

} // namespace

std::string_view ResultFilter::rawValue(Kind kind) {
    constexpr std::array<std::string_view, 5> names{"any", "video", "photo", "audio", "doc"};
    // Indexed by the enumerator's value, so this list must stay in the enum's order.
    return names[static_cast<std::size_t>(kind)];
}

std::optional<ResultFilter::Kind> ResultFilter::kindFromRawValue(std::string_view text) {
    // An exact, case-sensitive match; an unknown word gives nullopt, which parse turns into any.
    for (const Kind kind : allKinds) {
        if (rawValue(kind) == text) return kind;
    }
    return std::nullopt;
}

// Active means that some field differs from a default-built filter.
bool ResultFilter::isActive() const { return !(*this == ResultFilter{}); }

SearchFilters ResultFilter::searchFilters(Date now, const QTimeZone& zone) const {
    SearchFilters filters;
    if (const std::optional<FileKind> fileKindChosen = fileKind(kind)) filters.kinds = {*fileKindChosen};
    switch (place.which) {
    case Place::Case::drive: filters.driveIds = {place.driveId}; break;
    // pluggedIn names no drive; the searcher is asked for mounted drives only.
    case Place::Case::pluggedIn: filters.mountedOnly = true; break;
    case Place::Case::any: break;
    }
    switch (when.which) {
    // A count beyond maximumDays, or one the calendar cannot place, leaves modifiedAfter empty. A
    // negative count shifts forward, so the lower bound lies after now.
    case When::Case::days:
        // The most negative count has no opposite; it names no date.
        if (when.value != std::numeric_limits<std::int64_t>::min()) {
            filters.modifiedAfter = daysBefore(now, when.value, zone);
        }
        break;
    case When::Case::year:
        filters.modifiedAfter = startOfYear(when.value, zone);
        // Year N runs from midnight on 1 January N to midnight on 1 January N+1 in the zone; the
        // guard keeps N+1 from overflowing and leaves the last year with no upper bound.
        if (when.value < std::numeric_limits<std::int64_t>::max()) {
            filters.modifiedBefore = startOfYear(when.value + 1, zone);
        }
        break;
    case When::Case::any: break;
    }
    // The media words go in in this order: camera, resolution, rate, codec.
    if (camera) filters.media.push_back(MediaWord::What::cameraNamed(camera->toStdString()));
    if (resolution) filters.media.push_back(MediaWord::What::resolution(resolution->toStdString()));
    if (rate) filters.media.push_back(MediaWord::What::rate(*rate));
    if (codec) filters.media.push_back(MediaWord::What::codec(codec->toStdString()));
    if (person) filters.personIds = {*person};
    return filters;
}

QString ResultFilter::formatTitle() const {
    QStringList parts;
    if (resolution) parts << *resolution;
    // A rate of 25 reads "25p"; with resolution and codec set the parts are joined by a middle
    // dot.
    if (rate) parts << QString::number(*rate) + QLatin1Char('p');
    if (codec) parts << *codec;
    if (parts.isEmpty()) return QStringLiteral("Any format");
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString ResultFilter::title(const When& when) {
    switch (when.which) {
    case When::Case::any: return QStringLiteral("Any date");
    case When::Case::year: return QString::number(when.value);
    case When::Case::days:
        if (when.value == 7) return QStringLiteral("Past week");
        if (when.value == 30) return QStringLiteral("Past month");
        if (when.value == 365) return QStringLiteral("Past year");
        // Other counts are spelled out, so 14 reads "Past 14 days".
        return QStringLiteral("Past ") + QString::number(when.value) + QStringLiteral(" days");
    }
    return {};
}

ResultFilter ResultFilter::parse(const QString& text, const std::vector<Drive>& drives) {
    ResultFilter filter;
    // Empty pieces from ";;" or a trailing ";" are skipped. A later piece with the same key
    // replaces the earlier one, except where noted below.
    for (const QString& piece : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Leading "=" signs are no split: "=kind=video" reads as kind = video.
        qsizetype start = 0;
        while (start < piece.size() && piece[start] == QLatin1Char('=')) ++start;
        const qsizetype split = piece.indexOf(QLatin1Char('='), start);
        // Without an "=" after the leading ones, or with nothing after it, the piece is skipped:
        // "kind=" leaves the kind as it was. "kind= " gets through, because its value trims to
        // empty.
        if (split < 0 || split + 1 == piece.size()) continue;
        // Key and value are trimmed of spaces and tabs only; a line break inside a piece stays
        // part of it.
        const QString key = BlankText::trimmed(piece.mid(start, split - start));
        const QString value = BlankText::trimmed(piece.mid(split + 1));

        if (key == QLatin1String("kind")) {
            // An unknown kind resets the filter to any rather than keeping an earlier kind.
            filter.kind = kindFromRawValue(value.toStdString()).value_or(Kind::any);
        } else if (key == QLatin1String("drive")) {
            if (value == QLatin1String("plugged")) {
                filter.place = Place::pluggedIn();
            } else {
                for (const Drive& drive : drives) {
                    // The first drive whose name matches wins; a name that matches no drive leaves
                    // the place as it was.
                    if (sameName(value, drive.name)) {
                        filter.place = Place::drive(drive.id);
                        break;
                    }
                }
            }
        } else if (key == QLatin1String("date")) {
            if (const std::optional<std::int64_t> number = decimalInteger(value)) {
                // Numbers above 1900 are years and the rest are day counts: "date=1901" is the
                // year 1901, while "date=1900" means 1900 days back. A value that is not an
                // integer leaves the date unchanged.
                filter.when = *number > 1900 ? When::year(*number) : When::days(*number);
            }
        } else if (key == QLatin1String("camera")) {
            // Taken as given after trimming, so a value of only blanks sets the camera to empty
            // text.
            filter.camera = value;
        } else if (key == QLatin1String("resolution")) {
            filter.resolution = value;
        } else if (key == QLatin1String("rate")) {
            // A value that is not a plain integer sets the rate back to none, because
            // decimalInteger then returns nullopt; the person key works the same way.
            filter.rate = decimalInteger(value);
        } else if (key == QLatin1String("codec")) {
            filter.codec = value;
        } else if (key == QLatin1String("person")) {
            filter.person = decimalInteger(value);
        }
    }
    return filter;
}

} // namespace pebblenook::app
