#include "Pebblenook/DevTools/SnapshotPlan.hpp"

#include <gtest/gtest.h>

namespace pebblenook::app {
namespace {

using Shot = SnapshotPlan::Shot;
using Sql = SnapshotPlan::Sql;

const Shot* shot(const SnapshotPlan::Line& line) { return std::get_if<Shot>(&line); }

TEST(SnapshotPlan, ReadsSizesAsThePlanWritesThem) {
    const struct {
        const char* field;
        QSizeF size;
    } cases[] = {
        {"800x600", {800, 600}},   {"640", {640, 640}},         {"x600", {600, 600}},
        {"800 x 600", {1200, 760}}, {"800X600", {1200, 760}},    {"", {1200, 760}},
        {"12.5x7.25", {12.5, 7.25}}, {"800xpx600", {800, 600}},  {"800x600x400", {800, 400}},
        {"wide", {1200, 760}},     {"800pxx600", {600, 600}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SnapshotPlan::size(QString::fromLatin1(c.field)), c.size) << c.field;
    }
}

TEST(SnapshotPlan, SortsLinesIntoSqlAndShotsAndDropsTheRest) {
    const auto lines = SnapshotPlan::parse(
        "# a comment\n"
        "\n"
        "   \t\n"
        "  sql: UPDATE drives SET name = 'x'; DELETE FROM selects \n"
        "\t# sql: not run\n"
        "SQL: shouts|library|800x600|dark\n"
        "a|panel|800x600\n"
        "b|panel||\n"
        " c | Panel | 800x600 | dark | needle | Saved | ignored\n"
        "d|welcome|x600|Dark||\n"
        "||| \n");
    ASSERT_EQ(lines.size(), 6U);
    EXPECT_EQ(std::get<Sql>(lines[0]).text, " UPDATE drives SET name = 'x'; DELETE FROM selects");

    ASSERT_TRUE(shot(lines[1]));
    EXPECT_EQ(shot(lines[1])->name, QStringLiteral("SQL: shouts"));
    EXPECT_TRUE(shot(lines[1])->dark);

    const Shot b = *shot(lines[2]);
    EXPECT_EQ(b, (Shot{QStringLiteral("b"), QStringLiteral("panel"), QSizeF(1200, 760), false, QString(), std::nullopt}));

    const Shot c = *shot(lines[3]);
    EXPECT_EQ(c, (Shot{QStringLiteral("c"), QStringLiteral("Panel"), QSizeF(800, 600), true, QStringLiteral("needle"),
                       QStringLiteral("Saved")}));

    const Shot d = *shot(lines[4]);
    EXPECT_EQ(d.size, QSizeF(600, 600));
    // Only "dark" exactly is dark; an empty toast is no toast.
    EXPECT_FALSE(d.dark);
    EXPECT_FALSE(d.toast.has_value());

    // Four empty fields are a shot all the same: the file ".png" of the library scene.
    EXPECT_EQ(shot(lines[5])->name, QString());
    EXPECT_EQ(shot(lines[5])->scene, QString());
}

TEST(SnapshotPlan, MinAsTheSizeAsksForTheSmallestWindow) {
    const auto lines = SnapshotPlan::parse("a|settings|min|dark\n"
                                           "b|settings|Min|\n"
                                           "c|settings|minx600|\n"
                                           "d|settings|640|\n");
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_TRUE(shot(lines[0])->smallest);
    EXPECT_TRUE(shot(lines[0])->dark);
    // Only the word itself; other fields are sizes as before.
    EXPECT_FALSE(shot(lines[1])->smallest);
    EXPECT_FALSE(shot(lines[2])->smallest);
    EXPECT_EQ(shot(lines[2])->size, QSizeF(600, 600));
    EXPECT_FALSE(shot(lines[3])->smallest);
    EXPECT_EQ(shot(lines[3])->size, QSizeF(640, 640));
}

TEST(SnapshotPlan, KeepsUnicodeAndReadsWindowsLineEnds) {
    const auto lines = SnapshotPlan::parse("caf\xc3\xa9|library|640|light|Fotos > 2021/Trip|Gespeichert\r\n");
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(shot(lines[0])->name, QStringLiteral("caf\u00e9"));
    EXPECT_EQ(shot(lines[0])->argument, QStringLiteral("Fotos > 2021/Trip"));
    EXPECT_EQ(shot(lines[0])->toast, QStringLiteral("Gespeichert"));
}

TEST(SnapshotPlan, EmptyAndCommentOnlyPlansHaveNoLines) {
    EXPECT_TRUE(SnapshotPlan::parse("").empty());
    EXPECT_TRUE(SnapshotPlan::parse("# one\n\n   # two\n").empty());
}

} // namespace
} // namespace pebblenook::app
