/*
 * Drives DrivePage through the shared fixture: each test adds a drive and entries to the
 * catalogue, builds a page or a whole LibraryView over the fixture's model, and calls deliver() to
 * let queued results reach the views before checking them. The tests cover which layout is in
 * force, the contents state and subtitle, scroll place and selection across folder changes,
 * history keys, table sorting against the grid, the folder tree filling while a drive is indexed,
 * Quick Look and its preview candidates, entry menus for drives that are away, grid tile layout
 * and the table's date column. Tests that need one layout store it with DrivePageLayout::store
 * before building the page.
 */
#include "DrivePageFixture.hpp"

#include "Pebblenook/LibraryView/DrivePage.hpp"
#include "Pebblenook/LibraryView/DrivePageLayout.hpp"
#include "Pebblenook/LibraryView/DriveSidebar.hpp"
#include "Pebblenook/LibraryView/EntryMenu.hpp"
#include "Pebblenook/LibraryView/FolderContentsModel.hpp"
#include "Pebblenook/LibraryView/FolderGrid.hpp"
#include "Pebblenook/LibraryView/FolderTable.hpp"
#include "Pebblenook/LibraryView/FolderTree.hpp"
#include "Pebblenook/LibraryView/FolderTreeModel.hpp"
#include "Pebblenook/LibraryView/LibraryView.hpp"
#include "Pebblenook/LibraryView/PreviewCandidates.hpp"
#include "Pebblenook/PebblenookApp/QuickLook.hpp"
#include "Pebblenook/PebblenookApp/QuickLookWindow.hpp"

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QStyle>
#include <QTest>

#include <algorithm>
#include <fstream>

