/*
 * Tests the results view that switches between a list and a grid: the rule that picks the layout
 * from the hits, the environment variable and stored setting that override it, column counts and
 * tile widths from the available width, and the subtitle. Tests built on ResultsGridTest then show
 * the widget and check the picker buttons, arrow-key stepping and eased scrolling, chip clipping
 * and tooltips, selection across new results, Quick Look candidates and the empty state with its
 * clear-filters button. Pages and views are found by object name, so the checks read what is on
 * screen. Selection is by hit id, and for hits() the id is the row plus one.
 */
#include "Pebblenook/PebblenookApp/QuickLook.hpp"
#include "Pebblenook/SearchViews/ResultsEmptyState.hpp"
#include "Pebblenook/SearchViews/ResultsGrid.hpp"
#include "Pebblenook/SearchViews/ResultsItemView.hpp"
#include "Pebblenook/SearchViews/ResultTile.hpp"
#include "SearchViews/ResultsFixture.hpp"

#include <QHelpEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

using pebblenook::app::QuickLook;
using pebblenook::app::ResultFilter;
using pebblenook::app::ResultsEmptyState;
using pebblenook::app::ResultsGrid;
using pebblenook::app::ResultsItemView;
using pebblenook::app::ResultsLayout;
using namespace pebblenook;
using namespace pebblenook::test;

