/*
 * Tests ResultFilter: parsing its text form against a list of drives, when it counts as active and
 * equal, converting it to the core SearchFilters for a given now and time zone, and the titles of
 * dates and formats. describe turns every field into one line, so each table case fails with a
 * readable text. at and local convert between a local clock reading in a zone and a Date. Date
 * cases use Europe/Berlin across daylight-saving changes and the limits of 64-bit integers.
 */
#include "Pebblenook/SearchViews/ResultFilter.hpp"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace pebblenook;
using namespace pebblenook::app;
using Place = ResultFilter::Place;
using When = ResultFilter::When;

namespace {

// A short text of every field, so a table of cases reads and fails legibly.
std::string describe(const ResultFilter& f) {
    std::string out = "kind=" + std::string(ResultFilter::rawValue(f.kind));
    switch (f.place.which) {
    case Place::Case::any: break;
    case Place::Case::pluggedIn: out += " place=plugged"; break;
    case Place::Case::drive: out += " place=" + std::to_string(f.place.driveId); break;
    }
    switch (f.when.which) {
    case When::Case::any: break;
    case When::Case::days: out += " days=" + std::to_string(f.when.value); break;
    case When::Case::year: out += " year=" + std::to_string(f.when.value); break;
    }
    // Texts are bracketed so that an empty or blank text still shows.
    if (f.camera) out += " camera=[" + f.camera->toStdString() + "]";
    if (f.resolution) out += " resolution=[" + f.resolution->toStdString() + "]";
    if (f.rate) out += " rate=" + std::to_string(*f.rate);
    if (f.codec) out += " codec=[" + f.codec->toStdString() + "]";
    if (f.person) out += " person=" + std::to_string(*f.person);
    return out;
}

Drive drive(std::int64_t id, std::string name) {
    Drive d;
    d.id = id;
    d.name = std::move(name);
    return d;
}

// Takes only the date and time from the ISO text and places that clock reading in the given zone;
// 2024-03-31T10:00:00 in Berlin, on summer time, is 08:00 UTC.
Date at(const char* isoLocal, const QTimeZone& zone) {
    const QDateTime parsed = QDateTime::fromString(QString::fromLatin1(isoLocal), Qt::ISODate);
    const QDateTime time(parsed.date(), parsed.time(), zone);
    return dateFromSeconds(static_cast<double>(time.toMSecsSinceEpoch()) / 1000);
}

// The reverse of at, to whole minutes: milliseconds since 1970 shown as a local clock reading in
// the zone.
std::string local(Date date, const QTimeZone& zone) {
    const auto millis = static_cast<qint64>(secondsSince1970(date) * 1000);
    return QDateTime::fromMSecsSinceEpoch(millis, zone).toString(QStringLiteral("yyyy-MM-dd HH:mm")).toStdString();
}

TEST(ResultFilterParse, ReadsTheTextFormPieceByPiece) {
    // Two drives are named Travel and one is named "plugged", so the table can show which match
    // wins.
    const std::vector<Drive> drives{drive(1, "Archive"), drive(2, "Travel"), drive(3, "Travel"), drive(4, "plugged")};
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", "kind=any"},
        {";;;", "kind=any"},
        {"colour=red;=;kind", "kind=any"},
        {"kind=video; drive=plugged; date=30; rate=60", "kind=video place=plugged days=30 rate=60"},
        // Kinds are case-sensitive; a later piece wins, but a piece ending at "=" has no value.
        {"kind=Video", "kind=any"},
        {"kind=video;kind= ", "kind=any"},
        {"kind=video;kind=", "kind=video"},
        {"=kind=video", "kind=video"},
        {"kind==video", "kind=any"},
        {" kind = photo ", "kind=photo"},
        {"\tkind\u3000=\u00A0doc\t", "kind=doc"},
        // A line break is no blank.
        {"kind=photo\n", "kind=any"},
        // Year versus days.
        {"date=1900", "kind=any days=1900"},
        {"date=1901", "kind=any year=1901"},
        {"date=0", "kind=any days=0"},
        {"date=-5", "kind=any days=-5"},
        {"date=2024;date=soon", "kind=any year=2024"},
        {"date=7;date=", "kind=any days=7"},
        {"date=7;date= ", "kind=any days=7"},
        {"date=1 000", "kind=any"},
        {"date=9223372036854775807", "kind=any year=9223372036854775807"},
        {"date=-9223372036854775808", "kind=any days=-9223372036854775808"},
        {"date=9223372036854775808", "kind=any"},
        // Integers: a sign, digits, nothing else.
        {"rate=60;rate=x", "kind=any"},
        {"rate=60;rate=29.97", "kind=any"},
        {"person=+7", "kind=any person=7"},
        {"person=+-7", "kind=any"},
        {"person=+", "kind=any"},
        {"person=-0", "kind=any person=0"},
        // Texts are taken as they are, inner blanks and "=" signs included; empty ones count.
        {"camera=ILCE 7M4;codec=Pro=Res", "kind=any camera=[ILCE 7M4] codec=[Pro=Res]"},
        {"camera= ;resolution=4K", "kind=any camera=[] resolution=[4K]"},
        // Drives: "plugged" first, then the first drive of that name; no match keeps the place.
        {"drive=plugged", "kind=any place=plugged"},
        {"drive=Travel", "kind=any place=2"},
        {"drive=Archive;drive=Nowhere", "kind=any place=1"},
        {"drive=archive", "kind=any"},
        {"Drive=Archive", "kind=any"},
    };
    // In the table, a blank after "=" counts as a value, so "kind= " overrides video with an
    // unknown kind. Among the cases shown, 1900 reads as days and 1901 as a year.
    // 9223372036854775808, one past the largest 64-bit integer, reads as nothing.
    for (const auto& c : cases) {
        EXPECT_EQ(describe(ResultFilter::parse(QString::fromUtf8(c.text), drives)), c.expected) << "text: " << c.text;
    }
}

