/*
 * Tests the People page. Each test builds a catalogue state through the fixture, makes a
 * PeoplePage over the model and checks which content shows, along with the status lines, the
 * folder-first row, the grids, the drive picker, the screenshot environment hooks and which loads
 * the page applies. Widgets are found by object name. The status lines are read as the texts of
 * the QLabels directly inside "statusLines". Catalogue writes reach the page only after
 * notePeopleChanged, refreshWork or a drive refresh, followed by deliver().
 */
#include "Pebblenook/PeopleViews/CellButton.hpp"
#include "Pebblenook/PeopleViews/PeopleGrid.hpp"
#include "Pebblenook/PeopleViews/PeoplePage.hpp"
#include "Pebblenook/PeopleViews/PeoplePageText.hpp"
#include "Pebblenook/PeopleViews/PeopleTurnOn.hpp"
#include "PebblenookCore/Faces/FaceModel.hpp"
#include "PeopleViews/PeopleModelFixture.hpp"
#include "Support/ScopedEnvironment.hpp"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace pebblenook::app {
namespace {

using test::ScopedEnvironment;

class PeoplePageTest : public test::PeopleModelTest {
protected:
    void TearDown() override {
        // The page is destroyed before the fixture waits for the model's reads.
        page.reset();
        PeopleModelTest::TearDown();
    }