namespace {

// One-letter names keep the kind tables short.
constexpr auto V = FileKind::video;
constexpr auto I = FileKind::image;
constexpr auto D = FileKind::doc;
constexpr auto A = FileKind::audio;

// The grid is preferred when at least half the hits are videos or images; documents and audio do
// not count, and no hits gives the list.
TEST(ResultsLayoutRule, HalfOfTheHitsBeingPicturesGivesTheGrid) {
    const Drive card = driveValue(1, "Card");
    struct Case {
        std::vector<FileKind> kinds;
        bool grid;
    } const cases[] = {
        {{}, false},
        {{V, I, V, I, V, D, D, D, D, D}, true},   // five of ten
        {{V, I, V, I, D, D, D, D, D, D}, false},  // four of ten
        {{I, D, D, D}, false},
        {{I, V, D, A}, true},                     // two of four
        {{I, D, A}, false},                       // one of three
    };
    for (const Case& c : cases) EXPECT_EQ(ResultsGrid::prefersGrid(hits(c.kinds, card)), c.grid) << c.kinds.size();

    // Folders never count as pictures, whatever kind their name gives them.
    auto folders = hits({V, V, D, D}, card);
    // Making one of the two videos a folder leaves one picture in four, below half.
    folders[0].file.isDir = true;
    EXPECT_FALSE(ResultsGrid::prefersGrid(folders));
}

TEST(ResultsLayoutRule, TheVariableWinsOnlyWhenItNamesALayoutExactly) {
    const auto documents = hits({D, D, D}, driveValue(1, "Card"));
    const auto photos = hits({I, I, D}, driveValue(1, "Card"));
    // A variable of exactly "grid" or "list" wins over the stored choice and the hits, and "auto"
    // decides by the hits whatever is stored. Any other text, even with different case or a
    // leading space, is ignored, and the stored choice applies. With no variable, a stored
    // automatic decides by the hits and a stored grid wins.
    struct Case {
        std::optional<std::string> variable;
        ResultsLayout stored;
        const std::vector<SearchResult>* results;
        bool grid;
    } const cases[] = {
        {"grid", ResultsLayout::list, &documents, true},
        {"list", ResultsLayout::grid, &photos, false},
        {"auto", ResultsLayout::list, &photos, true},
        {"auto", ResultsLayout::grid, &documents, false},
        {"Grid", ResultsLayout::list, &photos, false},   // case matters
        {" grid", ResultsLayout::list, &photos, false},  // no trimming
        {std::nullopt, ResultsLayout::automatic, &photos, true},
        {std::nullopt, ResultsLayout::automatic, &documents, false},
        {std::nullopt, ResultsLayout::grid, &documents, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResultsGrid::showGrid(c.variable, c.stored, *c.results), c.grid) << c.variable.value_or("<unset>");
    }
}

TEST(ResultsGridColumns, FollowTheWidthOfTheGridArea) {
    const struct {
        double width;
        int columns;
    } cases[] = {{1000, 4}, {466, 2}, {465, 1}, {240, 1}, {0, 1}, {-300, 1},
                 {std::numeric_limits<double>::quiet_NaN(), 1}, {std::numeric_limits<double>::infinity(), 1}};
    // By the tile-width formula below, two columns in 466 are 210 wide each, while 465 would give
    // 209.5, where one column is expected. Zero, negative, NaN and infinite widths all give one
    // column.
    for (const auto& c : cases) EXPECT_EQ(ResultsGrid::columns(c.width), c.columns) << c.width;
    // Tiles stay between the narrowest and the widest column while there is room.
    EXPECT_DOUBLE_EQ(ResultsGrid::tileWidth(1000), (1000 - 32 - 3 * 14) / 4.0);
    // One column in 400 would be 368 wide, but the tile stops at 280.
    EXPECT_DOUBLE_EQ(ResultsGrid::tileWidth(400), 280);
}

TEST(ResultsGridSubtitle, CountsTheHits) {
    // No hits gives an empty subtitle rather than "0 results", and one hit is singular.
    EXPECT_EQ(ResultsGrid::subtitleFor(0), QString());
    EXPECT_EQ(ResultsGrid::subtitleFor(1), QStringLiteral("1 result"));
    EXPECT_EQ(ResultsGrid::subtitleFor(12), QStringLiteral("12 results"));
}

class ResultsGridTest : public ResultsViewTest {
protected:
    QWidget* shown(ResultsGrid& grid) {
        // The stacked widget's current page is the layout on screen; its object name tells the
        // list from the grid.
        return grid.findChild<QStackedWidget*>()->currentWidget();
    }
    ResultsItemView& gridView(ResultsGrid& grid) { return *grid.findChild<ResultsItemView*>(QStringLiteral("resultsGrid")); }
};

TEST_F(ResultsGridTest, ShowsTheLayoutTheRuleAndThePickerChoose) {
    ResultsGrid grid(*model);
    grid.resize(900, 600);
    grid.show();
    grid.setResults(hits({D, D, D}, driveValue(1, "Card")), QStringLiteral("report"));
    // Three documents give the list when no choice has been stored.
    EXPECT_EQ(shown(grid)->objectName(), QStringLiteral("resultsList"));

    // Clicking the grid button stores "grid" and switches at once.
    grid.findChild<QToolButton*>(QStringLiteral("gridLayout"))->click();
    EXPECT_EQ(QSettings().value(QStringLiteral("searchResultsLayout")).toString(), QStringLiteral("grid"));
    EXPECT_EQ(shown(grid)->objectName(), QStringLiteral("resultsGrid"));
    EXPECT_EQ(grid.storedLayout(), ResultsLayout::grid);

    {
        // A forced list hides the picker's choice, which still is stored.
        ScopedEnvironment forced("PEBBLENOOK_RESULTS_LAYOUT", "list");
        grid.setResults(hits({I, I, I}, driveValue(1, "Card")), QStringLiteral("beach"));
        EXPECT_EQ(shown(grid)->objectName(), QStringLiteral("resultsList"));
        EXPECT_TRUE(grid.findChild<QToolButton*>(QStringLiteral("listLayout"))->isChecked());
    }
    {
        // A variable with the wrong case is ignored, so the list click both stores and shows the
        // list.
        ScopedEnvironment ignored("PEBBLENOOK_RESULTS_LAYOUT", "List");
        grid.findChild<QToolButton*>(QStringLiteral("listLayout"))->click();
        EXPECT_EQ(QSettings().value(QStringLiteral("searchResultsLayout")).toString(), QStringLiteral("list"));
        EXPECT_EQ(shown(grid)->objectName(), QStringLiteral("resultsList"));
    }
    // Auto gives the choice back to the results: three pictures show the grid again.
    auto* automatic = grid.findChild<QToolButton*>(QStringLiteral("autoLayout"));
    ASSERT_NE(automatic, nullptr);
    // Not checked while the stored choice is list.
    EXPECT_FALSE(automatic->isChecked());
    // Three images first, so that switching to auto has hits that prefer the grid.
    grid.setResults(hits({I, I, I}, driveValue(1, "Card")), QStringLiteral("beach"));
    automatic->click();
    EXPECT_EQ(QSettings().value(QStringLiteral("searchResultsLayout")).toString(), QStringLiteral("auto"));
    EXPECT_EQ(shown(grid)->objectName(), QStringLiteral("resultsGrid"));
    EXPECT_TRUE(automatic->isChecked());
    // A stored text that names no layout reads as automatic.
    QSettings().setValue(QStringLiteral("searchResultsLayout"), QStringLiteral("tiles"));
    // storedLayout maps unknown text to automatic rather than failing.
    EXPECT_EQ(grid.storedLayout(), ResultsLayout::automatic);
}

TEST_F(ResultsGridTest, ArrowKeysStepByColumnsAndNeverWrap) {
    ScopedEnvironment forced("PEBBLENOOK_RESULTS_LAYOUT", "grid");
    ResultsGrid grid(*model);
    grid.resize(1040, 700);
    grid.show();
    grid.setResults(hits(std::vector<FileKind>(12, I), driveValue(1, "Card")), QStringLiteral("beach"));
    QCoreApplication::processEvents();
    // 1040 wide must give four columns, because every step below assumes rows of four.
    ASSERT_EQ(ResultsGrid::columns(grid.gridWidth()), 4) << grid.gridWidth();
    ResultsItemView& view = gridView(grid);
    // The tiles are laid out in the same columns the keys step by.
    const QRect first = view.visualRect(view.model()->index(0, 0));
    EXPECT_EQ(view.visualRect(view.model()->index(3, 0)).top(), first.top());
    EXPECT_GT(view.visualRect(view.model()->index(4, 0)).top(), first.top());
    auto press = [&](Qt::Key key) {
        QTest::keyClick(&view, key);
        return grid.selected().value_or(-1);
    };
    // Ids are rows + 1.
    EXPECT_EQ(press(Qt::Key_Up), 1);      // nothing selected: the first hit, whatever the key
    EXPECT_EQ(press(Qt::Key_Up), 1);      // nothing above the first row
    EXPECT_EQ(press(Qt::Key_Left), 1);    // nothing before the first hit
    // Down moves one row of four: id 1 to id 5.
    EXPECT_EQ(press(Qt::Key_Down), 5);
    EXPECT_EQ(press(Qt::Key_Right), 6);
    EXPECT_EQ(press(Qt::Key_Down), 10);
    EXPECT_EQ(press(Qt::Key_Down), 10);   // no tile below: stays
    EXPECT_EQ(press(Qt::Key_Up), 6);
    grid.setSelected(4);
    EXPECT_EQ(press(Qt::Key_Right), 5);   // end of a row: first tile of the next
    grid.setSelected(12);
    EXPECT_EQ(press(Qt::Key_Right), 12);  // no wrap-around to the first hit
    // The view's current index follows the selection: id 12 is row 11.
    EXPECT_EQ(view.selectionModel()->currentIndex().row(), 11);
}

// The grid jumped to a tile below the fold at once.
TEST_F(ResultsGridTest, AnArrowKeyEasesTheChosenTileIntoView) {
    ScopedEnvironment forced("PEBBLENOOK_RESULTS_LAYOUT", "grid");
    ResultsGrid grid(*model);
    grid.resize(1040, 500);
    grid.show();
    grid.setResults(hits(std::vector<FileKind>(40, I), driveValue(1, "Card")), QStringLiteral("beach"));
    QCoreApplication::processEvents();
    ResultsItemView& view = gridView(grid);
    QScrollBar& bar = *view.verticalScrollBar();
    grid.setSelected(1);
    // Presses Down until a press has to scroll; presses that stay in view start no animation and
    // are skipped.
    for (int presses = 0; presses < 12; ++presses) {
        const int from = bar.value();
        QTest::keyClick(&view, Qt::Key_Down);
        // The scroll bar must not move during the key press itself; only the animation may move
        // it.
        if (bar.value() != from) FAIL() << "the grid jumped";
        const auto* animation = grid.findChild<QPropertyAnimation*>();
        ASSERT_NE(animation, nullptr);
        if (animation->state() != QAbstractAnimation::Running) continue;
        // The animation's end value is where the bar will come to rest and must lie below where it
        // started.
        const int to = animation->endValue().toInt();
        EXPECT_GT(to, from);
        EXPECT_EQ(animation->duration(), ResultsGrid::keyScrollMs);
        EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::OutCubic);
        // Waits for the animation to reach its end before checking that the tile is in view.
        ASSERT_TRUE(QTest::qWaitFor([&] { return bar.value() == to; }, 5000));
        const QRect tile = view.visualRect(view.model()->index(int(*grid.selected()) - 1, 0));
        EXPECT_TRUE(view.viewport()->rect().contains(tile)) << "the chosen tile ends in view";
        // One eased scroll is enough to pass.
        return;
    }
    // Twelve presses step down twelve rows of four over forty tiles in a 500-high window, so one
    // of them should have scrolled.
    FAIL() << "no key scrolled the grid";
}

