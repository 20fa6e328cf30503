#include "Pebblenook/LibraryView/DrivePageTexts.hpp"

#include <QLocale>

#include <gtest/gtest.h>

namespace pebblenook::test {
namespace {

using app::DrivePageTexts;

class DrivePageTextsTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TEST_F(DrivePageTextsTest, CappedPercentStaysBelowAHundredUntilDone) {
    struct Case {
        std::int64_t done, total;
        int expected;
    };
    const Case cases[] = {{0, 3, 0}, {2, 3, 66}, {999, 1000, 99}, {1000, 1000, 99}, {5, 0, 100}, {0, -1, 100}, {-2, 10, 0}};
    for (const auto& c : cases) EXPECT_EQ(DrivePageTexts::cappedPercent(c.done, c.total), c.expected) << c.done << "/" << c.total;
}

TEST_F(DrivePageTextsTest, CountLineUsesGroupingAndSingularForOne) {
    DriveStats stats;
    EXPECT_EQ(DrivePageTexts::countLine(stats), QString::fromUtf8("On this drive: 0 files · 0 folders"));
    stats.files = 1;
    stats.folders = 1;
    EXPECT_EQ(DrivePageTexts::countLine(stats), QString::fromUtf8("On this drive: 1 file · 1 folder"));
    stats.files = 12345;
    stats.folders = 2;
    EXPECT_EQ(DrivePageTexts::countLine(stats), QString::fromUtf8("On this drive: 12,345 files · 2 folders"));
}

TEST_F(DrivePageTextsTest, ProgressLineGivesSearchAndSceneShares) {
    DriveStats stats;
    stats.files = 3;
    stats.ready = 2;
    EXPECT_EQ(DrivePageTexts::progressLine(stats), "File names are searchable now. Search inside files: 66% ready.");
    stats.ready = 3;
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
    drive.isMounted = false;
    EXPECT_EQ(DrivePageTexts::statusText(drive), "Not Connected");
    drive.remoteURL.reset();
    EXPECT_EQ(DrivePageTexts::statusText(drive), "Not Plugged In");
}

TEST_F(DrivePageTextsTest, CataloguingLineGroupsOnlyTheScannedCount) {
    IndexProgress progress;
    progress.scanned = 12345;
    progress.added = 1500;
    progress.changed = 2;
    EXPECT_EQ(DrivePageTexts::cataloguingLine(progress), QString::fromUtf8("Cataloguing… 12,345 scanned, 1500 new, 2 changed"));
}

} // namespace
} // namespace pebblenook::test
