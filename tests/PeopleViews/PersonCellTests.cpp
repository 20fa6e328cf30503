/*
 * Builds PersonCell widgets for Person values over a temporary catalogue root, then reads the
 * child labels by object name: "name", "files", "reviewBadge" and "toCheck". Through crop(), the
 * tests check the badge's visibility, text and placement, the grouped counts, the face crop's id,
 * size and shape, and how a cell clears itself when reused with setPerson. The names are elided to
 * fit the cell's width.
 */
#include "Pebblenook/PeopleViews/FaceCrop.hpp"
#include "Pebblenook/PeopleViews/PersonCell.hpp"
#include "PeopleViews/ScopedQtLocale.hpp"
#include "Support/TempDirectory.hpp"

#include <QLabel>
#include <gtest/gtest.h>

namespace pebblenook::app {
namespace {

using test::ScopedQtLocale;
using test::TempDirectory;

class PersonCellTest : public ::testing::Test {
protected:
    // Looks the label up by object name among the cell's children. A missing label fails the test
    // with its name, and the pointer is returned as found.
    QLabel* label(const PersonCell& cell, const char* name) {
        auto* found = cell.findChild<QLabel*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    ScopedQtLocale locale_{QLocale(QLocale::English, QLocale::UnitedStates)};
    // Gives CatalogPaths a real root directory for the cell to resolve crop files under.
    TempDirectory root_{"pebblenook-person-cell"};
};

TEST_F(PersonCellTest, PersonWithNothingToReviewHasNoBadge) {
    // toReview is left at its default, so neither the badge nor the "to check" line should appear.
    // The cover face id reaches the crop, which is 84 wide and round.
    PersonCell cell(CatalogPaths(root_.path()), Person{.id = 4, .name = "Anna Berg", .files = 1, .coverFaceId = 17});
    // Sizing to the hint height before showing gives the layout a concrete geometry to check
    // against.
    cell.resize(150, cell.sizeHint().height());
    cell.show();

    EXPECT_EQ(label(cell, "name")->text(), QStringLiteral("Anna Berg"));
    EXPECT_EQ(label(cell, "files")->text(), QStringLiteral("1 photo or clip"));
    EXPECT_FALSE(label(cell, "reviewBadge")->isVisible());
    EXPECT_FALSE(label(cell, "toCheck")->isVisible());
    EXPECT_EQ(cell.crop()->faceId(), std::optional<std::int64_t>(17));
    EXPECT_EQ(cell.crop()->side(), 84);
    EXPECT_TRUE(cell.crop()->isRound());
}

TEST_F(PersonCellTest, FacesToReviewShowABadgeAndALine) {
    // With no cover face the crop has no face id. The 1234 faces to review turn both the badge and
    // the grouped "to check" line on.
    PersonCell cell(CatalogPaths(root_.path()), Person{.id = 4, .name = "Anna", .files = 2345, .toReview = 1234, .coverFaceId = std::nullopt});
    cell.show();

    QLabel* badge = label(cell, "reviewBadge");
    ASSERT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->text(), QStringLiteral("1234"));
    EXPECT_EQ(badge->toolTip(), QStringLiteral("1234 more that might be Anna. Open to say yes or no."));
    // The badge sits on the picture's top-trailing corner.
    EXPECT_EQ(badge->geometry().right(), PersonCell::cropSize - 1);
    // Together with the right edge, this puts the badge flush in the crop's top corner.
    EXPECT_EQ(badge->geometry().top(), 0);
    // The same 1234 appears grouped here but ungrouped on the badge.
    EXPECT_EQ(label(cell, "toCheck")->text(), QStringLiteral("1,234 to check"));
    EXPECT_EQ(label(cell, "files")->text(), QStringLiteral("2,345 photos and clips"));
    EXPECT_EQ(cell.crop()->faceId(), std::nullopt);
}

TEST_F(PersonCellTest, AReusedCellShowsOnlyTheNewPerson) {
    PersonCell cell(CatalogPaths(root_.path()), Person{.id = 1, .name = "Anna", .files = 3, .toReview = 2, .coverFaceId = 5});
    cell.show();
    // Reusing the cell must hide the badge and line that Anna's two reviews turned on, since Ben
    // has none.
    cell.setPerson(Person{.id = 2, .name = "Ben", .files = 1, .toReview = 0, .coverFaceId = 9});

    EXPECT_EQ(label(cell, "name")->text(), QStringLiteral("Ben"));
    EXPECT_EQ(label(cell, "files")->text(), QStringLiteral("1 photo or clip"));
    EXPECT_FALSE(label(cell, "reviewBadge")->isVisible());
    EXPECT_FALSE(label(cell, "toCheck")->isVisible());
    EXPECT_EQ(cell.crop()->faceId(), std::optional<std::int64_t>(9));
}

TEST_F(PersonCellTest, ALongNameStaysOnOneLine) {
    // 200 wide 'W' characters cannot fit in a 130-wide cell, so the label must elide with U+2026
    // and its rendered width must stay within the cell.
    const std::string name(200, 'W');
    PersonCell cell(CatalogPaths(root_.path()), Person{.id = 1, .name = name, .files = 1, .toReview = 0, .coverFaceId = std::nullopt});
    cell.resize(130, cell.sizeHint().height());
    cell.show();

    QLabel* shown = label(cell, "name");
    EXPECT_TRUE(shown->text().endsWith(QChar(0x2026)));
    EXPECT_LE(shown->fontMetrics().horizontalAdvance(shown->text()), cell.width());
}

} // namespace
} // namespace pebblenook::app