// A long drive name in a tile's chip ran past its tile and over the chips of the tiles
// beside it.
TEST_F(ResultsGridTest, ALongDriveNameIsCutInsideItsTileAndWholeInItsTooltip) {
    ScopedEnvironment forced("PEBBLENOOK_RESULTS_LAYOUT", "grid");
    const QString name = QStringLiteral("Family Archive Backup Folder on This Computer");
    ResultsGrid grid(*model);
    grid.resize(1040, 700);
    grid.show();
    const auto found = hits({I, I, I, I}, driveValue(1, name.toStdString()));
    grid.setResults(found, QStringLiteral("file"));
    QCoreApplication::processEvents();
    ResultsItemView& view = gridView(grid);
    auto* tile = qobject_cast<app::ResultTile*>(view.itemDelegate());
    ASSERT_NE(tile, nullptr);
    const QRect first = view.visualRect(view.model()->index(0, 0));
    const QRect second = view.visualRect(view.model()->index(1, 0));
    ASSERT_EQ(second.top(), first.top());
    // Geometry of the first hit placed at its tile's top-left, in viewport coordinates like the
    // grab.
    const auto g = tile->geometry(found[0], first.topLeft());

    // As drawn: between the first tile and the second, the rows of the drive chip are
    // as bare as the rows beside the pictures.
    const QImage shot = view.viewport()->grab().toImage();
    // There must be a gap of at least one pixel between the tiles to inspect.
    ASSERT_GT(second.left(), int(std::ceil(g.tile.right())) + 1);
    // In each column of the gap, the pixel at the picture's centre height is the untouched
    // background to compare with.
    const int bare = int(g.picture.center().y());
    int painted = 0;
    // Counts pixels in the gap, on the chip rows, that differ from the background in the same
    // column.
    for (int y = int(g.chips.top()); y <= int(g.chips.bottom()); ++y) {
        for (int x = int(std::ceil(g.tile.right())) + 1; x < second.left(); ++x) {
            if (shot.pixel(x, y) != shot.pixel(x, bare)) ++painted;
        }
    }
    EXPECT_EQ(painted, 0) << "pixels of the first tile's chip drawn outside it";

    // The whole name is in the tooltip over the chip.
    const QPoint over(int(g.chips.left()) + 20, int(g.chips.center().y()));
    // A tooltip event 20 points into the chip asks the view for its help text.
    QHelpEvent help(QEvent::ToolTip, over, view.viewport()->mapToGlobal(over));
    QCoreApplication::sendEvent(view.viewport(), &help);
    EXPECT_TRUE(QToolTip::text().contains(name)) << QToolTip::text().toStdString();
    QToolTip::hideText();
}