    void show() {
        // A fixed size gives the grids a viewport, which decides how many cells are made.
        page = std::make_unique<PeoplePage>(*model);
        page->resize(900, 700);
        page->show();
        deliver();
    }
    QStringList shownStatus() const {
        QStringList lines;
        auto* box = page->findChild<QWidget*>(QStringLiteral("statusLines"));
        // Only direct children count, so labels nested deeper in the box are not taken as status
        // lines.
        for (QLabel* label : box->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) lines << label->text();
        return lines;
    }
    template <class W>
    W* child(const char* name) const {
        auto* found = page->findChild<W*>(QString::fromLatin1(name));
        // A missing name is reported without stopping the test, and null is returned.
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Visibility is judged relative to the page, not the screen.
    bool shown(const char* name) const { return child<QWidget>(name)->isVisibleTo(page.get()); }

    std::unique_ptr<PeoplePage> page;
};

TEST_F(PeoplePageTest, FindPeopleOffWithoutFacesOffersToTurnItOnOnceLoaded) {
    // Set before startModel, so the build counts as naming a source for the models.
    facesSource = true;
    startModel(false);
    addDrive("Archive", true);
    // The page is made but not shown, so no load has run yet.
    page = std::make_unique<PeoplePage>(*model);
    // Before the first load the overview's empty state shows, not the turn-on screen.
    EXPECT_EQ(page->content(), PeoplePage::Content::Overview);

    page->show();
    deliver();
    ASSERT_TRUE(page->loaded());
    EXPECT_EQ(page->content(), PeoplePage::Content::TurnOn);
    EXPECT_EQ(page->turnOnScreen()->caption(), PeoplePageText::turnOnCaption(FaceModel::downloadBytes()));
    EXPECT_TRUE(page->turnOnScreen()->turnOnButton()->isVisibleTo(page->turnOnScreen()));
}

// The button used to show in every build, and in one that names no source for the
// models it failed at once, its error in red under the same grey promise.
TEST_F(PeoplePageTest, ABuildThatCannotGetTheModelsSaysSoOnceInsteadOfOfferingThem) {
    // Runs only in builds that cannot download the face models.
    if (FaceModel::downloadable()) GTEST_SKIP() << "this build names the face-model archive";
    startModel(false);
    addDrive("Archive", true);
    show();
    ASSERT_EQ(page->content(), PeoplePage::Content::TurnOn);
    PeopleTurnOn* screen = page->turnOnScreen();
    EXPECT_FALSE(screen->turnOnButton()->isVisibleTo(screen));
    QStringList said;
    // Only labels that are visible on the screen and not empty count as said.
    for (const QLabel* label : screen->findChildren<QLabel*>()) {
        if (label->isVisibleTo(screen) && !label->text().isEmpty()) said << label->text();
    }
    EXPECT_EQ(said.count(AppModel::noFacesSourceText), 1) << said.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(said.contains(PeoplePageText::turnOnCaption(FaceModel::downloadBytes())));
    // Asked anyway (from Settings before this build's switch was disabled): still said once.
    model->setFaces(true);
    deliver();
    said.clear();
    for (const QLabel* label : screen->findChildren<QLabel*>()) {
        if (label->isVisibleTo(screen) && !label->text().isEmpty()) said << label->text();
    }
    EXPECT_EQ(said.count(AppModel::noFacesSourceText), 1);
    // The turn-on request leaves no separate error text.
    EXPECT_EQ(screen->error(), QString());
}

// Qt's warnings while the page is built, kept for the test that wants them.
std::vector<QString> caughtWarnings;

void catchWarning(QtMsgType type, const QMessageLogContext&, const QString& message) {
    // Messages of any other kind are ignored.
    if (type == QtWarningMsg) caughtWarnings.push_back(message);
}

// The empty error line was given its height for its width, which Qt answers with -1.
TEST_F(PeoplePageTest, BuildingThePageWarnsOfNoNegativeSize) {
    startModel(false);
    caughtWarnings.clear();
    // The previous handler is put back right after show, so later output goes where it did before.
    const QtMessageHandler before = qInstallMessageHandler(catchWarning);
    show();
    qInstallMessageHandler(before);
    for (const QString& warning : caughtWarnings) {
        EXPECT_FALSE(warning.contains(QStringLiteral("Negative sizes"))) << warning.toStdString();
    }
}

// Find people is off, yet the drive has a face, to-do files and a folder-first setting. The
// overview shows the off line and the count, and neither first-folder widget appears.
TEST_F(PeoplePageTest, FindPeopleOffWithFacesStoredShowsTheOverviewWithoutFirstFolderOrDriveLines) {
    startModel(false);
    const auto archive = addDrive("Archive", true);
    addFiles(archive, "todo", "jpg", 3, 0);
    addFace(addFile(archive, "a.jpg"), std::nullopt);
    model->catalog().setFacesFirst(archive, "");
    show();

    EXPECT_EQ(page->content(), PeoplePage::Content::Overview);
    EXPECT_EQ(shownStatus(), (QStringList{QStringLiteral("Find people is off. The people already found are kept."),
                                          QStringLiteral("1 face found so far.")}));
    EXPECT_FALSE(shown("firstWords"));
    EXPECT_FALSE(shown("firstRow"));
}

TEST_F(PeoplePageTest, FaceCountWordsFollowTheCountAndTheDriveFilter) {
    startModel(true);
    const auto archive = addDrive("Archive", true);
    const auto other = addDrive("Other", true);
    show();
    // One face is singular and any other count, 0 included, is plural; a drive filter appends "on
    // <drive>" and changes the title.
    EXPECT_EQ(shownStatus(), QStringList{QStringLiteral("0 faces found so far.")});

    addFace(addFile(archive, "a.jpg"), std::nullopt);
    addFace(addFile(other, "b.jpg"), std::nullopt);
    model->notePeopleChanged(true);
    deliver();
    EXPECT_EQ(shownStatus(), QStringList{QStringLiteral("2 faces found so far.")});

    model->setPeopleDriveId(archive);
    deliver();
    EXPECT_EQ(shownStatus(), QStringList{QStringLiteral("1 face found so far on Archive.")});
    EXPECT_EQ(child<QLabel>("title")->text(), QStringLiteral("People on Archive"));
}

TEST_F(PeoplePageTest, AMountedDriveTellsPhotosFirstThenVideos) {
    startModel(true);
    const auto archive = addDrive("Archive", true);
    addFiles(archive, "done", "jpg", 40, 1);
    addFiles(archive, "todo", "jpg", 60, 0);
    addFiles(archive, "clipdone", "mp4", 10, 1);
    addFiles(archive, "cliptodo", "mp4", 20, 0);
    refreshWork();
    show();
    // The photos are 40 done plus 60 to do, 100 in all, and the videos are 10 done plus 20 to do,
    // so 20 are left. value(1) gives an empty string when the second line is missing.
    EXPECT_EQ(shownStatus().value(1), QStringLiteral("Looking through Archive. Photos first: 40 of 100 done. Then 20 "
                                                     "videos. More people will show up as it goes."));

    model->catalog().pool().write([](Connection& db) { db.execute("UPDATE files SET pass_faces = 1 WHERE ext = 'jpg'"); });
    refreshWork();
    model->notePeopleChanged(true);
    deliver();
    // With every jpg done, the photo part shrinks to "Photos are done" and the videos read 10 of
    // 30.
    EXPECT_EQ(shownStatus().value(1), QStringLiteral("Looking through Archive. Photos are done. Videos: 10 of 30 "
                                                     "done. Videos take much longer than photos."));

    model->catalog().pool().write([](Connection& db) { db.execute("DELETE FROM files WHERE ext = 'jpg'"); });
    refreshWork();
    model->notePeopleChanged(true);
    deliver();
    // With no photos at all, the photo sentence is left out.
    EXPECT_EQ(shownStatus().value(1),
              QStringLiteral("Looking through Archive. Videos: 10 of 30 done. Videos take much longer than photos."));
}

TEST_F(PeoplePageTest, WorkCountsAheadOfTheProgressSayHowManyAreLeft) {
    startModel(true);
    const auto archive = addDrive("Archive", true);
    addFiles(archive, "todo", "jpg", 7, 0);
    refreshWork();
    // The files go after the work counts were read: the progress finds none.
    model->catalog().pool().write([](Connection& db) { db.execute("DELETE FROM files"); });
    show();
    // The 7 counted by refreshWork still show after the rows are deleted.
    EXPECT_EQ(shownStatus().value(1), QStringLiteral("Still looking through Archive: 7 photos and clips to go."));
}

TEST_F(PeoplePageTest, UnpluggedDrivesSpeakOfSavedPreviews) {
    startModel(true);
    const auto attic = addDrive("Attic", false);
    const auto box = addDrive("Box", false);
    const auto mounted = addDrive("Desk", true);
    // Only Attic's 5 files at pass 0 are left to do. Files at pass 3 count as done from previews,
    // and Desk, with everything at pass 1, gets no line.
    addFiles(attic, "todo", "jpg", 5, 0);
    addFiles(attic, "preview", "jpg", 2, 3);
    addFiles(box, "preview", "jpg", 1, 3);
    addFiles(mounted, "done", "jpg", 4, 1);
    refreshWork();
    show();
    EXPECT_EQ(shownStatus(),
              (QStringList{QStringLiteral("0 faces found so far."),
                           QStringLiteral("Looking at the saved previews of Attic: 5 photos and clips to go."),
                           QStringLiteral("Attic and Box aren't plugged in, so their people were found in the saved "
                                          "previews. Plug them in to find the smaller faces too.")}));

    // A filter on one drive leaves the others' lines out.
    model->setPeopleDriveId(box);
    deliver();
    EXPECT_EQ(shownStatus(),
              (QStringList{QStringLiteral("0 faces found so far on Box."),
                           QStringLiteral("Box isn't plugged in, so its people were found in the saved previews. "
                                          "Plug it in to find the smaller faces too.")}));
}

TEST_F(PeoplePageTest, TheFirstFolderRowShowsWhereFacesAreLookedForFirstAndStops) {
    startModel(true);
    const auto archive = addDrive("Archive", true);
    show();
    EXPECT_TRUE(shown("firstRow"));
    EXPECT_EQ(child<QPushButton>("lookFirst")->text(), QStringLiteral("Look in a Folder First\u2026"));
    EXPECT_TRUE(shown("firstHint"));
    EXPECT_FALSE(shown("stopFirst"));
    EXPECT_FALSE(shown("firstWords"));

    addFile(archive, "Photos");
    // Paths without an extension become folder rows.
    addFile(archive, "Photos/2019");
    addFile(archive, "Photos/2019/a.jpg", 1);
    addFile(archive, "Photos/2019/b.mov", 0);
    model->catalog().setFacesFirst(archive, "Photos/2019");
    model->notePeopleChanged(true);
    deliver();
    // Inside Photos/2019, a.jpg is done and b.mov is to do, which gives 1 of 2. The folder is
    // named by its last part.
    EXPECT_EQ(child<QLabel>("firstWords")->text(), QStringLiteral("Looking in \u201c2019\u201d first: 1 of 2 photos and "
                                                                  "clips done. Faces show up here as they are found."));
    EXPECT_TRUE(shown("firstWords"));
    EXPECT_EQ(child<QPushButton>("lookFirst")->text(), QStringLiteral("Look in a Different Folder First\u2026"));
    EXPECT_FALSE(shown("firstHint"));

    child<QPushButton>("stopFirst")->click();
    deliver();
    // Stopping clears the folder both in the catalogue and on the page.
    EXPECT_EQ(model->catalog().facesFirst(), std::nullopt);
    EXPECT_EQ(page->first(), std::nullopt);
    EXPECT_FALSE(shown("firstWords"));
    EXPECT_FALSE(shown("stopFirst"));
}

TEST_F(PeoplePageTest, SinglesFoldBehindAToggleThatSaysWhenTheCapIsReached) {
    startModel(true);
    const auto archive = addDrive("Archive", true);
    addSingles(archive, 2);
    show();
    auto* toggle = child<QToolButton>("singlesToggle");
    EXPECT_EQ(toggle->text(), QStringLiteral("Show faces seen only once (2)"));
    EXPECT_FALSE(shown("singlesGrid"));
    toggle->click();
    EXPECT_EQ(toggle->text(), QStringLiteral("Hide faces seen only once"));
    EXPECT_TRUE(shown("singlesGrid"));

    // With 402 singles, the page keeps 300 and the toggle adds "+".
    addSingles(archive, 400);
    model->notePeopleChanged(true);
    deliver();
    EXPECT_EQ(page->singles().size(), 300u);
    // The first click hides the grid and the second shows it again, so the made count is read with
    // the grid open.
    toggle->click();
    EXPECT_EQ(toggle->text(), QStringLiteral("Show faces seen only once (300+)"));
    toggle->click();
    deliver();
    // Only the cells in view are made.
    EXPECT_GT(page->singlesGrid()->madeCount(), 0);
    EXPECT_LT(page->singlesGrid()->madeCount(), 300);
}

TEST_F(PeoplePageTest, CellsOpenAPersonOrNameAGroup) {
    startModel(true);
    const auto archive = addDrive("Archive", true);
    const auto ann = addPerson("Ann");
    addFace(addFile(archive, "ann.jpg"), ann);
    // The second face joins the first one's cluster, which makes one unnamed group of two.
    const auto first = addFace(addFile(archive, "g1.jpg"), std::nullopt);
    addFace(addFile(archive, "g2.jpg"), std::nullopt, first);
    show();
    ASSERT_EQ(page->groups().size(), 1u);
    ASSERT_EQ(page->people().size(), 1u);
    EXPECT_FALSE(shown("emptyState"));

    auto* groupCell = qobject_cast<CellButton*>(page->groupsGrid()->cell(0));
    ASSERT_NE(groupCell, nullptr);
    EXPECT_EQ(groupCell->toolTip(), QStringLiteral("Click to say who this is."));
    groupCell->click();
    ASSERT_TRUE(page->naming());
    // Clicking a group sets naming() to that group, keyed by its founding face.
    EXPECT_EQ(page->naming()->id, first);

    auto* personCell = qobject_cast<CellButton*>(page->peopleGrid()->cell(0));
    ASSERT_NE(personCell, nullptr);
    personCell->click();
    EXPECT_EQ(page->content(), PeoplePage::Content::Person);
    EXPECT_NE(page->personPage(), nullptr);

    // Hiding the open person returns to the overview with the next load.
    model->catalog().setHidden(true, ann);
    model->notePeopleChanged(true);
    deliver();
    EXPECT_EQ(page->openPerson(), std::nullopt);
    EXPECT_EQ(page->content(), PeoplePage::Content::Overview);
    EXPECT_EQ(page->personPage(), nullptr);
}

TEST_F(PeoplePageTest, TheScreenshotHooksOpenANamedPersonAndTheSinglesAndIgnoreOtherValues) {
    startModel(true);
    const auto archive = addDrive("Archive", true);
    const auto ann = addPerson("Ann");
    addFace(addFile(archive, "ann.jpg"), ann);
    addSingles(archive, 1);
    // Screenshot mode is on. A person id with a leading "+" is accepted, and the singles open
    // whenever PEBBLENOOK_SNAPSHOT_PEOPLE_OPEN is set, even to an empty value.
    ScopedEnvironment snapshot("PEBBLENOOK_SNAPSHOT", "1");
    {
        const std::string id = "+" + std::to_string(ann);
        ScopedEnvironment person("PEBBLENOOK_SNAPSHOT_PERSON", id.c_str());
        ScopedEnvironment open("PEBBLENOOK_SNAPSHOT_PEOPLE_OPEN", "");
        show();
        EXPECT_EQ(page->content(), PeoplePage::Content::Person);
        EXPECT_EQ(page->openPerson(), std::optional<std::int64_t>(ann));
        EXPECT_TRUE(page->showSingles());
    }
    // Letters, an empty value, an id too large for 64 bits, a decimal and a leading space are all
    // rejected. The open variable is unset again here.
    for (const char* value : {"12a", "", "99999999999999999999", "1.5", " 1"}) {
        ScopedEnvironment person("PEBBLENOOK_SNAPSHOT_PERSON", value);
        show();
        EXPECT_EQ(page->openPerson(), std::nullopt) << value;
        EXPECT_FALSE(page->showSingles()) << value;
        EXPECT_EQ(page->content(), PeoplePage::Content::Overview) << value;
    }
    {
        // A well-formed id of nobody is cleared by the first load.
        ScopedEnvironment person("PEBBLENOOK_SNAPSHOT_PERSON", "+4711");
        show();
        EXPECT_EQ(page->openPerson(), std::nullopt);
    }
}

TEST_F(PeoplePageTest, TheHooksNeedTheScreenshotMode) {
    startModel(true);
    const auto archive = addDrive("Archive", true);
    const auto ann = addPerson("Ann");
    addFace(addFile(archive, "ann.jpg"), ann);
    // With the mode variable unset, the hooks are ignored even with a valid id and "1".
    ScopedEnvironment snapshot("PEBBLENOOK_SNAPSHOT", nullptr);
    const std::string id = std::to_string(ann);
    ScopedEnvironment person("PEBBLENOOK_SNAPSHOT_PERSON", id.c_str());
    ScopedEnvironment open("PEBBLENOOK_SNAPSHOT_PEOPLE_OPEN", "1");
    show();
    EXPECT_EQ(page->content(), PeoplePage::Content::Overview);
    EXPECT_FALSE(page->showSingles());
}

TEST_F(PeoplePageTest, ThePickerListsEveryDriveAndFiltersThePage) {
    startModel(true);
    const auto archive = addDrive("Archive", true);
    show();
    // With a single drive, the picker stays hidden.
    EXPECT_FALSE(shown("drivePicker"));
    EXPECT_EQ(child<QLabel>("emptyText")->text(),
              QStringLiteral("Plug in a drive with photos or video. Pebblenook looks through them in the background, "
                             "after the previews are made."));

    const auto box = addDrive("Box", false);
    auto* picker = child<QComboBox>("drivePicker");
    EXPECT_TRUE(shown("drivePicker"));
    ASSERT_EQ(picker->count(), 4);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("All drives"));
    EXPECT_EQ(picker->itemText(2), QStringLiteral("Archive"));
    EXPECT_EQ(picker->itemText(3), QStringLiteral("Box"));

