/*
 * Tests the tray's menu bar view: first the static `status` function, which turns a drive and the
 * map of running index walks into a state and a word, then the view itself, built on the settings
 * model and checked through child widgets found by object name. Drive rows follow drives added to
 * the model and the indexing events handed to it and delivered. The pause box, the shortcut label
 * and the command buttons are checked too; the buttons reach a shell only when a FakeShell exists.
 */
#include "SettingsFixture.hpp"

#include "Pebblenook/PebblenookApp/MenuBarView.hpp"
#include "Pebblenook/PebblenookApp/TrayIcon.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QTest>
#include <QToolButton>

namespace pebblenook::test {
namespace {

using app::MenuBarView;

// Builds the progress of one walk; `finished` defaults to false, so a plain call stands for a walk
// still running.
IndexProgress walk(std::int64_t driveId, std::int64_t scanned, bool finished = false) {
    IndexProgress progress;
    progress.driveId = driveId;
    progress.scanned = scanned;
    progress.finished = finished;
    return progress;
}

TEST(MenuBarViewStatus, AWalkInProgressShowsItsCountThenTheDrivesState) {
    // The count is formatted with the default locale, so it is pinned to US English to get a comma
    // as the group separator: 12345 reads "12,345".
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Drive mounted;
    mounted.id = 1;
    mounted.isMounted = true;
    Drive unplugged;
    unplugged.id = 2;
    std::map<std::int64_t, IndexProgress> progress;
    // With an empty progress map each drive reads its own state, taken from `isMounted`.
    EXPECT_EQ(MenuBarView::status(mounted, progress).word, QStringLiteral("mounted"));
    EXPECT_EQ(MenuBarView::status(unplugged, progress).word, QStringLiteral("unplugged"));

    progress[1] = walk(1, 12345);
    // An unfinished entry under the drive's id turns it to `reading`, and the word is the scanned
    // count followed by an ellipsis.
    const auto reading = MenuBarView::status(mounted, progress);
    EXPECT_EQ(reading.state, MenuBarView::DriveState::reading);
    EXPECT_EQ(reading.word, QStringLiteral("12,345\u2026"));
    // The map keeps the finished entry; only `finished` decides.
    progress[1].finished = true;
    EXPECT_EQ(MenuBarView::status(mounted, progress).state, MenuBarView::DriveState::mounted);
    // An unplugged drive whose last walk never finished reads unplugged once nothing runs.
    progress[2] = walk(2, 7, true);
    EXPECT_EQ(MenuBarView::status(unplugged, progress).word, QStringLiteral("unplugged"));
}

// A drive with a `folderPath` uses folder words: mounted reads "on this computer" in the mounted
// state, and not mounted reads "missing" in the unplugged state.
TEST(MenuBarViewStatus, AFolderDriveIsOnThisComputerOrMissing) {
    Drive folder;
    folder.id = 3;
    folder.folderPath = "/home/me/Music";
    folder.isMounted = true;
    const std::map<std::int64_t, IndexProgress> progress;
    EXPECT_EQ(MenuBarView::status(folder, progress).word, QStringLiteral("on this computer"));
    EXPECT_EQ(MenuBarView::status(folder, progress).state, MenuBarView::DriveState::mounted);
    folder.isMounted = false;
    EXPECT_EQ(MenuBarView::status(folder, progress).word, QStringLiteral("missing"));
    EXPECT_EQ(MenuBarView::status(folder, progress).state, MenuBarView::DriveState::unplugged);
}

class MenuBarViewTest : public SettingsModelTest {
protected:
    // Collects the text of every label named "status" under the "drives" widget, in the order
    // `findChildren` returns them. Most tests therefore check membership rather than order.
    QStringList statusWords(const MenuBarView& view) const {
        QStringList words;
        for (const QLabel* label : view.findChild<QWidget*>(QStringLiteral("drives"))->findChildren<QLabel*>(QStringLiteral("status"))) {
            words << label->text();
        }
        return words;
    }
};

TEST_F(MenuBarViewTest, WithoutDrivesItSaysSoAndOffersTheCommands) {
    MenuBarView view(*model);
    view.show();
    // After `show` the view takes exactly `windowWidth`.
    EXPECT_EQ(view.width(), MenuBarView::windowWidth);
    auto* empty = view.findChild<QLabel*>(QStringLiteral("noDrives"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisibleTo(&view));
    EXPECT_EQ(empty->text(), QStringLiteral("No drives catalogued yet."));
    QStringList commands;
    for (const QToolButton* button : view.findChildren<QToolButton*>()) commands << button->text();
    // Compared as an ordered list, so the buttons must come back from `findChildren` in this
    // order.
    EXPECT_EQ(commands, (QStringList{"Quick Search", "Open Library", "Settings\u2026", "Quit Pebblenook"}));
}

TEST_F(MenuBarViewTest, DriveRowsFollowTheDrivesAndTheirWalks) {
    MenuBarView view(*model);
    view.show();
    const std::int64_t first = addDrive("Footage", true);
    addDrive("Backup", false);
    // A drive added to the model hides the empty-list label.
    EXPECT_FALSE(view.findChild<QLabel*>(QStringLiteral("noDrives"))->isVisibleTo(&view));
    ASSERT_EQ(statusWords(view).size(), 2);
    EXPECT_TRUE(statusWords(view).contains(QStringLiteral("mounted")));
    EXPECT_TRUE(statusWords(view).contains(QStringLiteral("unplugged")));

    // A running walk of 1500 shows "1,500…" on the first drive's row. The finished event at 2000
    // drops the count, and the row reads mounted again.
    model->receive(DriveManager::Event{DriveManager::Indexing{walk(first, 1500)}});
    deliver();
    EXPECT_TRUE(statusWords(view).contains(QStringLiteral("1,500\u2026")));
    model->receive(DriveManager::Event{DriveManager::Indexing{walk(first, 2000, true)}});
    deliver();
    EXPECT_FALSE(statusWords(view).contains(QStringLiteral("2,000\u2026")));
    EXPECT_TRUE(statusWords(view).contains(QStringLiteral("mounted")));

    const auto* row = view.findChild<QWidget*>(QStringLiteral("drive-%1").arg(first));
    ASSERT_NE(row, nullptr);
    const auto* word = row->findChild<QLabel*>(QStringLiteral("status"));
    // Rows are named "drive-<id>". A mounted drive's status word takes `ViewStyle::presentColor`
    // as its text colour.
    EXPECT_EQ(word->palette().color(QPalette::WindowText), app::ViewStyle::presentColor());
}

TEST_F(MenuBarViewTest, ADriveWhoseLastWalkStoppedEarlySaysSoOnceNoWalkRuns) {
    MenuBarView view(*model);
    view.show();
    const std::int64_t drive = addDrive("Footage", true);
    addDrive("Backup", false);
    model->catalog().pool().write([&](Connection& db) {
        // The update has no WHERE clause, so it marks every row, mounted and unplugged alike.
        // After the refresh, both rows read `stoppedEarly`.
        db.execute("UPDATE drives SET scan_open = 1, scan_started = 1700000000");
    });
    model->refreshDrives();
    deliver();
    EXPECT_EQ(statusWords(view), (QStringList{MenuBarView::stoppedEarly, MenuBarView::stoppedEarly}));

    // Read again: the count while the walk runs.
    model->receive(DriveManager::Event{DriveManager::Indexing{walk(drive, 40)}});
    deliver();
    // For the drive being walked, the running count takes the place of `stoppedEarly`.
    EXPECT_TRUE(statusWords(view).contains(QStringLiteral("40\u2026")));
}

TEST_F(MenuBarViewTest, PauseSwitchesTheLoopsUserPauseAndStartsUnticked) {
    MenuBarView view(*model);
    view.show();
    auto* pause = view.findChild<QCheckBox*>(QStringLiteral("pause"));
    ASSERT_NE(pause, nullptr);
    EXPECT_FALSE(pause->isChecked());
    pause->click();
    // One click sets `userPaused` both in the scheduler's settings and on the model, and the
    // scheduler reports "Paused" as its reason.
    EXPECT_TRUE(model->scheduler().settings().userPaused);
    EXPECT_TRUE(model->userPaused());
    EXPECT_EQ(model->scheduler().pauseReason(), std::optional<std::string>("Paused"));
    // It survives a change of the other pause rules and is never stored.
    model->setQuietHoursEnabled(true);
    EXPECT_TRUE(model->scheduler().settings().userPaused);
    EXPECT_TRUE(pause->isChecked());
    pause->click();
    EXPECT_FALSE(model->scheduler().settings().userPaused);
    EXPECT_FALSE(pause->isChecked());
}

TEST_F(MenuBarViewTest, TheShortcutFollowsTheRecordedOne) {
    MenuBarView view(*model);
    auto* shortcut = view.findChild<QLabel*>(QStringLiteral("shortcut"));
    ASSERT_NE(shortcut, nullptr);
    // The label holds the default shortcut text even before the view is shown. `setHotKeyLabel`
    // changes it in place.
    EXPECT_EQ(shortcut->text(), QStringLiteral("Ctrl+Alt+Space"));
    model->setHotKeyLabel(QStringLiteral("Ctrl+Shift+K"));
    EXPECT_EQ(shortcut->text(), QStringLiteral("Ctrl+Shift+K"));
}

class MenuBarViewWithFakeShell : public MenuBarViewTest {
protected:
    // Built with the fixture, so it already exists when each test body builds its view, and it
    // counts each command it receives.
    FakeShell shell;
};

TEST_F(MenuBarViewWithFakeShell, CommandsGoToTheShell) {
    MenuBarView view(*model);
    view.show();
    QTest::mouseClick(view.findChild<QToolButton*>(QStringLiteral("quickSearch")), Qt::LeftButton);
    QTest::mouseClick(view.findChild<QToolButton*>(QStringLiteral("openLibrary")), Qt::LeftButton);
    QTest::mouseClick(view.findChild<QToolButton*>(QStringLiteral("settings")), Qt::LeftButton);
    // One click on each button gives exactly one call of the matching kind.
    EXPECT_EQ(shell.searchToggles, 1);
    EXPECT_EQ(shell.libraryFocuses, 1);
    EXPECT_EQ(shell.settingsShown, 1);
}

// Without a shell, the clicks must neither fail nor hide the view.
TEST_F(MenuBarViewTest, WithoutAShellTheCommandsDoNothing) {
    MenuBarView view(*model);
    view.show();
    QTest::mouseClick(view.findChild<QToolButton*>(QStringLiteral("quickSearch")), Qt::LeftButton);
    QTest::mouseClick(view.findChild<QToolButton*>(QStringLiteral("openLibrary")), Qt::LeftButton);
    EXPECT_TRUE(view.isVisible());
}

// A popup has no window manager's frame or shadow: the tray window draws its own edge.
TEST_F(SettingsModelTest, TheTrayWindowHasAnEdgeOfItsOwn) {
    app::TrayIcon tray(*model);
    // The tray's window has to be a QFrame with a frame wider than zero for its edge to be drawn.
    const auto* frame = qobject_cast<const QFrame*>(&tray.window());
    ASSERT_NE(frame, nullptr);
    EXPECT_GT(frame->frameWidth(), 0);
}

} // namespace
} // namespace pebblenook::test