TEST_F(ResultsGridTest, SelectionOutlivesNewResultsAndTheNextArrowStartsOver) {
    ScopedEnvironment forced("PEBBLENOOK_RESULTS_LAYOUT", "grid");
    const Drive card = driveValue(1, "Card");
    ResultsGrid grid(*model);
    grid.resize(1040, 700);
    grid.show();
    grid.setResults(hits({I, I, I, I}, card), QStringLiteral("a"));
    // Selection is kept by id: after the hits are reversed, id 3 sits at row 1 of four.
    grid.setSelected(3);
    auto reordered = hits({I, I, I, I}, card);
    std::reverse(reordered.begin(), reordered.end());
    grid.setResults(reordered, QStringLiteral("ab"));
    EXPECT_EQ(grid.selected(), 3);
    EXPECT_EQ(gridView(grid).selectionModel()->currentIndex().row(), 1);

    // New hits without id 3 keep it as the selection but mark no row.
    grid.setResults(hits({I, I}, card), QStringLiteral("abc"));
    EXPECT_EQ(grid.selected(), 3);
    EXPECT_FALSE(gridView(grid).selectionModel()->hasSelection());
    // The next arrow then starts at the first hit, as when nothing is selected.
    QTest::keyClick(&gridView(grid), Qt::Key_Down);
    EXPECT_EQ(grid.selected(), 1);
}