    picker->setCurrentIndex(3);
    // setCurrentIndex does not emit activated, so the signal is emitted by hand.
    Q_EMIT picker->activated(3);
    deliver();
    EXPECT_EQ(model->peopleDriveId(), std::optional<std::int64_t>(box));
    EXPECT_EQ(child<QLabel>("title")->text(), QStringLiteral("People on Box"));
    EXPECT_EQ(child<QLabel>("emptyText")->text(),
              QStringLiteral("No faces found on Box yet. Choose All drives above to see everyone."));
    EXPECT_EQ(page->pickerStartDrive(), std::optional<std::int64_t>(box));

    picker->setCurrentIndex(0);
    Q_EMIT picker->activated(0);
    // Choosing All drives changes the filter at once, without a deliver; the picker's start drive
    // becomes Archive.
    EXPECT_EQ(model->peopleDriveId(), std::nullopt);
    EXPECT_EQ(page->pickerStartDrive(), std::optional<std::int64_t>(archive));
}

TEST_F(PeoplePageTest, OnlyTheNewestLoadIsApplied) {
    startModel(true);
    addDrive("Archive", true);
    show();
    QSignalSpy finished(page.get(), &PeoplePage::loadFinished);
    // The first reload's answer is dropped, so only one load finishes.
    page->reload();
    page->reload();
    deliver();
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(PeoplePageTest, UnforcedPeopleNotesReloadAtMostEveryFourSeconds) {
    startModel(true);
    const auto archive = addDrive("Archive", true);
    show();
    QSignalSpy finished(page.get(), &PeoplePage::loadFinished);
    model->notePeopleChanged(true);
    deliver();
    ASSERT_EQ(finished.count(), 1);

    addFace(addFile(archive, "a.jpg"), std::nullopt);
    // Without force, a note coming right after the last load is ignored, and the new face stays
    // uncounted.
    model->notePeopleChanged(false);
    deliver();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(page->faceCount(), 0);

    // Five seconds of the fake clock clear the four-second limit, so the next unforced note
    // reloads.
    clock->advance(std::chrono::seconds(5));
    model->notePeopleChanged(false);
    deliver();
    EXPECT_EQ(finished.count(), 2);
    EXPECT_EQ(page->faceCount(), 1);
}

} // namespace
} // namespace pebblenook::app