TEST(ResultFilterParse, ADriveNameMatchesInAnyCanonicallyEquivalentSpelling) {
    // "Fotos Zürich" stored decomposed (u + combining diaeresis), typed precomposed, and the reverse.
    const std::vector<Drive> drives{drive(5, "Fotos Zu\u0308rich"), drive(6, "Caf\u00E9")};
    EXPECT_EQ(describe(ResultFilter::parse(QString::fromUtf8("drive=Fotos Z\u00FCrich"), drives)), "kind=any place=5");
    EXPECT_EQ(describe(ResultFilter::parse(QString::fromUtf8("drive=Cafe\u0301"), drives)), "kind=any place=6");
    // Equivalent spellings do not fold case: CAFÉ leaves the place unset.
    EXPECT_EQ(describe(ResultFilter::parse(QString::fromUtf8("drive=CAF\u00C9"), drives)), "kind=any");
}

TEST(ResultFilter, IsActiveWhenAnyFieldDiffersFromTheEmptyFilter) {
    EXPECT_FALSE(ResultFilter().isActive());
    ResultFilter f;
    // An empty but present camera text counts as set and still becomes a camera condition, with an
    // empty name.
    f.camera = QString();
    EXPECT_TRUE(f.isActive());
    const SearchFilters filters = f.searchFilters(currentDate(), QTimeZone::utc());
    ASSERT_EQ(filters.media.size(), 1u);
    EXPECT_EQ(filters.media[0], MediaWord::What::cameraNamed(""));

    ResultFilter g;
    // Drive id 0 is a real choice, distinct from no place at all.
    g.place = Place::drive(0);
    EXPECT_TRUE(g.isActive());
    EXPECT_NE(g, ResultFilter());
    EXPECT_EQ(Place::drive(3), Place::drive(3));
    EXPECT_NE(Place::drive(3), Place::drive(4));
    // The same number in different cases differs: 2024 days is not the year 2024.
    EXPECT_NE(When::days(2024), When::year(2024));
}