TEST_F(ResultsGridTest, QuickLookOffersTheFileOnAMountedDriveElseItsPreview) {
    TempDirectory mount{"results-mount"};
    mount.write("Clips/file1.bin", "here");
    const std::int64_t cardId = addDrive(stored("Card", true));
    const std::int64_t diskId = addDrive(stored("Disk", false));
    // Points the card's mount path at the temp folder, which holds file1.bin.
    model->catalog().pool().write([&](Connection& db) {
        db.execute("UPDATE drives SET mount_path = ? WHERE id = ?", {mount.path().string(), cardId});
    });
    model->refreshDrives();
    deliver();
    // The hits carry their drives as the search saw them: unplugged.
    auto list = hits({V, V, I, I}, driveValue(cardId, "Card"));
    // Hit 2 stays on the card but its file is missing; hits 3 and 4 move to the other drive, and
    // hits 2 and 3 get passThumb.
    list[1].file.passThumb = 1;
    for (int i : {2, 3}) list[std::size_t(i)].file.driveId = diskId;
    list[2].file.passThumb = 1;
    const CatalogPaths& paths = model->catalog().paths();

    ResultsGrid grid(*model);
    grid.setResults(list, QStringLiteral("clip"));
    grid.setSelected(2);  // its file is missing from the drive
    // Hit 1 offers its file on the mounted drive, hits 2 and 3 their previews, and hit 4 nothing.
    const ResultsGrid::Candidates expected{{1, mount.path() / "Clips/file1.bin", "file1.bin"},
                                           {2, paths.thumbURL(cardId, 2), "file2.bin"},
                                           {3, paths.thumbURL(diskId, 3), "file3.bin"},
                                           {4, std::nullopt, "file4.bin"}};
    EXPECT_EQ(grid.quickLookCandidates(), expected);
    // Quick Look gets the three hits that have something to show, and index 1 is hit 2, the
    // selected one.
    EXPECT_EQ(QuickLook::shared().items().size(), 3u);
    EXPECT_EQ(QuickLook::shared().index(), 1u);

    grid.setSelected(1);
    // Selecting hit 1 points Quick Look at the file on the mounted drive.
    EXPECT_EQ(QuickLook::shared().items().at(QuickLook::shared().index()), mount.path() / "Clips/file1.bin");

    // New hits without the selected one: Quick Look no longer offers the old search.
    grid.setResults({list[2], list[3]}, QStringLiteral("clip 2"));
    EXPECT_TRUE(QuickLook::shared().items().empty());
}

TEST_F(ResultsGridTest, NoHitsShowThePlaceholderAndClearFiltersResetsEveryField) {
    ResultsGrid grid(*model);
    QSignalSpy subtitles(&grid, &ResultsGrid::subtitleChanged);
    grid.setResults({}, QStringLiteral("kayak"));
    auto* empty = grid.findChild<ResultsEmptyState*>();
    EXPECT_EQ(shown(grid), empty);
    EXPECT_FALSE(empty->offersClearFilters());
    EXPECT_TRUE(empty->title().contains(QStringLiteral("kayak")));
    // Exactly one subtitle change, to the empty text that zero hits give.
    ASSERT_EQ(subtitles.count(), 1);
    EXPECT_EQ(subtitles.at(0).at(0).toString(), QString());

    ResultFilter filter;
    filter.kind = ResultFilter::Kind::video;
    filter.camera = QStringLiteral("R5");
    filter.rate = 60;
    // With filters set, the title becomes generic and the description names the query and mentions
    // the filters.
    grid.setFilter(filter);
    EXPECT_EQ(empty->title(), QStringLiteral("No Results"));
    EXPECT_EQ(empty->description(), QStringLiteral("Nothing matches “kayak” with these filters."));
    ASSERT_TRUE(empty->offersClearFilters());

    QSignalSpy changes(&grid, &ResultsGrid::filterChanged);
    empty->findChild<QPushButton*>(QStringLiteral("clearFilters"))->click();
    // Clearing emits exactly one filterChanged carrying a default filter, and the grid's own
    // filter is no longer active.
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0).at(0).value<ResultFilter>(), ResultFilter{});
    EXPECT_FALSE(grid.filter().isActive());
}

} // namespace