namespace pebblenook::test {
namespace {

using app::DrivePage;
using app::DrivePageLayout;

// When the environment variable is set at all, it decides alone: only the exact value list gives
// the list, so an empty or unknown value shows the grid even over a stored list. When it is unset,
// the stored choice decides and is compared case-sensitively, so List falls back to the grid just
// as nothing stored does.
TEST_F(DrivePageTest, LayoutInForceFollowsTheEnvironmentThenTheStoredChoice) {
    struct Case {
        const char* environment;  // null: unset
        const char* stored;       // null: nothing stored
        bool list;
    };
    const Case cases[] = {
        {nullptr, nullptr, false}, {nullptr, "list", true}, {nullptr, "grid", false}, {nullptr, "List", false},
        {"list", "grid", true},    {"grid", "list", false}, {"", "list", false},      {"table", "list", false},
    };
    for (const auto& c : cases) {
        // Built inside the loop, so each case's environment value lasts for that iteration only.
        ScopedEnvironment environment(DrivePageLayout::environmentName, c.environment);
        // Clearing the key first keeps one case's stored choice from leaking into the next, which
        // matters for the cases that store nothing.
        QSettings().remove(QLatin1String(DrivePageLayout::settingsKey));
        if (c.stored) DrivePageLayout::store(QString::fromLatin1(c.stored));
        EXPECT_EQ(DrivePage::showList(), c.list) << (c.environment ? c.environment : "unset") << " / "
                                                 << (c.stored ? c.stored : "none");
    }
    // With nothing stored, stored() reports grid, and the key is left removed for the tests that
    // follow.
    QSettings().remove(QLatin1String(DrivePageLayout::settingsKey));
    EXPECT_EQ(DrivePageLayout::stored(), "grid");
}

// Contents go to loading whenever a folder is asked for and stay there until deliver() hands over
// the rows, while the subtitle follows the folder at once, with / for the drive's root.
TEST_F(DrivePageTest, ContentsShowTheSpinnerThenTheEntriesOrEmptyFolder) {
    const auto drive = addDrive(stored("Studio"));
    addFolder(drive, "Empty");
    addFile(drive, "a.txt");
    DrivePage page(*model, driveRecord(drive));
    EXPECT_EQ(page.contentsState(), DrivePage::ContentsState::loading);
    page.show();
    deliver();
    EXPECT_EQ(page.contentsState(), DrivePage::ContentsState::grid);
    // Two rows: the folder Empty and a.txt at the root.
    EXPECT_EQ(page.grid().model()->rowCount(), 2);

    page.state().setFolder("Empty");
    EXPECT_EQ(page.contentsState(), DrivePage::ContentsState::loading);
    EXPECT_EQ(page.subtitle(), "/Empty");
    deliver();
    EXPECT_EQ(page.contentsState(), DrivePage::ContentsState::empty);

    DrivePageLayout::store("list");
    page.state().setFolder("");
    deliver();
    // Storing list does not by itself switch this page; the test calls layoutChanged so the page
    // takes the stored choice up.
    page.layoutChanged();
    EXPECT_EQ(page.contentsState(), DrivePage::ContentsState::list);
    EXPECT_EQ(page.subtitle(), "/");
}

// Each layout kept the scroll offset of the folder before.
TEST_F(DrivePageTest, AnotherFolderOpensAtItsTop) {
    const auto drive = addDrive(stored("Studio"));
    std::vector<Entry> entries;
    // Three hundred files under each of the two folders give both views enough rows to scroll in a
    // 900 by 600 page.
    for (const char* folder : {"One", "Two"}) {
        entries.push_back({folder, true});
        for (int i = 0; i < 300; ++i) entries.push_back({std::string(folder) + "/file" + std::to_string(i) + ".txt"});
    }
    addEntries(drive, entries);
    // Both layouts run over the same catalogue, and each iteration stores its layout before
    // building a fresh page so the page starts in it.
    for (const bool list : {false, true}) {
        SCOPED_TRACE(list ? "list" : "grid");
        DrivePageLayout::store(list ? "list" : "grid");
        DrivePage page(*model, driveRecord(drive));
        page.resize(900, 600);
        page.show();
        page.state().setFolder("One");
        deliver();
        QAbstractItemView& view = list ? static_cast<QAbstractItemView&>(page.table()) : page.grid();
        // Processing events lets the view lay out its rows, so the scroll bar has a real maximum
        // before it is moved.
        QCoreApplication::processEvents();
        view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
        // Guards the test: if the view had nothing to scroll, both later checks would pass
        // trivially.
        ASSERT_GT(view.verticalScrollBar()->value(), 0);
        const int scrolled = view.verticalScrollBar()->value();
        // A refresh of the same folder keeps the place.
        page.state().reload(false);
        deliver();
        QCoreApplication::processEvents();
        EXPECT_EQ(view.verticalScrollBar()->value(), scrolled);
        // Only a change of folder sends the offset back to the top.
        page.state().setFolder("Two");
        deliver();
        QCoreApplication::processEvents();
        EXPECT_EQ(view.verticalScrollBar()->value(), 0);
    }
}

// Coming back up from Clips, the table's current row is the Clips folder, and it is selected as
// well as current.
TEST_F(DrivePageTest, GoingUpSelectsTheFolderInTheTable) {
    DrivePageLayout::store("list");
    const auto drive = addDrive(stored("Studio"));
    const auto clips = addFolder(drive, "Clips");
    addFile(drive, "Clips/a.mov");
    addFile(drive, "z.txt");
    DrivePage page(*model, driveRecord(drive));
    page.show();
    deliver();
    page.state().setFolder("Clips");
    deliver();
    page.state().goUp();
    deliver();

    const QModelIndex current = page.table().currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(page.tableRows().record(current.row()).id, clips);
    EXPECT_TRUE(page.table().selectionModel()->isSelected(current));
}

// The history keys act while the page is shown, wherever the window's keyboard is:
// on the drive just clicked in the sidebar, or in the search field just cleared.
TEST_F(DrivePageTest, HistoryKeysWorkWhileThePageShowsWhereverTheKeyboardIs) {
    const auto drive = addDrive(stored("Studio"));
    addFolder(drive, "Clips");
    addFolder(drive, "Clips/2024");
    addFile(drive, "Clips/2024/a.mov");
    app::LibraryView view(*model);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    deliver();
    auto* page = qobject_cast<DrivePage*>(view.detailPage());
    ASSERT_NE(page, nullptr);
    // Opening Clips and then Clips/2024 leaves one step of history behind and one level to go up.
    page->state().setFolder("Clips");
    deliver();
    page->state().setFolder("Clips/2024");
    deliver();

    // Each press holds Control whatever the key, and returns the folder after the resulting load
    // has been delivered.
    const auto press = [&](QWidget& where, int key) {
        QTest::keyClick(&where, Qt::Key(key), Qt::ControlModifier);
        deliver();
        return page->state().folder();
    };
    QListView& sidebar = view.sidebar().driveList();
    // Clicking the first drive in the sidebar moves keyboard focus there; the detail page must
    // still be this page for the keys to reach it.
    QTest::mouseClick(sidebar.viewport(), Qt::LeftButton, {}, sidebar.visualRect(sidebar.model()->index(0, 0)).center());
    ASSERT_TRUE(sidebar.hasFocus());
    ASSERT_EQ(view.detailPage(), page);
    // Control+[ steps back to Clips and Control+] steps forward again.
    EXPECT_EQ(press(sidebar, Qt::Key_BracketLeft), "Clips");
    EXPECT_EQ(press(sidebar, Qt::Key_BracketRight), "Clips/2024");

    QLineEdit& field = view.searchField();
    field.setFocus();
    // Typing then clearing leaves the search field focused and empty, and the assertions below
    // check that this page is still the one shown.
    QTest::keyClick(&field, Qt::Key_X);
    field.clear();
    ASSERT_TRUE(field.hasFocus());
    ASSERT_EQ(view.detailPage(), page);
    // Control+Up goes to the parent folder.
    EXPECT_EQ(press(field, Qt::Key_Up), "Clips");
    // Up leaves the folder it came from selected: Down goes back into it.
    EXPECT_EQ(press(field, Qt::Key_Down), "Clips/2024");

    // Hidden behind the results, the page takes no keys.
    QTest::keyClick(&field, Qt::Key_X);
    EXPECT_EQ(press(field, Qt::Key_BracketLeft), "Clips/2024");
    field.clear();
}

// Sorting the table by name puts the folder b between the two files, while the grid's rows keep
// folders ahead of files, so the two views hold separate orders.
TEST_F(DrivePageTest, TableSortedByNameMixesFoldersWhileTheGridKeepsThemFirst) {
    const auto drive = addDrive(stored("Studio"));
    addFolder(drive, "b");
    addFile(drive, "a.txt");
    addFile(drive, "c.txt");
    DrivePage page(*model, driveRecord(drive));
    page.show();
    deliver();

    // Emitting the header's sectionClicked signal directly acts as a click on the Name column.
    page.table().header()->sectionClicked(app::FolderContentsModel::name);
    const auto order = [](const app::FolderContentsModel& rows) {
        std::vector<std::string> names;
        for (int row = 0; row < rows.rowCount(); ++row) names.push_back(rows.record(row).name);
        return names;
    };
    EXPECT_EQ(order(page.tableRows()), (std::vector<std::string>{"a.txt", "b", "c.txt"}));
    EXPECT_EQ(order(page.gridRows()), (std::vector<std::string>{"b", "a.txt", "c.txt"}));
    EXPECT_TRUE(page.table().header()->isSortIndicatorShown());
}

TEST_F(DrivePageTest, ASortedTableOfABatchedFolderEndsSortedWithTheFolderYouCameFromSelected) {
    DrivePageLayout::store("list");
    const auto drive = addDrive(stored("Studio"));
    // One folder, Many, holding 700 subfolders and 100 files, 800 rows in all.
    std::vector<Entry> entries{{"Many", true}};
    // to_string(1000 + i).substr(1) pads to three digits: i = 5 gives 1005 and then 005, so the
    // names d000 to d699 sort as text in numeric order.
    for (int i = 0; i < 700; ++i) entries.push_back({"Many/d" + std::to_string(1000 + i).substr(1), true});
    for (int i = 0; i < 100; ++i) entries.push_back({"Many/f" + std::to_string(1000 + i).substr(1) + ".txt"});
    const auto ids = addEntries(drive, entries);
    DrivePage page(*model, driveRecord(drive));
    page.show();
    deliver();
    // Two clicks on Name; the checks below expect descending names, tested as ascending over
    // reverse iterators.
    page.table().header()->sectionClicked(app::FolderContentsModel::name);
    page.table().header()->sectionClicked(app::FolderContentsModel::name);

    // ids follows the entry order: index 0 is Many and index 1 + n is the subfolder numbered n, so
    // Many/d100 is ids[101].
    page.state().setFolder("Many/d100");
    deliver();
    page.state().goUp();
    deliver();

    std::vector<std::string> names;
    for (const auto& file : page.tableRows().sortedItems()) names.push_back(file.name);
    ASSERT_EQ(names.size(), 800u);
    EXPECT_TRUE(std::is_sorted(names.rbegin(), names.rend())) << names.front() << " ... " << names.back();
    // Both the table and the grid must have the folder just left as their current row, and the
    // page state must hold it as the selection.
    const std::pair<QAbstractItemView*, const app::FolderContentsModel*> views[] = {
        {&page.table(), &page.tableRows()}, {&page.grid(), &page.gridRows()}};
    for (const auto& [view, rows] : views) {
        const QModelIndex current = view->currentIndex();
        ASSERT_TRUE(current.isValid());
        EXPECT_EQ(rows->record(current.row()).id, ids[101]);
    }
    EXPECT_EQ(page.state().selectedFile(), ids[101]);
}

TEST_F(DrivePageTest, TheTreeOfADriveBeingReadFillsAsTheWalkSavesAndEnds) {
    const auto drive = addDrive(stored("Studio"));
    DrivePage page(*model, driveRecord(drive));
    page.show();
    deliver();
    // Row 0 of the tree model is the drive itself; it counts as read yet has no children before
    // the walk saves anything.
    const auto& folders = page.tree().folders();
    const QModelIndex root = folders.index(0, 0);
    ASSERT_TRUE(folders.isRead(root));
    EXPECT_EQ(folders.rowCount(root), 0) << "nothing saved yet";

    // Sends the model an Indexing event such as a drive walk produces, counting every scanned
    // entry as added, then delivers the results.
    const auto saved = [&](std::int64_t scanned, bool finished) {
        IndexProgress progress;
        progress.driveId = drive;
        progress.scanned = scanned;
        progress.added = scanned;
        progress.finished = finished;
        model->receive(DriveManager::Event{DriveManager::Indexing{progress}});
        deliver();
        deliver();
    };
    // Folders are written to the catalogue first, and the tree shows them only once the progress
    // event arrives.
    addFolder(drive, "Clips");
    addFolder(drive, "Clips/2024");
    saved(2, false);
    ASSERT_EQ(folders.rowCount(root), 1);
    const QModelIndex clipsRow = folders.index(0, 0, root);
    EXPECT_EQ(clipsRow.data().toString(), "Clips");
    // Clips reports children from the saved Clips/2024 before it has ever been expanded.
    EXPECT_TRUE(folders.hasChildren(clipsRow)) << "it shows an arrow";

    // Expanding Clips before the second batch checks that refilling the tree keeps it open.
    page.tree().expand(clipsRow);
    deliver();
    addFolder(drive, "Archive");
    addFolder(drive, "Clips/2025");
    saved(4, true);
    ASSERT_EQ(folders.rowCount(root), 2);
    EXPECT_EQ(folders.index(0, 0, root).data().toString(), "Archive");
    // Clips is looked up again by path because Archive now takes row 0 at the root.
    const QModelIndex clipsNow = folders.indexOf("Clips");
    ASSERT_TRUE(clipsNow.isValid());
    EXPECT_TRUE(page.tree().isExpanded(clipsNow)) << "an open folder stays open";
    EXPECT_EQ(folders.rowCount(clipsNow), 2);
}

TEST_F(DrivePageTest, SpaceIsLeftAloneWithNothingSelectedAndPreviewsTheSelection) {
    StoredDrive away = stored("Away", false);
    // Stored with false, the drive is away, so only the stored preview can be shown.
    const auto drive = addDrive(away);
    const auto file = addEntry(drive, {"beach.jpg", false, 100, 1});
    DrivePage page(*model, driveRecord(drive));
    page.show();
    deliver();

    // With nothing selected, Space is not taken and toggleQuickLook returns false.
    EXPECT_FALSE(page.toggleQuickLook());
    // A click on the tile selects it and hands over the stored preview.
    const QRect tile = page.grid().visualRect(page.gridRows().index(0, 0));
    QTest::mouseClick(page.grid().viewport(), Qt::LeftButton, {}, tile.center());
    EXPECT_EQ(page.state().selectedFile(), file);
    const auto& items = app::QuickLook::shared().items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.front(), model->catalog().paths().thumbURL(drive, file));
    // With a selection, each toggle is handled and returns true, and the window is titled with the
    // file's name.
    EXPECT_TRUE(page.toggleQuickLook());
    ASSERT_NE(app::QuickLook::shared().window(), nullptr);
    EXPECT_EQ(app::QuickLook::shared().window()->windowTitle(), "beach.jpg") << "the file's name, not the preview's";
    EXPECT_TRUE(page.toggleQuickLook());
}

TEST_F(DrivePageTest, PreviewCandidatesPreferThePresentFileAndFallBackToThePreview) {
    StoredDrive present = stored("Present");
    const auto drive = addDrive(present);
    // Gives the drive a real mount directory so files can be looked for on disk; refreshDrives and
    // deliver let the model pick up the new mount path.
    const auto mount = dir.path() / "mount";
    std::filesystem::create_directories(mount);
    model->catalog().pool().write([&](Connection& db) {
        db.execute("UPDATE drives SET mount_path = ? WHERE id = ?", {mount.string(), drive});
    });
    model->refreshDrives();
    deliver();
    // Only here.jpg is written to disk, while gone.jpg and bare.jpg exist in the catalogue alone.
    std::ofstream(mount / "here.jpg") << "x";
    const auto here = addEntry(drive, {"here.jpg", false, 1, 1});
    const auto gone = addEntry(drive, {"gone.jpg", false, 1, 1});
    const auto bare = addEntry(drive, {"bare.jpg", false, 1, 0});
    addFolder(drive, "Folder");
    const auto rows = model->catalog().children(drive, "");
    const auto& paths = model->catalog().paths();

    // Selecting here finds it on disk, so every file gets its mount path.
    const auto forHere = app::PreviewCandidates::of(rows, model->drives(), paths, here);
    const auto forGone = app::PreviewCandidates::of(rows, model->drives(), paths, gone);
    using Candidates = std::vector<app::PreviewCandidates::Candidate>;
    // Catalogue order, folders left out; only the selected file is looked for on disk.
    EXPECT_EQ(forHere, (Candidates{{bare, mount / "bare.jpg", "bare.jpg"},
                                   {gone, mount / "gone.jpg", "gone.jpg"},
                                   {here, mount / "here.jpg", "here.jpg"}}));
    // Selecting gone finds nothing on disk, so gone alone falls back to its stored preview while
    // the unselected files keep their unchecked mount paths.
    EXPECT_EQ(forGone, (Candidates{{bare, mount / "bare.jpg", "bare.jpg"},
                                   {gone, paths.thumbURL(drive, gone), "gone.jpg"},
                                   {here, mount / "here.jpg", "here.jpg"}}));

    // On a drive that is away only stored previews can be shown.
    model->catalog().pool().write([&](Connection& db) { db.execute("UPDATE drives SET is_mounted = 0"); });
    // With every drive marked unmounted, bare, whose entry differs only in its last field, gets no
    // path at all, and the others fall back to thumbURL.
    model->refreshDrives();
    deliver();
    EXPECT_EQ(app::PreviewCandidates::of(rows, model->drives(), paths, bare),
              (Candidates{{bare, std::nullopt, "bare.jpg"},
                          {gone, paths.thumbURL(drive, gone), "gone.jpg"},
                          {here, paths.thumbURL(drive, here), "here.jpg"}}));
}

TEST_F(DrivePageTest, MenusWordActionsForADriveThatIsAway) {
    const auto disk = addDrive(stored("Disk", false));
    // A drive with a remote URL is worded as a share to connect, and one without as a disk to plug
    // in.
    StoredDrive share = stored("Share", false);
    share.remoteURL = "smb://nas/share";
    const auto nas = addDrive(share);
    const auto present = addDrive(stored("Here"));
    // Collects the action texts, skipping separators.
    const auto texts = [](const std::unique_ptr<QMenu>& menu) {
        QStringList result;
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator()) result << action->text();
        }
        return result;
    };
    FileRecord file;
    file.name = "notes.txt";
    file.kind = FileKind::doc;
    using app::EntryMenu;
    EXPECT_EQ(texts(EntryMenu::make(*model, file, driveRecord(disk), EntryMenu::Layout::grid, {})),
              (QStringList{"Open when plugged in", "Reveal when plugged in"}));
    EXPECT_EQ(texts(EntryMenu::make(*model, file, driveRecord(nas), EntryMenu::Layout::table, {})),
              (QStringList{"Open when connected", "Reveal when connected"}));
    EXPECT_EQ(texts(EntryMenu::make(*model, file, driveRecord(present), EntryMenu::Layout::grid, {})),
              (QStringList{"Open", "Show in Folder"}));

    // A folder gets no menu in the grid; in the table it offers Open Folder, which passes the
    // folder record to the given callback.
    FileRecord folder;
    folder.isDir = true;
    folder.path = "Clips";
    EXPECT_EQ(EntryMenu::make(*model, folder, driveRecord(present), EntryMenu::Layout::grid, {}), nullptr);
    std::string entered;
    const auto menu = EntryMenu::make(*model, folder, driveRecord(present), EntryMenu::Layout::table,
                                      [&](const FileRecord& target) { entered = target.path; });
    ASSERT_EQ(texts(menu), QStringList{"Open Folder"});
    menu->actions().front()->trigger();
    EXPECT_EQ(entered, "Clips");
}

