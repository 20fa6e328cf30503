/*
 * Checks the text builders behind the drive page and the shared views under an English (United
 * States) locale: capped percentages, lines for unread folders and counts, indexing progress and
 * what is left to do, drive status words, and the wording for a folder drive that is missing. Each
 * test feeds plain DriveStats, Drive or IndexProgress values and compares exact strings, so any
 * change of wording or number format shows up here.
 */
#include "Pebblenook/LibraryView/DrivePageTexts.hpp"
#include "Pebblenook/SharedViews/ViewTexts.hpp"
#include "Pebblenook/SelectsViews/ClipMarkerText.hpp"

#include <QLocale>

#include <gtest/gtest.h>

namespace pebblenook::test {
namespace {

using app::ClipMarkerText;
using app::DrivePageTexts;
using app::ViewTexts;

class DrivePageTextsTest : public ::testing::Test {
protected:
    // Fixing the default locale makes grouping use commas, as in 1,234, whatever the machine's own
    // locale.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TEST_F(DrivePageTextsTest, CappedPercentStaysBelowAHundredUntilDone) {
    struct Case {
        std::int64_t done, total;
        int expected;
    };
    // Percent truncates (2 of 3 gives 66) and stays at 99 even when done equals total; a total of
    // zero or below gives 100, and a negative done gives 0.
    const Case cases[] = {{0, 3, 0}, {2, 3, 66}, {999, 1000, 99}, {1000, 1000, 99}, {5, 0, 100}, {0, -1, 100}, {-2, 10, 0}};
    for (const auto& c : cases) EXPECT_EQ(DrivePageTexts::cappedPercent(c.done, c.total), c.expected) << c.done << "/" << c.total;
}

TEST_F(DrivePageTextsTest, TheUnreadFoldersLineNamesAFewOfThem) {
    EXPECT_EQ(DrivePageTexts::unreadFoldersLine(1), QStringLiteral("1 folder could not be read."));
    EXPECT_EQ(DrivePageTexts::unreadFoldersLine(2, {"Private", "Backups/Old"}),
              QStringLiteral("2 folders could not be read: /Private, /Backups/Old."));
    // At most three folders are named, each with a leading slash, and the rest are counted: 1234 -
    // 3 gives 1,231 more.
    EXPECT_EQ(DrivePageTexts::unreadFoldersLine(1234, {"A", "B", "C", "D"}),
              QStringLiteral("1,234 folders could not be read: /A, /B, /C and 1,231 more."));
}

TEST_F(DrivePageTextsTest, CountLineUsesGroupingAndSingularForOne) {
    DriveStats stats;
    EXPECT_EQ(DrivePageTexts::countLine(stats), QString::fromUtf8("On this drive: 0 files · 0 folders"));
    stats.files = 1;
    stats.folders = 1;
    // A count of one takes the singular file and folder.
    EXPECT_EQ(DrivePageTexts::countLine(stats), QString::fromUtf8("On this drive: 1 file · 1 folder"));
    stats.files = 12345;
    stats.folders = 2;
    EXPECT_EQ(DrivePageTexts::countLine(stats), QString::fromUtf8("On this drive: 12,345 files · 2 folders"));
}

TEST_F(DrivePageTextsTest, ProgressLineGivesSearchAndSceneShares) {
    DriveStats stats;
    stats.files = 3;
    stats.ready = 2;
    // 2 ready out of 3 files gives 66%.
    EXPECT_EQ(DrivePageTexts::progressLine(stats), "File names are searchable now. Search inside files: 66% ready.");
    stats.ready = 3;
    // Once every file is ready and videos exist, the line reports the scene scan instead: 10
    // videos with 1 pending gives 90%, and with no videos counted it reads 100% even though one
    // scan is still pending.
    stats.byKind[FileKind::video] = 10;
    stats.pendingScenes = 10;
    EXPECT_EQ(DrivePageTexts::progressLine(stats), "File names are searchable now. Scene-by-scene video scan: 0% done.");
    stats.pendingScenes = 1;
    EXPECT_EQ(DrivePageTexts::progressLine(stats), "File names are searchable now. Scene-by-scene video scan: 90% done.");
    stats.byKind.clear();
    EXPECT_EQ(DrivePageTexts::progressLine(stats), "File names are searchable now. Scene-by-scene video scan: 100% done.");
}

TEST_F(DrivePageTextsTest, ProgressHelpListsOnlyWhatIsLeft) {
    DriveStats stats;
    stats.pending.thumb = 5;
    EXPECT_TRUE(DrivePageTexts::progressHelp(stats).startsWith("Still to do: 5 previews. You can browse"));
    // Each pending kind adds its own part, joined by a middle dot, with grouping on its count.
    stats.pending.vec = 1200;
    stats.pendingScenes = 2;
    EXPECT_TRUE(DrivePageTexts::progressHelp(stats).startsWith(QString::fromUtf8(
        "Still to do: 5 previews · 1,200 to prepare for \u201cwhat's in it\u201d search · 2 videos to scan scene by scene. ")));
}

TEST_F(DrivePageTextsTest, StatusSaysWhereTheDriveIs) {
    Drive drive;
    drive.isMounted = true;
    EXPECT_EQ(DrivePageTexts::statusText(drive), "Plugged in");
    drive.folderPath = "/home/me";
    EXPECT_EQ(DrivePageTexts::statusText(drive), "On this computer");
    drive.folderPath.reset();
    drive.remoteURL = "smb://nas/share";
    EXPECT_EQ(DrivePageTexts::statusText(drive), "Connected");
    // Unmounted, a remote URL reads Not Connected and no URL reads Not Plugged In.
    drive.isMounted = false;
    EXPECT_EQ(DrivePageTexts::statusText(drive), "Not Connected");
    drive.remoteURL.reset();
    EXPECT_EQ(DrivePageTexts::statusText(drive), "Not Plugged In");
}

// A folder drive is on this computer or not where it was: nothing to plug in or eject.
TEST_F(DrivePageTextsTest, AFolderIsNeverToldToBePluggedIn) {
    Drive folder;
    folder.name = "Music";
    folder.folderPath = "/home/me/Music";
    // With folderPath set and not mounted, the drive reads as missing in every text.
    EXPECT_EQ(DrivePageTexts::statusText(folder), "Missing");
    EXPECT_EQ(ViewTexts::stateWord(folder), "missing");
    EXPECT_EQ(ViewTexts::offlineSuffix(folder), "when it's back");
    EXPECT_EQ(ViewTexts::availabilityHelp(folder),
              "Music is missing. You can still find this file and see its preview. Put the folder back where it was "
              "to open it.");
    EXPECT_EQ(ClipMarkerText::offlineTitle(folder), "Music is missing");
    EXPECT_TRUE(ClipMarkerText::offlineDescription(folder).startsWith("Put the folder Music back where it was to play"));
    EXPECT_EQ(ClipMarkerText::menuEntry(folder), QString::fromUtf8("Mark In and Out\u2026 (put back Music)"));
    folder.isMounted = true;
    EXPECT_EQ(ViewTexts::stateWord(folder), "on this computer");
}

TEST_F(DrivePageTextsTest, CataloguingLineGroupsOnlyTheScannedCount) {
    IndexProgress progress;
    progress.scanned = 12345;
    progress.added = 1500;
    progress.changed = 2;
    // Only the scanned count gets grouping, so 1500 stays ungrouped.
    EXPECT_EQ(DrivePageTexts::cataloguingLine(progress), QString::fromUtf8("Cataloguing… 12,345 scanned, 1500 new, 2 changed"));
}

} // namespace
} // namespace pebblenook::test