TEST(ResultFilter, ConvertsEveryFieldToTheCoreFilters) {
    ResultFilter f;
    f.kind = ResultFilter::Kind::photo;
    f.place = Place::drive(9);
    f.codec = QStringLiteral("ProRes");
    f.rate = 24;
    f.resolution = QStringLiteral("4K");
    // Blanks around the camera name are passed on as given, not trimmed.
    f.camera = QStringLiteral(" FX3 ");
    f.person = 12;
    const SearchFilters filters = f.searchFilters(currentDate(), QTimeZone::utc());
    EXPECT_EQ(filters.kinds, std::set<FileKind>{FileKind::image});
    EXPECT_EQ(filters.driveIds, std::set<std::int64_t>{9});
    EXPECT_FALSE(filters.mountedOnly);
    EXPECT_EQ(filters.personIds, std::set<std::int64_t>{12});
    // No date was set, so neither bound is filled, and mediaWords stays empty because the media
    // facts go into media.
    EXPECT_FALSE(filters.modifiedAfter);
    EXPECT_FALSE(filters.modifiedBefore);
    EXPECT_TRUE(filters.mediaWords.empty());
    // The conditions come out in the order camera, resolution, rate, codec, although the fields
    // were set in the reverse order.
    const std::vector<MediaWord::What> media{MediaWord::What::cameraNamed(" FX3 "), MediaWord::What::resolution("4K"),
                                             MediaWord::What::rate(24), MediaWord::What::codec("ProRes")};
    EXPECT_EQ(filters.media, media);

    const struct {
        ResultFilter::Kind kind;
        FileKind file;
    } kinds[] = {{ResultFilter::Kind::video, FileKind::video},
                 {ResultFilter::Kind::audio, FileKind::audio},
                 {ResultFilter::Kind::doc, FileKind::doc}};
    for (const auto& k : kinds) {
        ResultFilter only;
        only.kind = k.kind;
        EXPECT_EQ(only.searchFilters(currentDate(), QTimeZone::utc()).kinds, std::set<FileKind>{k.file});
    }
    ResultFilter plugged;
    plugged.place = Place::pluggedIn();
    const SearchFilters mounted = plugged.searchFilters(currentDate(), QTimeZone::utc());
    // Plugged in sets mountedOnly and names no drive.
    EXPECT_TRUE(mounted.mountedOnly);
    EXPECT_TRUE(mounted.driveIds.empty());
    // The empty filter maps to a default SearchFilters.
    EXPECT_EQ(ResultFilter().searchFilters(currentDate(), QTimeZone::utc()), SearchFilters());
}

TEST(ResultFilterDates, AYearRunsFromLocalMidnightOfOneNewYearToTheNext) {
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    ResultFilter f;
    f.when = When::year(2024);
    const SearchFilters filters = f.searchFilters(currentDate(), berlin);
    ASSERT_TRUE(filters.modifiedAfter && filters.modifiedBefore);
    EXPECT_EQ(local(*filters.modifiedAfter, berlin), "2024-01-01 00:00");
    // The end is the next New Year's local midnight, not the last moment of 2024.
    EXPECT_EQ(local(*filters.modifiedBefore, berlin), "2025-01-01 00:00");
    // 23:00 on New Year's Eve in UTC: Berlin is an hour ahead in winter.
    EXPECT_EQ(secondsSince1970(*filters.modifiedAfter), 1704063600.0);
}

TEST(ResultFilterDates, DaysKeepTheClockTimeAcrossADaylightSavingChange) {
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    // Clocks went forward at 02:00 on 31 March 2024, so a week back is 7 days less an hour.
    const Date now = at("2024-03-31T10:00:00", berlin);
    ResultFilter f;
    f.when = When::days(7);
    const SearchFilters filters = f.searchFilters(now, berlin);
    ASSERT_TRUE(filters.modifiedAfter);
    // A count of days sets only a start, never an end.
    EXPECT_FALSE(filters.modifiedBefore);
    EXPECT_EQ(local(*filters.modifiedAfter, berlin), "2024-03-24 10:00");
    // 7 × 86400 − 3600 = 601200 seconds, one hour short of a full week.
    EXPECT_EQ(secondsSince1970(now) - secondsSince1970(*filters.modifiedAfter), 7 * 86400.0 - 3600);

    // And back in autumn (clocks went back on 27 October): a day is 25 hours.
    const Date autumn = at("2024-10-27T12:00:00", berlin);
    f.when = When::days(1);
    const SearchFilters back = f.searchFilters(autumn, berlin);
    ASSERT_TRUE(back.modifiedAfter);
    // One day back from 12:00 on 27 October is 12:00 on the 26th, 90000 seconds earlier.
    EXPECT_EQ(secondsSince1970(autumn) - secondsSince1970(*back.modifiedAfter), 86400.0 + 3600);
}