TEST_F(DrivePageTest, EnteringAFolderSelectsNothingAndTheGridsArrowKeysMoveWhatSpacePreviews) {
    const auto drive = addDrive(stored("Away", false));
    const auto clips = addFolder(drive, "Clips");
    const auto a = addEntry(drive, {"Clips/a.jpg", false, 100, 1});
    const auto b = addEntry(drive, {"Clips/b.jpg", false, 100, 1});
    DrivePage page(*model, driveRecord(drive));
    page.resize(900, 600);
    page.show();
    // Making the page the active window lets the grid take keyboard focus and arrow keys.
    QApplication::setActiveWindow(&page);
    deliver();
    // Clicks the tile at the given row, double-clicks it as well when twice is set, then delivers.
    const auto click = [&](int row, bool twice) {
        const QRect tile = page.grid().visualRect(page.gridRows().index(row, 0));
        QTest::mouseClick(page.grid().viewport(), Qt::LeftButton, {}, tile.center());
        if (twice) QTest::mouseDClick(page.grid().viewport(), Qt::LeftButton, {}, tile.center());
        deliver();
    };

    // Row 0 is the folder Clips, entered by the double click.
    click(0, true);
    ASSERT_EQ(page.state().folder(), "Clips");
    EXPECT_TRUE(page.grid().hasFocus());
    EXPECT_EQ(page.state().selectedFile(), std::nullopt) << "the user chose nothing in the new folder yet";
    EXPECT_FALSE(page.toggleQuickLook());
    // goUp selects the folder just left; goBack returns to Clips, where nothing had been chosen
    // yet.
    page.goUp();
    deliver();
    EXPECT_EQ(page.state().selectedFile(), clips) << "the folder just left";
    page.goBack();
    deliver();
    EXPECT_EQ(page.state().selectedFile(), std::nullopt);

    click(0, false);
    EXPECT_EQ(page.state().selectedFile(), a);
    // Right moves the selection from a to b, and Quick Look's current item moves with it.
    QTest::keyClick(&page.grid(), Qt::Key_Right);
    EXPECT_EQ(page.state().selectedFile(), b);
    const auto& look = app::QuickLook::shared();
    // Checked before indexing items, so a stale index fails the test instead of reading out of
    // range.
    ASSERT_LT(look.index(), look.items().size());
    EXPECT_EQ(look.items()[look.index()], model->catalog().paths().thumbURL(drive, b)) << "Space previews b";
}

