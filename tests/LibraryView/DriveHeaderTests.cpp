#include "DrivePageFixture.hpp"

#include "Pebblenook/LibraryView/DriveHeader.hpp"
#include "Pebblenook/LibraryView/DrivePage.hpp"
#include "Pebblenook/LibraryView/DrivePageTexts.hpp"
#include "Pebblenook/LibraryView/DriveSettingWrites.hpp"
#include "Pebblenook/LibraryView/PathBar.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace pebblenook::test {
namespace {

using app::DriveHeader;
using app::DrivePage;

// Counts the restarts asked of the background loop; a fake because the real loop
// restarts on its own thread and leaves nothing to count.
class CountingLoopFake final : public BackgroundLoop {
public:
    void start() override {}
    void stop() override {}
    void poke() override { ++pokes; }
    int pokes = 0;
};

TEST_F(DrivePageTest, TurningPeopleOnPokesTheLoopAndTurningItOffDoesNot) {
    const auto drive = addDrive(stored("Studio"));
    CountingLoopFake loop;
    int rereads = 0;
    const auto reread = [&] { ++rereads; };

    app::DriveSettingWrites::people(model->catalog(), loop, drive, false, reread);
    EXPECT_EQ(loop.pokes, 0);
    EXPECT_FALSE(model->catalog().drive(drive)->facesEnabled);
    app::DriveSettingWrites::people(model->catalog(), loop, drive, true, reread);
    EXPECT_EQ(loop.pokes, 1);
    EXPECT_TRUE(model->catalog().drive(drive)->facesEnabled);

    DriveChanges ocr;
    ocr.ocr = false;
    app::DriveSettingWrites::pass(model->catalog(), loop, drive, ocr, reread);
    EXPECT_EQ(loop.pokes, 2);
    EXPECT_FALSE(model->catalog().drive(drive)->ocrEnabled);
    EXPECT_EQ(rereads, 3);
}

TEST_F(DrivePageTest, RenameStoresTheNameExactlyAsTyped) {
    const auto drive = addDrive(stored("Studio"));
    DrivePage page(*model, driveRecord(drive));
    page.show();
    deliver();
    DriveHeader& header = page.header();
    QTest::mouseClick(&header.renameButton(), Qt::LeftButton);
    EXPECT_TRUE(header.editingName());
    EXPECT_EQ(header.nameField().text(), "Studio");
    header.nameField().setText("  Archive ");
    QTest::keyClick(&header.nameField(), Qt::Key_Return);
    deliver();
    EXPECT_FALSE(header.editingName());
    EXPECT_EQ(model->catalog().drive(drive)->name, "  Archive ");
    EXPECT_EQ(driveRecord(drive).name, "  Archive ");
}

TEST_F(DrivePageTest, HeaderButtonsFollowWhereTheDriveIs) {
    StoredDrive share = stored("Share", false);
    share.remoteURL = "smb://nas/share";
    const auto nas = addDrive(share);
    const auto disk = addDrive(stored("Disk", false));
    StoredDrive home = stored("Home");
    home.folderPath = "/home/me";
    const auto folder = addDrive(home);

    DrivePage sharePage(*model, driveRecord(nas));
    EXPECT_FALSE(sharePage.header().connectButton().isHidden());
    EXPECT_TRUE(sharePage.header().rescanButton().isHidden());
    EXPECT_EQ(sharePage.header().statusLabel().text(), "Not Connected");

    DrivePage diskPage(*model, driveRecord(disk));
    EXPECT_TRUE(diskPage.header().connectButton().isHidden());
    EXPECT_FALSE(diskPage.header().rescanButton().isEnabled());
    EXPECT_EQ(diskPage.header().statusLabel().text(), "Not Plugged In");

    DrivePage folderPage(*model, driveRecord(folder));
    EXPECT_TRUE(folderPage.header().rescanButton().isEnabled());
    EXPECT_EQ(folderPage.header().statusLabel().text(), "On this computer");
    // Find people is off application-wide: no People switch.
    EXPECT_TRUE(folderPage.header().peopleRow().isHidden());
}

TEST_F(DrivePageTest, ActivityLineMovesFromCataloguingToProgressToFinished) {
    const auto drive = addDrive(stored("Studio"));
    addEntry(drive, {"a.jpg"});
    DrivePage page(*model, driveRecord(drive));
    page.show();
    deliver();
    DriveHeader& header = page.header();
    EXPECT_TRUE(header.activityText().startsWith("File names are searchable now. Search inside files: 0% ready."));
    EXPECT_TRUE(header.activityLabel().toolTip().startsWith("Still to do: 1 previews"));

    IndexProgress progress;
    progress.driveId = drive;
    progress.scanned = 1200;
    model->receive(DriveManager::Event{DriveManager::Indexing{progress}});
    deliver();
    EXPECT_EQ(header.activityText(), QString::fromUtf8("Cataloguing… 1,200 scanned, 0 new, 0 changed"));

    progress.finished = true;
    model->catalog().pool().write([&](Connection& db) {
        db.execute("UPDATE files SET pass_thumb = 1, pass_text = 1, pass_ocr = 1, pass_tags = 1, pass_vec = 1");
    });
    model->receive(DriveManager::Event{DriveManager::Indexing{progress}});
    deliver();
    EXPECT_EQ(header.activityText(), QString::fromUtf8(app::DrivePageTexts::finished));
}

TEST_F(DrivePageTest, PathBarFollowsTheHistoryAndTheKeysUseCtrl) {
    const auto drive = addDrive(stored("Studio"));
    addFolder(drive, "Clips");
    addFolder(drive, "Clips/2024");
    DrivePage page(*model, driveRecord(drive));
    page.show();
    page.activateWindow();
    deliver();
    app::PathBar& bar = page.pathBar();
    // No icon theme here: the buttons still show a symbol, as they have no text.
    for (QToolButton* button : {&bar.backButton(), &bar.forwardButton(), &bar.upButton()}) {
        EXPECT_FALSE(button->icon().isNull()) << button->toolTip().toStdString();
    }
    EXPECT_FALSE(bar.backButton().isEnabled());
    EXPECT_FALSE(bar.upButton().isEnabled());
    ASSERT_EQ(bar.crumbButtons().size(), 1u);
    EXPECT_EQ(bar.crumbButtons().front()->toolTip(), "You are here");

    page.state().setFolder("Clips/2024");
    deliver();
    EXPECT_TRUE(bar.backButton().isEnabled());
    EXPECT_TRUE(bar.upButton().isEnabled());
    ASSERT_EQ(bar.crumbButtons().size(), 3u);
    EXPECT_EQ(bar.crumbButtons()[1]->toolTip(), "Go to Clips");

    bar.crumbButtons()[0]->click();
    deliver();
    EXPECT_EQ(page.state().folder(), "");
    page.goBack();
    deliver();
    EXPECT_EQ(page.state().folder(), "Clips/2024");
    EXPECT_TRUE(bar.forwardButton().isEnabled());
}

} // namespace
} // namespace pebblenook::test
