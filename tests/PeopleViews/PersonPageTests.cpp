/*
 * Exercises PersonPage and the text it uses, against a temporary catalogue filled through
 * PersonPageTest. The tests read the page's header, files section, cells, menus and dialogs. They
 * drive renames, hides, forgets and joins, then read the stored rows back to see what each action
 * wrote and whether backRequested fired. Other tests cover limiting the page to the selected
 * drive, Space previews through QuickLook, dropping a stale load, and the screenshot environment
 * hook.
 */
#include "Pebblenook/PebblenookApp/QuickLook.hpp"
#include "Pebblenook/PeopleViews/FaceCrop.hpp"
#include "Pebblenook/PeopleViews/FaceReview.hpp"
#include "Pebblenook/PeopleViews/PersonFileCell.hpp"
#include "Pebblenook/PeopleViews/UndoAllBar.hpp"
#include "Pebblenook/PeopleViews/PersonFiles.hpp"
#include "Pebblenook/PeopleViews/PersonHeader.hpp"
#include "Pebblenook/PeopleViews/PersonPageText.hpp"
#include "PeopleViews/PersonPageFixture.hpp"
#include "Support/ScopedEnvironment.hpp"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <fstream>

namespace pebblenook::app {
namespace {

using test::PersonPageTest;

// Separators become "---" so a menu's order, separators included, can be compared as one list.
QStringList actionTexts(const QMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions()) texts << (action->isSeparator() ? QStringLiteral("---") : action->text());
    return texts;
}

// Returns the first action whose text matches exactly, or null when none does.
QAction* actionNamed(const QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

// The search hint quotes the name in lower case and prefixes the drive when one is given. seenAt
// drops the fraction: 3725.9 s is 1 h, 2 min, 5 s, shown as "1:02:05". With no time, the name is
// followed by "seen at " and nothing else.
TEST(PersonPageText, CountsHintsAndEmptyLines) {
    test::ScopedQtLocale locale(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString anna = QStringLiteral("Anna Berg");
    EXPECT_EQ(PersonPageText::searchHint(anna, std::nullopt),
              QStringLiteral("To find Anna Berg anywhere, type \u201Canna berg\u201D in the search box."));
    EXPECT_EQ(PersonPageText::searchHint(anna, QStringLiteral("Travel")),
              QStringLiteral("Showing Travel only. To find Anna Berg anywhere, type \u201Canna berg\u201D in the search box."));
    struct Case {
        std::int64_t count;
        const char* expected;
    };
    for (const Case& c : {Case{1, "1 photo or clip"}, Case{2, "2 photos and clips"}, Case{1234, "1,234 photos and clips"}}) {
        EXPECT_EQ(PersonPageText::fileCount(c.count, anna),
                  QString::fromUtf8(c.expected) +
                      QStringLiteral(". See one that is someone else? Press \u201CNot Anna Berg\u201D under it."));
    }
    EXPECT_EQ(PersonPageText::noFiles(anna, std::nullopt), QStringLiteral("No photos or clips of Anna Berg yet."));
    EXPECT_EQ(PersonPageText::noFiles(anna, QStringLiteral("Travel")),
              QStringLiteral("No photos or clips of Anna Berg on Travel yet."));
    EXPECT_EQ(PersonPageText::seenAt(anna, 3725.9), QStringLiteral("Anna Berg seen at 1:02:05"));
    EXPECT_EQ(PersonPageText::seenAt(anna, std::nullopt), QStringLiteral("Anna Berg seen at "));
    EXPECT_EQ(PersonPageText::forget(anna), QStringLiteral("Forget Anna Berg\u2026"));
}

TEST_F(PersonPageTest, HeaderAndPhotosBeforeAndAfterTheFirstLoad) {
    const auto drive = addDrive("Travel");
    const auto anna = addPerson("Anna Berg");
    const auto file = addFile(drive, "2019/beach.jpg");
    addFace({.fileId = file, .person = anna, .state = 1});

    app::PersonPage page(*model, anna);
    // Not shown yet: no load, and the empty line keeps its height with a blank.
    EXPECT_FALSE(page.isLoaded());
    // A page that has not been shown has not loaded, yet its empty line already holds a single
    // space.
    EXPECT_EQ(page.filesSection()->emptyLine()->text(), QStringLiteral(" "));

    page.resize(900, 700);
    page.show();
    settle();
    ASSERT_TRUE(page.isLoaded());
    EXPECT_EQ(page.header()->caption()->text(),
              QStringLiteral("To find Anna Berg anywhere, type \u201Canna berg\u201D in the search box."));
    EXPECT_EQ(page.header()->nameLabel()->toolTip(), QStringLiteral("Anna Berg"));
    EXPECT_EQ(page.filesSection()->title()->text(), QStringLiteral("These are Anna Berg"));
    EXPECT_TRUE(page.filesSection()->countLine()->text().startsWith(QStringLiteral("1 photo or clip.")));
    ASSERT_EQ(page.filesSection()->cells().size(), 1u);
    const PersonFileCell* cell = page.filesSection()->cells().front();
    EXPECT_EQ(cell->notThemButton()->text(), QStringLiteral("Not Anna Berg"));
    EXPECT_FALSE(cell->copiesLabel()->isVisibleTo(cell));
    // The face was stored without a time, so the reason ends in the bare "seen at ".
    EXPECT_EQ(page.files().front().why, "Anna Berg seen at ");
    EXPECT_FALSE(page.review()->isVisibleTo(&page));
    EXPECT_FALSE(page.undoBar()->isVisibleTo(&page));
}

// On Home, Anna has a confirmed face, a state 0 face with a score (a candidate to review), and a
// rejected face. Limiting to Travel empties files and toReview, but the refusal from Home stays in
// refusedFaces.
TEST_F(PersonPageTest, ADriveLimitNamesTheDriveAndKeepsRefusalsOfEveryDrive) {
    const auto travel = addDrive("Travel");
    const auto home = addDrive("Home");
    const auto anna = addPerson("Anna");
    addFace({.fileId = addFile(home, "a.jpg"), .person = anna, .state = 1});
    addFace({.fileId = addFile(home, "b.jpg"), .person = anna, .state = 0, .score = 0.4});
    const auto refusedOnHome = addFace({.fileId = addFile(home, "c.jpg")});
    reject(refusedOnHome, anna);
    auto page = openPage(anna);
    EXPECT_FALSE(page->drive().has_value());
    EXPECT_EQ(page->files().size(), 1u);
    EXPECT_EQ(page->toReview().size(), 1u);

    // The overview opened from a drive's page is limited to that drive.
    model->setSelectedDriveId(travel);
    model->openPeople();
    settle();
    ASSERT_TRUE(page->drive().has_value());
    EXPECT_EQ(page->drive()->name, "Travel");
    EXPECT_TRUE(page->header()->caption()->text().startsWith(QStringLiteral("Showing Travel only. To find Anna")));
    EXPECT_TRUE(page->files().empty());
    EXPECT_TRUE(page->toReview().empty());
    EXPECT_EQ(page->refusedFaces().size(), 1u);
    EXPECT_EQ(page->filesSection()->emptyLine()->text(), QStringLiteral("No photos or clips of Anna on Travel yet."));
}

// Three files with the same name and size on drives A, B and C share one tile, while D's file has
// its own tile. That gives 2 tiles and a count of 2.
TEST_F(PersonPageTest, APictureInThreePlacesShowsOneTileWithItsPlaces) {
    const auto anna = addPerson("Anna");
    for (const char* name : {"A", "B", "C"}) {
        addFace({.fileId = addFile(addDrive(name), "same.jpg", 5000), .person = anna, .state = 1});
    }
    addFace({.fileId = addFile(addDrive("D"), "alone.jpg", 7000), .person = anna, .state = 1});
    auto page = openPage(anna);

    ASSERT_EQ(page->filesSection()->cells().size(), 2u);
    EXPECT_TRUE(page->filesSection()->countLine()->text().startsWith(QStringLiteral("2 photos and clips.")));
    for (const PersonFileCell* cell : page->filesSection()->cells()) {
        const bool same = cell->hit()->file.name == "same.jpg";
        EXPECT_EQ(cell->copiesLabel()->isVisibleTo(cell), same) << cell->hit()->file.name;
        if (same) {
            EXPECT_EQ(cell->copiesLabel()->text(), QStringLiteral("The same picture is in 3 places"));
            EXPECT_EQ(cell->copiesLabel()->toolTip(),
                      QStringLiteral("Copies of this file are in 3 folders or drives. They count as one picture."));
        }
    }
}

// Each round opens the name field, types, and presses Return. The stored name is checked after
// each round, so the rounds build on each other: only the last one changes "Anna" to "Anna Berg".
TEST_F(PersonPageTest, RenameTrimsEveryKindOfWhiteSpaceAndMergesIntoAnEqualName) {
    const auto drive = addDrive("Travel");
    const auto anna = addPerson("Anna");
    const auto bea = addPerson("Bea");
    const auto face = addFace({.fileId = addFile(drive, "a.jpg"), .person = anna, .state = 1});
    auto page = openPage(anna);

    struct Case {
        QString typed;
        const char* stored;
    };
    // Unchanged, blank or only line breaks: nothing is written.
    for (const Case& c : {Case{QStringLiteral("Anna"), "Anna"}, Case{QStringLiteral("   \t "), "Anna"},
                          Case{QStringLiteral("\n\r\n"), "Anna"}, Case{QStringLiteral(" Anna\n"), "Anna"},
                          Case{QStringLiteral("\tAnna Berg\n"), "Anna Berg"}}) {
        page->startRenaming();
        ASSERT_TRUE(page->header()->nameField()->isVisibleTo(page.get()));
        EXPECT_EQ(page->header()->nameField()->text(), QString::fromStdString(page->person().name));
        page->header()->nameField()->setText(c.typed);
        QTest::keyClick(page->header()->nameField(), Qt::Key_Return);
        settle();
        EXPECT_FALSE(page->isRenaming());
        EXPECT_FALSE(page->header()->nameField()->isVisibleTo(page.get()));
        EXPECT_EQ(personName(anna), std::string(c.stored)) << c.typed.toStdString();
    }
    // The page follows the new name once the load brings it.
    EXPECT_EQ(page->person().name, "Anna Berg");

    // Another person's name in another case joins this person into that one.
    QSignalSpy back(page.get(), &PersonPage::backRequested);
    page->startRenaming();
    // "bEA" equals Bea's name apart from case, so Anna's row is removed and her face moves to Bea.
    // This path does not emit backRequested.
    page->header()->nameField()->setText(QStringLiteral("bEA"));
    page->rename();
    settle();
    EXPECT_EQ(personName(anna), std::nullopt);
    EXPECT_EQ(placement(face).person, std::optional<std::int64_t>(bea));
    EXPECT_EQ(back.count(), 0);
}

// Each block opens a fresh page. Hiding and forgetting both emit backRequested once. Cancelling
// the forget dialog writes nothing. Confirming it removes the person and returns the face to no
// person with state 0.
TEST_F(PersonPageTest, MoreMenuJoinsHidesAndForgets) {
    const auto drive = addDrive("Travel");
    const auto anna = addPerson("Anna");
    const auto face = addFace({.fileId = addFile(drive, "a.jpg"), .person = anna, .state = 1});

    {
        auto page = openPage(anna);
        // No one else: no "Same Person As".
        EXPECT_EQ(actionTexts(*page->header()->moreMenu()),
                  (QStringList{QStringLiteral("Rename\u2026"), QStringLiteral("---"), QStringLiteral("Hide Anna"),
                               QStringLiteral("Forget Anna\u2026")}));
        QSignalSpy back(page.get(), &PersonPage::backRequested);
        actionNamed(*page->header()->moreMenu(), QStringLiteral("Hide Anna"))->trigger();
        settle();
        EXPECT_TRUE(personHidden(anna));
        EXPECT_EQ(back.count(), 1);
        // Unhides Anna straight through the catalogue so the next block starts from a visible
        // person.
        model->catalog().setHidden(false, anna);
    }
    {
        auto page = openPage(anna);
        QSignalSpy back(page.get(), &PersonPage::backRequested);
        actionNamed(*page->header()->moreMenu(), QStringLiteral("Forget Anna\u2026"))->trigger();
        QMessageBox* box = page->forgetConfirmation();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), QStringLiteral("Forget Anna?"));
        EXPECT_EQ(box->informativeText(),
                  QStringLiteral("The name is removed and these faces go back to \u201CWho is this?\u201D. No file is touched."));
        // Cancel leaves everything as it was.
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("Cancel")) button->click();
        }
        settle();
        EXPECT_EQ(personName(anna), std::optional<std::string>("Anna"));
        EXPECT_EQ(back.count(), 0);

