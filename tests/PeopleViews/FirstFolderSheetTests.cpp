/*
 * Tests the sheet for choosing the first folder to look in. It lists one drive's folders through
 * the model, lets the user walk down and back or switch drives, and hands the choice to the
 * callback given at construction, which the fixture records in `chosen`. Each listing is answered
 * later, so the tests call deliver() after every move. An answer for a drive and path other than
 * where the sheet is now must change nothing. The last test opens the sheet from PeoplePage and
 * checks the page's state after the choice.
 */
#include "Pebblenook/DevTools/Appearance.hpp"
#include "Pebblenook/PeopleViews/FirstFolderSheet.hpp"
#include "Pebblenook/PeopleViews/PeopleStyle.hpp"
#include "Pebblenook/PeopleViews/PeoplePage.hpp"
#include "PeopleViews/PeopleModelFixture.hpp"

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace pebblenook::app {
namespace {

class FirstFolderSheetTest : public test::PeopleModelTest {
protected:
    void SetUp() override { startModel(true); }
    void TearDown() override {
        // The sheet is built on a reference to *model, so it is destroyed before the base fixture
        // tears the model down.
        sheet.reset();
        PeopleModelTest::TearDown();
    }
    void open(std::optional<std::int64_t> start) {
        sheet = std::make_unique<FirstFolderSheet>(
            *model, start, [this](std::int64_t id, const std::string& folder) { chosen.emplace_back(id, folder); });
        sheet->show();
        deliver();
    }
    QStringList names() const {
        QStringList out;
        for (const FileRecord& folder : sheet->folders()) out << QString::fromStdString(folder.name);
        return out;
    }

    std::unique_ptr<FirstFolderSheet> sheet;
    std::vector<std::pair<std::int64_t, std::string>> chosen;
};

// The explanation's grey was taken from the palette the sheet was built in: dark
// grey on dark once the desktop went dark.
TEST_F(FirstFolderSheetTest, TheExplanationStaysReadableWhenThePaletteTurnsDark) {
    open(std::nullopt);
    QLabel* explanation = nullptr;
    for (QLabel* label : sheet->findChildren<QLabel*>()) {
        // Found by its text, since the label has no name to look it up by.
        if (label->text().startsWith(QStringLiteral("Pick the folder"))) explanation = label;
    }
    ASSERT_NE(explanation, nullptr);
    const QPalette dark = Appearance::palette(true);
    // The palette changes after the sheet is built, and the explanation's text must follow it.
    sheet->setPalette(dark);
    const QColor text = explanation->palette().color(QPalette::WindowText);
    EXPECT_EQ(text, PeopleStyle::secondary(dark));
    // Readable means at least 60 lightness above the dark window background.
    EXPECT_GT(text.lightness(), dark.color(QPalette::Window).lightness() + 60);
}

TEST_F(FirstFolderSheetTest, WithoutDrivesNothingCanBeChosen) {
    open(std::nullopt);
    // With no drive there is nothing to look in, so both buttons stay off.
    EXPECT_EQ(sheet->drivePicker()->count(), 0);
    EXPECT_EQ(sheet->emptyText(), QStringLiteral("No folders listed on this drive."));
    EXPECT_FALSE(sheet->lookButton()->isEnabled());
    EXPECT_FALSE(sheet->backButton()->isEnabled());
}

TEST_F(FirstFolderSheetTest, WalkingDownTwoLevelsChoosesThatFolder) {
    const auto archive = addDrive("Archive", true);
    // Only "music" and "Photos" are listed, not "top.jpg". "music" comes before "Photos" although
    // 'P' sorts before 'm' by byte value, so the listing ignores case.
    addFile(archive, "Photos");
    addFile(archive, "music");
    addFile(archive, "top.jpg");
    addFile(archive, "Photos/2019");
    addFile(archive, "Photos/2019/a.jpg");
    open(std::nullopt);
    // Opened without a drive, the sheet starts on the only drive there is.
    EXPECT_EQ(sheet->driveId(), archive);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("music"), QStringLiteral("Photos")}));
    EXPECT_EQ(sheet->lookButton()->text(), QStringLiteral("Look in the Whole Drive First"));
    EXPECT_FALSE(sheet->unpluggedNote()->isVisibleTo(sheet.get()));

    sheet->enter(QStringLiteral("Photos"));
    deliver();
    sheet->enter(QStringLiteral("2019"));
    deliver();
    EXPECT_TRUE(sheet->folders().empty());
    EXPECT_EQ(sheet->emptyText(), QStringLiteral("No folders inside this one. Click Look Here First to use it."));
    // The parts are joined by two spaces, a single right angle quotation mark, and two spaces.
    EXPECT_EQ(sheet->breadcrumb(), QStringLiteral("Archive  \u203a  Photos  \u203a  2019"));
    EXPECT_EQ(sheet->lookButton()->text(), QStringLiteral("Look Here First"));
    EXPECT_TRUE(sheet->backButton()->isEnabled());

    sheet->lookButton()->click();
    ASSERT_EQ(chosen.size(), 1u);
    // The folder is given relative to the drive's top.
    EXPECT_EQ(chosen[0], (std::pair<std::int64_t, std::string>{archive, "Photos/2019"}));
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

