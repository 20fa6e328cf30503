/*
 * Checks the drive sidebar against the shared library model. Each test stores drives through the
 * fixture's addDrive and stored helpers, builds a DriveSidebar on the model, changes the model or
 * the catalogue, and reads the widgets back. After an event or a reread, deliver() runs so that
 * queued model updates reach the rows. The cases cover row texts and the empty hint, the walk
 * spinner, the context menu, the pause toggle, the one highlight shared by tools and rows, the
 * Delete key, and a rescan of a share the catalogue no longer sees mounted.
 */
#include "LibraryModelFixture.hpp"
#include "QuickRelativeTimes.hpp"

#include "Pebblenook/LibraryView/DriveListModel.hpp"
#include "Pebblenook/LibraryView/DrivePauseToggle.hpp"
#include "Pebblenook/LibraryView/DriveRow.hpp"
#include "Pebblenook/LibraryView/DriveSidebar.hpp"
#include "Pebblenook/LibraryView/DriveWorkMark.hpp"
#include "Pebblenook/LibraryView/SidebarTexts.hpp"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <functional>
#include <utility>

using namespace pebblenook;
using namespace pebblenook::app;
using Tool = DriveSidebar::Tool;

namespace {

class DriveSidebarTest : public test::LibraryModelTest {
protected:
    // Searches the model's current drive list by id. An id that is not in it throws, so a test
    // that asks for a removed drive fails loudly instead of reading a default record.
    const Drive& drive(std::int64_t id) {
        for (const Drive& d : model->drives()) {
            if (d.id == id) return d;
        }
        throw std::runtime_error("no such drive");
    }
    // Flattens a menu to its action texts, with each separator written as "-", so a whole menu
    // layout can be compared as one list.
    static QStringList titles(QMenu& menu) {
        QStringList out;
        for (QAction* action : menu.actions()) out << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return out;
    }
    // Matches the full text, trailing ellipsis included, and returns null when no action has it;
    // tests use this to check that an action is absent.
    static QAction* action(QMenu& menu, const QString& title) {
        for (QAction* a : menu.actions()) {
            if (a->text() == title) return a;
        }
        return nullptr;
    }
};

// Counts what the toggle asks of the background loop; a fake because the real loop
// restarts on its own thread and leaves nothing to count.
class CountingLoopFake final : public BackgroundLoop {
public:
    // Start and stop do nothing, so poke is the only call that leaves a trace.
    void start() override {}
    void stop() override {}
    void poke() override { ++pokes; }
    int pokes = 0;
};

TEST_F(DriveSidebarTest, RowsShowNameAvailabilityCountAndTheEmptyHintOnlyWithoutDrives) {
    DriveSidebar sidebar(*model);
    sidebar.show();
    EXPECT_EQ(sidebar.driveRows().rowCount(), 0);
    EXPECT_FALSE(sidebar.emptyHint().isHidden());
    EXPECT_EQ(sidebar.emptyHint().text(), QStringLiteral("Plug in a drive, or add a folder"));

    // The first two names differ only in case. The second is stored with false and is shown by its
    // last-seen time. A folder path and a remote URL give the other two availability words.
    addDrive([&] { auto d = stored("archive"); d.fileCount = 12345; return d; }());
    addDrive(stored("Archive", false));
    addDrive([&] { auto d = stored("Music"); d.folderPath = "/home/me/Music"; return d; }());
    addDrive([&] { auto d = stored("NAS"); d.remoteURL = "smb://nas/share"; return d; }());
    EXPECT_TRUE(sidebar.emptyHint().isHidden());
    ASSERT_EQ(sidebar.driveRows().rowCount(), 4);

    QStringList seen;
    for (int row = 0; row < 4; ++row) {
        DriveRow* widget = sidebar.rowWidget(row);
        ASSERT_NE(widget, nullptr);
        // Each row is folded into "name | availability | count" so that expected rows read as one
        // string; a count of 12345 is shown grouped as 12,345.
        seen << widget->name() + QStringLiteral(" | ") + widget->availability() + QStringLiteral(" | ") +
                    widget->countText();
    }
    // Names that differ only in case sit together, in the catalogue's order.
    EXPECT_EQ(seen.mid(0, 2).join(QLatin1Char(';')).toLower(),
              QStringLiteral("archive | plugged in | 12,345;archive | last seen 2 hours ago | 0"));
    EXPECT_EQ(seen[2], QStringLiteral("Music | on this computer | 0"));
    EXPECT_EQ(seen[3], QStringLiteral("NAS | connected | 0"));
}

// The list is read again only when a drive comes or goes: a drive ejected before a quiet
// spell still said "now" minutes later.
TEST_F(DriveSidebarTest, LastSeenMovesOnWhileTheListStaysAsItIs) {
    // Keeps the sidebar's refresh period within a minute, so a shown relative time lags the clock
    // by at most that much.
    EXPECT_LE(SidebarTexts::relativeTimeRefresh, std::chrono::minutes(1));
    const test::QuickRelativeTimes quick;
    const auto id = addDrive(stored("Card", false));
    // Stamps last_seen with the fake clock's current time, in seconds since 1970, then rereads the
    // drives so the row starts at "last seen now".
    model->catalog().pool().write([&](Connection& db) {
        db.execute("UPDATE drives SET last_seen = ? WHERE id = ?", {secondsSince1970(clock->now()), id});
    });
    model->refreshDrives();
    deliver();
    DriveSidebar sidebar(*model);
    sidebar.show();
    ASSERT_NE(sidebar.rowWidget(0), nullptr);
    EXPECT_EQ(sidebar.rowWidget(0)->availability(), QStringLiteral("last seen now"));
    using std::chrono::minutes;
    // The spells add up: 5 minutes, then 20 more, so the second expected text is 25 minutes ago,
    // not 20.
    const std::pair<minutes, const char*> quietSpells[] = {{minutes(5), "last seen 5 minutes ago"},
                                                            {minutes(20), "last seen 25 minutes ago"}};
    for (const auto& [spell, words] : quietSpells) {
        clock->advance(spell);
        const auto shown = [&] { return sidebar.rowWidget(0)->availability(); };
        // Only the fake clock moves and the drive list is never reread, so the text can change
        // only through the sidebar's own periodic refresh. qWaitFor spins the event loop for up to
        // 10 seconds of real time.
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == QLatin1String(words); }, 10'000)) << "still " << shown().toStdString();
    }
}