        // Confirming needs a new dialog, since the cancelled one was answered.
        page->askToForget();
        for (QAbstractButton* button : page->forgetConfirmation()->buttons()) {
            if (button->text() == QStringLiteral("Forget")) button->click();
        }
        settle();
        EXPECT_EQ(personName(anna), std::nullopt);
        EXPECT_EQ(placement(face), (Placement{std::nullopt, 0}));
        EXPECT_EQ(back.count(), 1);
    }

    // Anna is gone by now, so from Bea's page the only other person offered under "Same Person As"
    // is Cleo. Choosing Cleo moves Bea's face to Cleo and removes Bea.
    const auto bea = addPerson("Bea");
    const auto cleo = addPerson("Cleo");
    const auto face2 = addFace({.fileId = addFile(drive, "b.jpg"), .person = bea, .state = 1});
    auto page = openPage(bea);
    QMenu* more = page->header()->moreMenu();
    QAction* same = actionNamed(*more, QStringLiteral("Same Person As"));
    ASSERT_NE(same, nullptr);
    ASSERT_NE(same->menu(), nullptr);
    EXPECT_EQ(actionTexts(*same->menu()), QStringList{QStringLiteral("Cleo")});
    QSignalSpy back(page.get(), &PersonPage::backRequested);
    same->menu()->actions().front()->trigger();
    settle();
    EXPECT_EQ(personName(bea), std::nullopt);
    EXPECT_EQ(placement(face2).person, std::optional<std::int64_t>(cleo));
    EXPECT_EQ(back.count(), 1);
}