TEST_F(DrivePageTest, TheGridHoldsAsManyTilesToARowAsItsWidthAllows) {
    const auto drive = addDrive(stored("Studio"));
    for (int i = 0; i < 8; ++i) addFile(drive, "f" + std::to_string(i) + ".txt");
    DrivePage page(*model, driveRecord(drive));
    page.resize(1200, 700);
    page.show();
    deliver();
    auto& grid = page.grid();
    ASSERT_EQ(grid.model()->rowCount(), 8);
    // frame is what the borders take beyond the viewport, so resizing to width + frame gives the
    // viewport exactly width pixels.
    const int frame = grid.width() - grid.viewport()->width();
    // The widths of a window at its smallest and a little above, where a row held one tile fewer.
    for (const int width : {300, 320, 356, 460, 500, 760}) {
        grid.resize(width + frame, 600);
        // Laying out at once makes visualRect reflect the new width.
        grid.doItemsLayout();
        const int room = grid.layoutWidth();
        // The room beside a scroll bar, never less.
        ASSERT_LE(room, grid.viewport()->width());
        ASSERT_GT(room, grid.maximumViewportSize().width() - 2 * grid.style()->pixelMetric(QStyle::PM_ScrollBarExtent));
        // Expected tiles per row: the room divided by one tile's minimum width plus spacing, and
        // at least one even when the room is narrower than a tile.
        const int columns = std::max(1, room / (app::FolderGrid::minColumnWidth + app::FolderGrid::columnSpacing));
        const int top = grid.visualRect(page.gridRows().index(0, 0)).top();
        // The first columns tiles share the top of tile 0 and end within the room, and the tile at
        // index columns starts the next row lower down.
        for (int row = 0; row < columns; ++row) {
            const QRect tile = grid.visualRect(page.gridRows().index(row, 0));
            EXPECT_EQ(tile.top(), top) << "tile " << row << " at a width of " << room;
            EXPECT_LE(tile.right(), room) << "tile " << row << " at a width of " << room;
        }
        EXPECT_GT(grid.visualRect(page.gridRows().index(columns, 0)).top(), top) << room;
    }
}