TEST_F(DriveSidebarTest, AnUnfinishedWalkShowsTheSpinnerInPlaceOfCountAndMark) {
    const auto id = addDrive([&] { auto d = stored("Archive"); d.fileCount = 3; return d; }());
    DriveSidebar sidebar(*model);
    sidebar.show();
    DriveRow* row = sidebar.rowWidget(0);
    ASSERT_NE(row, nullptr);
    EXPECT_FALSE(row->spinning());

    // A progress event whose finished flag is left unset stands for a walk that is still running
    // on this drive.
    IndexProgress walk;
    walk.driveId = id;
    walk.scanned = 10;
    model->receive(DriveManager::Event{DriveManager::Indexing{walk}});
    deliver();
    // The row widget is looked up again after the delivery instead of reusing the earlier pointer.
    row = sidebar.rowWidget(0);
    EXPECT_TRUE(row->spinning());
    EXPECT_TRUE(row->workMark().isHidden());
    EXPECT_EQ(row->countText(), QString());

    // The same progress, now marked finished, ends the walk: the spinner stops and the count shows
    // the stored 3, not the walk's scanned 10.
    walk.finished = true;
    model->receive(DriveManager::Event{DriveManager::Indexing{walk}});
    deliver();
    row = sidebar.rowWidget(0);
    EXPECT_FALSE(row->spinning());
    EXPECT_EQ(row->countText(), QStringLiteral("3"));
}

TEST_F(DriveSidebarTest, MenuOffersRescanOnlyForAPresentDriveAndRemoveAsksFirst) {
    const auto present = addDrive(stored("Present"));
    const auto away = addDrive([&] { auto d = stored("Away", false); d.paused = true; return d; }());
    DriveSidebar sidebar(*model);

    // A mounted, unpaused drive gets Rescan, Pause enrichment, a separator and Remove, in that
    // order.
    auto menu = sidebar.menuFor(drive(present));
    EXPECT_EQ(titles(*menu), (QStringList{QStringLiteral("Rescan"), QStringLiteral("Pause enrichment"), QStringLiteral("-"),
                                          QStringLiteral("Remove from Pebblenook…")}));
    EXPECT_TRUE(action(*menu, QStringLiteral("Rescan"))->isEnabled());

    // The away drive was stored paused and not mounted, so its menu offers Resume and keeps Rescan
    // disabled.
    menu = sidebar.menuFor(drive(away));
    EXPECT_FALSE(action(*menu, QStringLiteral("Rescan"))->isEnabled());
    EXPECT_TRUE(action(*menu, QStringLiteral("Resume enrichment"))->isEnabled());

    // Triggering Remove only records a pending confirmation for that drive; the drive count stays
    // at 2, so nothing is removed before it is confirmed.
    action(*menu, QStringLiteral("Remove from Pebblenook…"))->trigger();
    ASSERT_TRUE(model->confirmRemove());
    EXPECT_EQ(model->confirmRemove()->id, away);
    EXPECT_EQ(model->drives().size(), 2u);
}

TEST_F(DriveSidebarTest, PauseToggleStoresTheFlagPokesTheLoopOnceAndRereadsTheDrives) {
    const auto id = addDrive(stored("Archive"));
    CountingLoopFake loop;
    int refreshes = 0;
    // One call flips the stored flag, pokes the loop and calls the refresh callback, each exactly
    // once.
    DrivePauseToggle::toggle(drive(id), model->catalog(), loop, [&] { ++refreshes; });
    EXPECT_TRUE(model->catalog().drive(id)->paused);
    EXPECT_EQ(loop.pokes, 1);
    EXPECT_EQ(refreshes, 1);

    // A write that fails (the drive is gone) still pokes and re-reads.
    Drive gone = drive(id);
    // 999 matches none of the drives this test stored, so the write has nothing to change, yet
    // both counters still rise to 2.
    gone.id = 999;
    DrivePauseToggle::toggle(gone, model->catalog(), loop, [&] { ++refreshes; });
    EXPECT_EQ(loop.pokes, 2);
    EXPECT_EQ(refreshes, 2);
}

