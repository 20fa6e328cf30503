#include "DrivePageFixture.hpp"

#include "Pebblenook/DevTools/Appearance.hpp"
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
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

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
    // The finished line and the status carry their symbols beside them.
    const auto* finishedSymbol = header.findChild<QLabel*>(QStringLiteral("activitySymbol"));
    const auto* statusSymbol = header.findChild<QLabel*>(QStringLiteral("statusSymbol"));
    ASSERT_TRUE(finishedSymbol && statusSymbol);
    for (const QLabel* symbol : {finishedSymbol, statusSymbol}) {
        EXPECT_TRUE(symbol->isVisibleTo(&header)) << symbol->objectName().toStdString();
        EXPECT_FALSE(symbol->pixmap().isNull()) << symbol->objectName().toStdString();
    }
    progress.finished = false;
    model->receive(DriveManager::Event{DriveManager::Indexing{progress}});
    deliver();
    EXPECT_FALSE(finishedSymbol->isVisibleTo(&header)) << "only the finished line has one";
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

// The colour an icon is drawn in, as the button paints it: the mean of its opaque pixels.
QColor ink(const QToolButton& button) {
    const QImage image = button.icon().pixmap(16, button.isEnabled() ? QIcon::Normal : QIcon::Disabled).toImage();
    long red = 0, green = 0, blue = 0, count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 200) continue;
            red += pixel.red();
            green += pixel.green();
            blue += pixel.blue();
            ++count;
        }
    }
    if (count == 0) return {};
    return QColor(int(red / count), int(green / count), int(blue / count));
}

int distance(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// The theme's arrows were pale on a light palette and bright on a dark one whether
// they could be used or not: the arrows are in the text colour, dimmed only when disabled.
TEST_F(DrivePageTest, PathBarArrowsAreDimmedOnlyWhileTheyCannotBeUsed) {
    const auto drive = addDrive(stored("Studio"));
    addFolder(drive, "Clips");
    for (const bool dark : {false, true}) {
        QWidget window;
        window.setPalette(app::Appearance::palette(dark));
        auto* layout = new QVBoxLayout(&window);
        auto* page = new DrivePage(*model, driveRecord(drive), &window);
        layout->addWidget(page);
        window.show();
        deliver();
        page->state().setFolder("Clips");
        deliver();
        const app::PathBar& bar = page->pathBar();
        ASSERT_TRUE(bar.backButton().isEnabled());
        ASSERT_TRUE(bar.upButton().isEnabled());
        ASSERT_FALSE(bar.forwardButton().isEnabled());
        const QPalette& palette = window.palette();
        for (const QToolButton* button : {&bar.backButton(), &bar.upButton()}) {
            EXPECT_LT(distance(ink(*button), palette.color(QPalette::Active, QPalette::ButtonText)), 40)
                << dark << " " << button->toolTip().toStdString();
        }
        const QColor disabled = ink(bar.forwardButton());
        EXPECT_LT(distance(disabled, palette.color(QPalette::Disabled, QPalette::ButtonText)), 40) << dark;
        EXPECT_GT(distance(disabled, ink(bar.backButton())), 60) << dark;
    }
}

} // namespace
} // namespace pebblenook::test
