/*
 * Checks PeopleText's count and list phrases in US English and German. The tests cover singular
 * and plural wording for each number on its own, grouping and list joining that follow the locale,
 * the ungrouped review badge, and the download caption's percent. Each test installs its locale
 * with ScopedQtLocale. The tests that produce no localized text set none.
 */
#include "Pebblenook/PeopleViews/PeopleText.hpp"
#include "PeopleViews/ScopedQtLocale.hpp"

#include <gtest/gtest.h>

namespace pebblenook::app {
namespace {

using test::ScopedQtLocale;

// Shared by the tests below. A locale is only active while a ScopedQtLocale built from it is
// alive.
const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale german(QLocale::German, QLocale::Germany);

// Each number picks its own form: {1, 2} gives "1 picture, 2 more copies". Zero copies drops the
// copies clause, while zero pictures is plural.
TEST(PeopleText, PictureCountsWithCopies) {
    ScopedQtLocale locale(english);
    struct Case {
        std::int64_t count, copies;
        const char* expected;
    };
    const Case cases[] = {
        {1, 0, "1 picture"},
        {0, 0, "0 pictures"},
        {2, 0, "2 pictures"},
        {2, 1, "2 pictures, 1 more copy"},
        {1, 2, "1 picture, 2 more copies"},
        {1234, 3, "1,234 pictures, 3 more copies"},
        {5, 1500, "5 pictures, 1,500 more copies"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PeopleText::pictures(c.count, c.copies), QString::fromUtf8(c.expected)) << c.count << "/" << c.copies;
    }
}

TEST(PeopleText, PictureCountsGroupTheCurrentLocalesWay) {
    ScopedQtLocale locale(german);
    // German groups with a period, so 1234 becomes "1.234" in both numbers.
    EXPECT_EQ(PeopleText::pictures(1234, 1000), QStringLiteral("1.234 pictures, 1.000 more copies"));
}

// An empty list yields no sentence, so callers can skip the line entirely.
TEST(PeopleText, NoUnpluggedDrivesGiveNoSentence) {
    EXPECT_EQ(PeopleText::fromPreviews({}), std::nullopt);
}

// One name takes the singular wording. Two names are joined by "and" without a comma, and three
// take a serial comma before "and".
TEST(PeopleText, UnpluggedDrivesAreListedInOneSentence) {
    ScopedQtLocale locale(english);
    const QString singular = QStringLiteral(" isn't plugged in, so its people were found in the saved previews. "
                                            "Plug it in to find the smaller faces too.");
    const QString plural = QStringLiteral(" aren't plugged in, so their people were found in the saved previews. "
                                          "Plug them in to find the smaller faces too.");
    struct Case {
        QStringList names;
        QString expected;
    };
    const Case cases[] = {
        {{QStringLiteral("Archive")}, QStringLiteral("Archive") + singular},
        {{QStringLiteral("Archive"), QStringLiteral("Travel")}, QStringLiteral("Archive and Travel") + plural},
        {{QStringLiteral("Archive"), QStringLiteral("Travel"), QStringLiteral("Family")},
         QStringLiteral("Archive, Travel, and Family") + plural},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PeopleText::fromPreviews(c.names), c.expected) << c.names.join('|').toStdString();
    }
}

// Only the start is compared. The joining follows the German locale ("und", no serial comma),
// while the rest of the sentence stays English.
TEST(PeopleText, UnpluggedDrivesAreJoinedTheCurrentLocalesWay) {
    ScopedQtLocale locale(german);
    const auto text = PeopleText::fromPreviews({QStringLiteral("Archiv"), QStringLiteral("Reisen"), QStringLiteral("Familie")});
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->startsWith(QStringLiteral("Archiv, Reisen und Familie aren't plugged in"))) << text->toStdString();
}

// Grouping applies to the counts ("1,234 to check") but not to the badge or its tooltip, which
// keep "1234".
TEST(PeopleText, PersonCountsUseGroupingExceptOnTheBadge) {
    ScopedQtLocale locale(english);
    EXPECT_EQ(PeopleText::photosAndClips(1), QStringLiteral("1 photo or clip"));
    EXPECT_EQ(PeopleText::photosAndClips(0), QStringLiteral("0 photos and clips"));
    EXPECT_EQ(PeopleText::photosAndClips(2500), QStringLiteral("2,500 photos and clips"));
    EXPECT_EQ(PeopleText::toCheck(1234), QStringLiteral("1,234 to check"));
    EXPECT_EQ(PeopleText::reviewBadge(1234), QStringLiteral("1234"));
    EXPECT_EQ(PeopleText::reviewBadgeHelp(1234, QStringLiteral("Anna Berg")),
              QStringLiteral("1234 more that might be Anna Berg. Open to say yes or no."));
}

// The fraction is cut toward zero, not rounded: 0.257 gives 25 and 0.999 gives 99. A missing
// fraction reads as 0.
TEST(PeopleText, DownloadCaptionShowsTheWholePercentCutTowardZero) {
    struct Case {
        std::optional<double> fraction;
        int percent;
    };
    const Case cases[] = {
        {std::nullopt, 0}, {0.0, 0}, {0.257, 25}, {0.29, 29}, {0.999, 99}, {1.0, 100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PeopleText::downloadCaption(c.fraction, std::nullopt),
                  QStringLiteral("Downloading the face models\u2026 %1%").arg(c.percent))
            << c.fraction.value_or(-1);
    }
    // When a detail string is given, it replaces the percent caption entirely, whatever the
    // fraction.
    EXPECT_EQ(PeopleText::downloadCaption(0.5, QStringLiteral("60 MB of 120 MB, about a minute left")),
              QStringLiteral("60 MB of 120 MB, about a minute left"));
}

} // namespace
} // namespace pebblenook::app