TEST_F(DriveSidebarTest, ResumeFromTheMenuStoresTheFlagAndTheMenuFlips) {
    const auto id = addDrive([&] { auto d = stored("Archive"); d.paused = true; return d; }());
    DriveSidebar sidebar(*model);
    auto menu = sidebar.menuFor(drive(id));
    // The flag is checked both in the catalogue and in the model's reread list, and a freshly
    // built menu then offers Pause.
    action(*menu, QStringLiteral("Resume enrichment"))->trigger();
    deliver();
    EXPECT_FALSE(model->catalog().drive(id)->paused);
    EXPECT_FALSE(drive(id).paused);
    menu = sidebar.menuFor(drive(id));
    EXPECT_NE(action(*menu, QStringLiteral("Pause enrichment")), nullptr);
}

TEST_F(DriveSidebarTest, ToolsAndDriveRowsShareOneHighlight) {
    const auto first = addDrive(stored("A"));
    const auto second = addDrive(stored("B"));
    DriveSidebar sidebar(*model);
    sidebar.show();
    // With drives present, the first row starts selected in both the model and the list view.
    EXPECT_EQ(model->selectedDriveId(), first);
    EXPECT_EQ(sidebar.driveList().currentIndex().row(), 0);

    // Choosing a tool clears the drive selection in the model and in the list view, so only one
    // highlight shows.
    sidebar.toolButton(Tool::duplicates).click();
    EXPECT_TRUE(model->showDuplicates());
    EXPECT_TRUE(sidebar.toolHighlighted(Tool::duplicates));
    EXPECT_FALSE(model->selectedDriveId());
    EXPECT_TRUE(sidebar.driveList().selectionModel()->selectedIndexes().isEmpty());

    // Selecting a row works the other way: it selects drive B in the model and clears the tool's
    // highlight.
    sidebar.driveList().setCurrentIndex(sidebar.driveRows().index(1));
    EXPECT_EQ(model->selectedDriveId(), second);
    EXPECT_FALSE(sidebar.toolHighlighted(Tool::duplicates));
    // The work ring of the selected row is drawn in the selection's text colour, not its accent.
    const auto onSelection = [&](int row) {
        auto* widget = qobject_cast<DriveRow*>(sidebar.driveList().indexWidget(sidebar.driveRows().index(row)));
        return widget && widget->workMark().onSelection();
    };
    EXPECT_FALSE(onSelection(0));
    EXPECT_TRUE(onSelection(1));

    // People opens for the drive selected last, B, and takes the highlight; Selects stays
    // unhighlighted.
    sidebar.toolButton(Tool::people).click();
    EXPECT_TRUE(sidebar.toolHighlighted(Tool::people));
    EXPECT_EQ(model->peopleDriveId(), second);
    EXPECT_FALSE(sidebar.toolHighlighted(Tool::selects));
    // Nobody named and no selects: no counts.
    EXPECT_EQ(sidebar.toolCount(Tool::people), QString());
    EXPECT_EQ(sidebar.toolCount(Tool::selects), QString());

    // Selects only emits a request signal, which the spy counts once.
    QSignalSpy selects(&sidebar, &DriveSidebar::selectsRequested);
    sidebar.toolButton(Tool::selects).click();
    EXPECT_EQ(selects.count(), 1);
}

TEST_F(DriveSidebarTest, DeleteKeyAsksToRemoveTheSelectedDrive) {
    const auto id = addDrive(stored("Archive"));
    DriveSidebar sidebar(*model);
    sidebar.show();
    // Key presses reach the list only when its window is active and the list has focus, so the
    // test waits for activation before pressing Delete.
    QApplication::setActiveWindow(&sidebar);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sidebar));
    sidebar.driveList().setFocus();
    QTest::keyClick(&sidebar.driveList(), Qt::Key_Delete);
    ASSERT_TRUE(model->confirmRemove());
    EXPECT_EQ(model->confirmRemove()->id, id);
}

TEST_F(DriveSidebarTest, RescanOfADriveTheCatalogueNoLongerSeesMountedSaysSo) {
    // The catalogue stores the share as not mounted while this copy claims it is; rescan answers
    // with a toast that names the drive.
    const auto id = addDrive([&] { auto d = stored("NAS", false); d.remoteURL = "smb://nas/share"; return d; }());
    Drive stale = drive(id);
    stale.isMounted = true;
    model->rescan(stale);
    ASSERT_TRUE(model->toast());
    EXPECT_EQ(*model->toast(), QStringLiteral("NAS is not connected"));
}

} // namespace