TEST(ResultFilterDates, ZeroAndNegativeDaysCountFromNow) {
    const Date now = dateFromSeconds(1718000000.25);
    ResultFilter f;
    f.when = When::days(0);
    // Zero days gives now itself, the quarter second included.
    EXPECT_EQ(f.searchFilters(now, QTimeZone::utc()).modifiedAfter, now);
    f.when = When::days(-5);
    const std::optional<Date> ahead = f.searchFilters(now, QTimeZone::utc()).modifiedAfter;
    ASSERT_TRUE(ahead);
    // Negative days put the start ahead of now: −5 days is 432000 seconds later, since every UTC
    // day has 86400 seconds.
    EXPECT_DOUBLE_EQ(secondsSince1970(*ahead) - secondsSince1970(now), 5 * 86400.0);
}

TEST(ResultFilterDates, CountsAndYearsBeyondAnyCalendarLeaveTheirBoundUnset) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();
    const Date now = dateFromSeconds(1718000000);
    // Counts at both 64-bit limits, one above the lowest, and one past maximumDays all leave both
    // bounds unset.
    for (const std::int64_t days : {lowest, lowest + 1, highest, ResultFilter::maximumDays + 1}) {
        ResultFilter f;
        f.when = When::days(days);
        const SearchFilters filters = f.searchFilters(now, QTimeZone::systemTimeZone());
        EXPECT_FALSE(filters.modifiedAfter) << days;
        EXPECT_FALSE(filters.modifiedBefore) << days;
    }
    // The largest 64-bit year, one past maximumYear, and the lowest 64-bit value get no bounds
    // either.
    for (const std::int64_t year : {highest, ResultFilter::maximumYear + 1, lowest}) {
        ResultFilter f;
        f.when = When::year(year);
        const SearchFilters filters = f.searchFilters(now, QTimeZone::systemTimeZone());
        EXPECT_FALSE(filters.modifiedAfter) << year;
        EXPECT_FALSE(filters.modifiedBefore) << year;
    }
    // The last year that has a successor still gets its start.
    ResultFilter last;
    last.when = When::year(ResultFilter::maximumYear - 1);
    const SearchFilters filters = last.searchFilters(now, QTimeZone::utc());
    EXPECT_TRUE(filters.modifiedAfter);
    EXPECT_TRUE(filters.modifiedBefore);
    // A moment no calendar holds has no days before it.
    ResultFilter week;
    week.when = When::days(7);
    EXPECT_FALSE(week.searchFilters(dateFromSeconds(std::numeric_limits<double>::infinity()), QTimeZone::utc())
                     .modifiedAfter);
}

TEST(ResultFilter, TitlesOfDatesAndFormats) {
    const struct {
        When when;
        const char* title;
    } dates[] = {{When::any(), "Any date"},         {When::days(7), "Past week"},
                 {When::days(30), "Past month"},    {When::days(365), "Past year"},
                 {When::days(90), "Past 90 days"},  {When::days(1), "Past 1 days"},
                 {When::year(2024), "2024"},        {When::year(123456), "123456"}};
    // Only 7, 30 and 365 days have names; other counts, 1 included, read "Past N days", and a year
    // reads as its number however large it is.
    for (const auto& d : dates) EXPECT_EQ(ResultFilter::title(d.when).toStdString(), d.title);

    ResultFilter f;
    // Parts are joined with a middle dot in the order resolution, rate, codec, and a missing part
    // leaves no extra dot.
    EXPECT_EQ(f.formatTitle().toStdString(), "Any format");
    f.rate = 24;
    EXPECT_EQ(f.formatTitle().toStdString(), "24p");
    f.codec = QStringLiteral("ProRes");
    EXPECT_EQ(f.formatTitle(), QString::fromUtf8("24p \u00B7 ProRes"));
    f.resolution = QStringLiteral("4K");
    EXPECT_EQ(f.formatTitle(), QString::fromUtf8("4K \u00B7 24p \u00B7 ProRes"));
    ResultFilter only;
    only.resolution = QStringLiteral("4K");
    EXPECT_EQ(only.formatTitle().toStdString(), "4K");
}

} // namespace