TEST_F(FirstFolderSheetTest, AnUnpluggedDriveListsFromTheCatalogueAndSwitchingDrivesStartsAtTheTop) {
    const auto archive = addDrive("Archive", true);
    // Added as not plugged in; its folders still come from the catalogue.
    const auto box = addDrive("Box", false);
    addFile(archive, "A");
    addFile(archive, "A/B");
    addFile(box, "Old");
    open(archive);
    // Index 1 is the second drive in the picker.
    EXPECT_EQ(sheet->drivePicker()->itemText(1), QStringLiteral("Box (not plugged in)"));
    sheet->enter(QStringLiteral("A"));
    deliver();
    EXPECT_EQ(names(), QStringList{QStringLiteral("B")});

    // Switching drives starts again at the top of the new drive instead of keeping "A".
    sheet->chooseDrive(box);
    deliver();
    EXPECT_TRUE(sheet->path().isEmpty());
    EXPECT_EQ(sheet->breadcrumb(), QStringLiteral("Box"));
    EXPECT_EQ(names(), QStringList{QStringLiteral("Old")});
    EXPECT_TRUE(sheet->unpluggedNote()->isVisibleTo(sheet.get()));
    EXPECT_EQ(sheet->unpluggedNote()->text(),
              QStringLiteral("Box isn't plugged in. Pebblenook looks at the saved previews in this folder now, then "
                             "takes a closer look when you plug it in."));

    sheet->lookButton()->click();
    ASSERT_EQ(chosen.size(), 1u);
    // Chosen at a drive's top, the folder path is empty.
    EXPECT_EQ(chosen[0], (std::pair<std::int64_t, std::string>{box, ""}));
}

TEST_F(FirstFolderSheetTest, AListingForWhereTheSheetNoLongerIsIsDropped) {
    const auto archive = addDrive("Archive", true);
    addFile(archive, "Photos");
    addFile(archive, "Photos/2019");
    open(archive);
    ASSERT_EQ(names(), QStringList{QStringLiteral("Photos")});

    // Into Photos and back out before either answer is in: only the top level's counts.
    sheet->enter(QStringLiteral("Photos"));
    sheet->back();
    deliver();
    EXPECT_EQ(names(), QStringList{QStringLiteral("Photos")});

    // A late answer for another folder or drive changes nothing.
    FileRecord stale;
    stale.name = "2019";
    // A late listing for "Photos" while at the top, then one for a drive id that is not open; both
    // must be dropped.
    sheet->receive(archive, "Photos", {stale});
    sheet->receive(archive + 1, "", {stale});
    EXPECT_EQ(names(), QStringList{QStringLiteral("Photos")});
    // Dropped answers also leave the sheet not loading.
    EXPECT_FALSE(sheet->loading());
}

TEST_F(FirstFolderSheetTest, ThePeoplePageStoresTheChoiceAndForgetsTheSheet) {
    const auto archive = addDrive("Archive", true);
    PeoplePage page(*model);
    page.resize(800, 600);
    page.show();
    deliver();
    // Opens the sheet from the page's button, named "lookFirst".
    page.findChild<QPushButton*>(QStringLiteral("lookFirst"))->click();
    EXPECT_TRUE(page.pickingFirst());
    auto* shown = page.findChild<FirstFolderSheet*>();
    ASSERT_NE(shown, nullptr);
    deliver();
    EXPECT_EQ(shown->driveId(), archive);
    // Choosing ends the picking state and leaves no first-folder trouble on the page.
    shown->lookButton()->click();
    deliver();
    EXPECT_FALSE(page.pickingFirst());
    EXPECT_EQ(page.firstTrouble(), std::nullopt);
}

} // namespace
} // namespace pebblenook::app