// here.jpg is on a mounted drive and exists, so the file itself is previewed. gone.jpg is on the
// same drive but missing, and unplugged drawer.jpg is on Away; both fall back to their stored
// thumbnails. nothing.jpg differs from drawer.jpg only by 0 in addFile's last argument and has
// nothing to show.
TEST_F(PersonPageTest, SpacePreviewsTheFileOrItsStoredPreview) {
    const test::TempDirectory mount("pebblenook-personpage-mount");
    const auto plugged = addDrive("Plugged", true, mount.path());
    const auto away = addDrive("Away");
    const auto anna = addPerson("Anna");
    const auto present = addFile(plugged, "here.jpg", 1000, 1);
    const auto gone = addFile(plugged, "gone.jpg", 2000, 1);
    const auto unplugged = addFile(away, "drawer.jpg", 3000, 1);
    const auto noPreview = addFile(away, "nothing.jpg", 4000, 0);
    // Creates only here.jpg on the mount, which is what makes gone.jpg count as missing.
    std::ofstream(mount.path() / "here.jpg") << "x";
    for (const auto file : {present, gone, unplugged, noPreview}) addFace({.fileId = file, .person = anna, .state = 1});
    auto page = openPage(anna);
    const CatalogPaths& paths = model->catalog().paths();

    // Nothing selected: Space is not the page's, and passes on.
    test::KeySpy passedOn(*page);
    QTest::keyClick(page->scrollArea(), Qt::Key_Space);
    EXPECT_EQ(passedOn.presses, 1);

    struct Case {
        std::int64_t file;
        std::filesystem::path shown;
    };
    for (const Case& c : {Case{present, mount.path() / "here.jpg"}, Case{gone, paths.thumbURL(plugged, gone)},
                          Case{unplugged, paths.thumbURL(away, unplugged)}}) {
        // Each selection should put the expected path at QuickLook's current index.
        page->select(c.file);
        const auto& items = QuickLook::shared().items();
        ASSERT_LT(QuickLook::shared().index(), items.size());
        EXPECT_EQ(items[QuickLook::shared().index()], c.shown);
    }
    // With a selection Space is the page's.
    QTest::keyClick(page->scrollArea(), Qt::Key_Space);
    // The count stays at 1, so this second Space was handled by the page and not passed on.
    EXPECT_EQ(passedOn.presses, 1);
    // A file with neither is left out; selecting it leaves nothing to show.
    page->select(noPreview);
    EXPECT_TRUE(QuickLook::shared().items().empty());
}