TEST_F(DrivePageTest, TheTablesDateColumnHoldsTheLongestDateWhateverTheFont) {
    DrivePageLayout::store("list");
    const auto drive = addDrive(stored("Studio"));
    // The entry's modified time is given as seconds since the epoch, held as a double.
    const auto late = addEntry(drive, {"late.txt", false, 100, 0, std::nullopt, 0,
                                       double(QDateTime(QDate(2024, 12, 28), QTime(22, 59)).toSecsSinceEpoch())});
    DrivePage page(*model, driveRecord(drive));
    // The font is enlarged by 1.6 before the page is shown, so the column has to size from the
    // font in use.
    QFont large = page.font();
    large.setPointSizeF(large.pointSizeF() * 1.6);
    page.setFont(large);
    page.show();
    deliver();
    ASSERT_EQ(page.tableRows().record(0).id, late);
    const QString date = app::FolderContentsModel::dateText(page.tableRows().record(0));
    // The Modified section must be wider than the date as rendered in the table's own font.
    EXPECT_GT(page.table().header()->sectionSize(app::FolderContentsModel::modified),
              page.table().fontMetrics().horizontalAdvance(date))
        << date.toStdString();
}

TEST_F(DrivePageTest, DoubleClickOnAFolderTileEntersIt) {
    const auto drive = addDrive(stored("Studio"));
    addFolder(drive, "Clips");
    DrivePage page(*model, driveRecord(drive));
    page.resize(900, 600);
    page.show();
    deliver();
    const QRect tile = page.grid().visualRect(page.gridRows().index(0, 0));
    // Guards the clicks: the tile's centre must lie inside the viewport for them to hit it.
    ASSERT_TRUE(page.grid().viewport()->rect().contains(tile.center())) << tile.x() << "," << tile.y();
    QTest::mouseClick(page.grid().viewport(), Qt::LeftButton, {}, tile.center());
    QTest::mouseDClick(page.grid().viewport(), Qt::LeftButton, {}, tile.center());
    // The folder changes right after the double click, before anything is delivered.
    EXPECT_EQ(page.state().folder(), "Clips");
    deliver();
}

} // namespace
} // namespace pebblenook::test