// Two change notes trigger two loads, with a face added between them. Only one loadFinished
// arrives, and it carries both files.
TEST_F(PersonPageTest, ALateLoadNeverReplacesANewerOne) {
    const auto drive = addDrive("Travel");
    const auto anna = addPerson("Anna");
    addFace({.fileId = addFile(drive, "a.jpg"), .person = anna, .state = 1});
    auto page = openPage(anna);
    QSignalSpy loads(page.get(), &PersonPage::loadFinished);

    // Two people notes in a row: the first load's answer may come last, and is dropped.
    model->notePeopleChanged(true);
    addFace({.fileId = addFile(drive, "b.jpg"), .person = anna, .state = 1});
    model->notePeopleChanged(true);
    settle();
    EXPECT_EQ(loads.count(), 1);
    EXPECT_EQ(page->files().size(), 2u);
}

// Each variable is either set (to an empty value) or removed for the page's lifetime. The refused
// faces start open only when both are present.
TEST_F(PersonPageTest, ScreenshotHookOpensTheRefusedFacesOnlyWithBothVariables) {
    const auto anna = addPerson("Anna");
    struct Case {
        bool snapshot, open, expanded;
    };
    for (const Case& c : {Case{false, false, false}, Case{true, false, false}, Case{false, true, false}, Case{true, true, true}}) {
        test::ScopedEnvironment snapshot("PEBBLENOOK_SNAPSHOT", c.snapshot ? "" : nullptr);
        test::ScopedEnvironment open("PEBBLENOOK_SNAPSHOT_PEOPLE_OPEN", c.open ? "" : nullptr);
        app::PersonPage page(*model, anna);
        EXPECT_EQ(page.showNo(), c.expanded) << c.snapshot << c.open;
    }
}

} // namespace
} // namespace pebblenook::app
