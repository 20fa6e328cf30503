/*
 * Tests the person page's review of suggested faces and its list of refused faces, using
 * PersonPageTest's catalogue helpers such as addDrive, addFile, addFace, openPage, settle,
 * placement and rejections. Each answer is checked twice: at once on the page's own lists
 * (toReview, lastAll, files), and after settle in each face's stored placement and the person's
 * rejections. A copy is a picture with the same name and size on another drive, and the tests
 * expect every answer to one copy to reach the others. The undo bar takes back one answer-to-all
 * until a single answer replaces it.
 */
#include "Pebblenook/PeopleViews/FaceCrop.hpp"
#include "Pebblenook/PeopleViews/FaceReview.hpp"
#include "Pebblenook/PeopleViews/FaceReviewCell.hpp"
#include "Pebblenook/PeopleViews/PersonFileCell.hpp"
#include "Pebblenook/PeopleViews/PersonFiles.hpp"
#include "Pebblenook/PeopleViews/PersonHeader.hpp"
#include "Pebblenook/PeopleViews/PersonPageText.hpp"
#include "Pebblenook/PeopleViews/RefusedFaceCell.hpp"
#include "Pebblenook/PeopleViews/RefusedFaces.hpp"
#include "Pebblenook/PeopleViews/UndoAllBar.hpp"
#include "PeopleViews/PersonPageFixture.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

namespace pebblenook::app {
namespace {

using test::PersonPageTest;

// Adds the helper that makes a person's suggestions, on top of the page fixture.
class FaceReviewTest : public PersonPageTest {
protected:
    // `count` suggested faces of the person, each in a photo of its own, best score first.
    std::vector<std::int64_t> suggest(std::int64_t person, int count, std::int64_t drive) {
        std::vector<std::int64_t> faces;
        for (int index = 0; index < count; ++index) {
            // The person id in the path keeps files of different people apart. The sizes 1000 +
            // index keep the faces of one person from being copies of each other.
            const auto file = addFile(drive, std::to_string(person) + "/s" + std::to_string(index) + ".jpg", 1000 + index);
            // The score drops by 0.001 per index, so faces[0] ranks first and faces[12] is the
            // thirteenth.
            faces.push_back(addFace({.fileId = file, .person = person, .state = 0, .score = 0.9 - index * 0.001}));
        }
        return faces;
    }
};

TEST_F(FaceReviewTest, ReviewShowsTwelveFacesAndCountsTheRest) {
    const auto drive = addDrive("Travel");
    struct Case {
        int suggestions;
        std::size_t cells;
        bool answerAll;
        const char* hint;
    };
    // At most 12 cells are shown, and answering all is offered only once 12 are shown. With 400
    // suggestions the hint counts the rest: 400 - 12 = 388.
    const Case cases[] = {
        {1, 1, false, "You can also press Y or N on the keyboard for the first one."},
        {12, 12, true, "You can also press Y or N on the keyboard for the first one."},
        {400, 12, true, "388 more to check after these. You can also press Y or N on the keyboard for the first one."},
    };
    for (const Case& c : cases) {
        // A new person per case keeps each case's suggestions apart.
        const auto person = addPerson("Anna " + std::to_string(c.suggestions));
        suggest(person, c.suggestions, drive);
        auto page = openPage(person);
        const FaceReview* review = page->review();
        ASSERT_TRUE(review->isVisibleTo(page.get())) << c.suggestions;
        const QString name = QString::fromStdString(page->person().name);
        EXPECT_EQ(review->title()->text(), QStringLiteral("Is this ") + name + QStringLiteral("?"));
        EXPECT_EQ(review->cells().size(), c.cells);
        EXPECT_EQ(review->showsAnswerAll(), c.answerAll);
        EXPECT_EQ(review->hint()->text(), QString::fromUtf8(c.hint));
        if (c.answerAll) {
            EXPECT_EQ(review->allSameQuestion()->text(), QStringLiteral("Are all 12 the same answer?"));
            EXPECT_EQ(review->yesToAllButton()->text(), QStringLiteral("Yes to All 12"));
            EXPECT_EQ(review->noToAllButton()->text(), QStringLiteral("No to All 12"));
            EXPECT_EQ(review->yesToAllButton()->toolTip(),
                      QStringLiteral("Yes, all 12 of these are ") + name + QStringLiteral(". You can undo it."));
        }
        const FaceReviewCell* first = review->cells().front();
        EXPECT_EQ(first->yesButton()->toolTip(), QStringLiteral("Yes, this is ") + name);
        // The file sits at "<person>/s0.jpg", but the tooltip shows only the file name.
        EXPECT_EQ(first->crop()->toolTip(), QStringLiteral("s0.jpg"));
    }
}

TEST_F(FaceReviewTest, YesToAllWithCopiesConfirmsEveryCopyAndUndoPutsThemBack) {
    const auto travel = addDrive("Travel");
    const auto backup = addDrive("Backup");
    const auto anna = addPerson("Anna");
    // Thirteen suggestions, so twelve are shown and one waits.
    const auto faces = suggest(anna, 13, travel);
    // Three of the shown pictures are also on the backup drive, the same face in each.
    std::vector<std::int64_t> copies;
    // Same file name and size as the shown pictures 1, 4 and 7. The low score of 0.1 keeps them
    // from ranking on their own, and toReview still counts 13 below, so they are not separate
    // entries.
    for (int index : {1, 4, 7}) {
        const auto file = addFile(backup, "s" + std::to_string(index) + ".jpg", 1000 + index);
        copies.push_back(addFace({.fileId = file, .person = anna, .state = 0, .score = 0.1}));
    }
    auto page = openPage(anna);
    ASSERT_EQ(page->toReview().size(), 13u);

    page->review()->yesToAllButton()->click();
    // The shown faces leave at once; the thirteenth moves up.
    ASSERT_EQ(page->toReview().size(), 1u);
    EXPECT_EQ(page->toReview().front().id, faces[12]);
    ASSERT_TRUE(page->lastAll().has_value());
    std::vector<std::int64_t> expected;
    // Each shown face is followed directly by its copy, for example faces[1] then copies[0]. That
    // makes 15 ids, while count stays at the 12 pictures answered.
    for (int index = 0; index < 12; ++index) {
        expected.push_back(faces[std::size_t(index)]);
        if (index == 1) expected.push_back(copies[0]);
        if (index == 4) expected.push_back(copies[1]);
        if (index == 7) expected.push_back(copies[2]);
    }
    EXPECT_EQ(page->lastAll()->ids, expected);
    EXPECT_EQ(page->lastAll()->count, 12);
    EXPECT_TRUE(page->undoBar()->isVisibleTo(page.get()));
    EXPECT_EQ(page->undoBar()->text()->text(), QStringLiteral("You said Yes to 12 pictures."));
    settle();
    // Every id, copies included, gets the placement Yes leaves, while the unshown faces[12] keeps
    // its suggestion placement.
    for (const auto id : expected) EXPECT_EQ(placement(id), (Placement{anna, 1})) << id;
    EXPECT_EQ(placement(faces[12]), (Placement{anna, 0}));
    // The row stays through reloads.
    model->notePeopleChanged(true);
    settle();
    EXPECT_TRUE(page->undoBar()->isVisibleTo(page.get()));

    page->undoBar()->undoButton()->click();
    EXPECT_FALSE(page->lastAll().has_value());
    EXPECT_FALSE(page->undoBar()->isVisibleTo(page.get()));
    settle();
    for (const auto id : expected) EXPECT_EQ(placement(id), (Placement{anna, 0})) << id;

    // No to all, then Undo: the refusals of exactly those faces go and they are suggestions again.
    model->notePeopleChanged(true);
    settle();
    ASSERT_EQ(page->toReview().size(), 13u);
    page->answerAll(false);
    ASSERT_TRUE(page->lastAll().has_value());
    // Undone faces have no score, so other faces come first now; the page answered those shown.
    const auto refused = page->lastAll()->ids;
    // Fifteen again: the twelve shown faces plus the copies that fold into them.
    EXPECT_EQ(refused.size(), expected.size());
    settle();
    EXPECT_EQ(rejections(anna), (std::set<std::int64_t>(refused.begin(), refused.end())));
    // Refusal takes the person off each face, leaving {nullopt, 0}.
    for (const auto id : refused) EXPECT_EQ(placement(id), (Placement{std::nullopt, 0})) << id;
    EXPECT_EQ(page->undoBar()->text()->text(), QStringLiteral("You said No to 12 pictures."));
    // Undo through the page call instead of the bar's button; it must remove exactly these
    // refusals.
    page->undoAll();
    settle();
    EXPECT_TRUE(rejections(anna).empty());
    for (const auto id : refused) EXPECT_EQ(placement(id), (Placement{anna, 0})) << id;
}

TEST_F(FaceReviewTest, ASingleAnswerRemovesTheUndoRowAndKeepsTheAnswerToAll) {
    const auto drive = addDrive("Travel");
    const auto anna = addPerson("Anna");
    // Fourteen suggestions, so after Yes to all twelve, faces[12] and faces[13] are left.
    const auto faces = suggest(anna, 14, drive);
    auto page = openPage(anna);
    page->answerAll(true);
    ASSERT_TRUE(page->undoBar()->isVisibleTo(page.get()));

    // After the answer to all, the front cell holds faces[12], so this No refuses that face alone.
    page->review()->cells().front()->noButton()->click();
    EXPECT_FALSE(page->lastAll().has_value());
    EXPECT_FALSE(page->undoBar()->isVisibleTo(page.get()));
    settle();
    EXPECT_EQ(placement(faces[0]), (Placement{anna, 1}));
    // The earlier Yes to all stands: faces[0] stays confirmed even though the undo row is gone.
    EXPECT_EQ(placement(faces[12]), (Placement{std::nullopt, 0}));
    EXPECT_EQ(rejections(anna), (std::set<std::int64_t>{faces[12]}));
}

TEST_F(FaceReviewTest, YAndNAnswerTheFirstFaceUnlessTheNameFieldIsOpen) {
    const auto drive = addDrive("Travel");
    const auto anna = addPerson("Anna");
    const auto faces = suggest(anna, 3, drive);
    auto page = openPage(anna);

    // Opens the name field, where Y must type a letter instead of answering.
    page->startRenaming();
    QLineEdit* field = page->header()->nameField();
    field->clear();
    QTest::keyClick(field, Qt::Key_Y, Qt::NoModifier);
    EXPECT_EQ(field->text(), QStringLiteral("y"));
    // The letter is the field's even when it reaches the page.
    test::KeySpy passedOn(*page);
    // Sent to the scroll area while renaming, the key is passed on (one press seen) and no face is
    // answered.
    QTest::keyClick(page->scrollArea(), Qt::Key_Y);
    EXPECT_EQ(passedOn.presses, 1);
    EXPECT_EQ(page->toReview().size(), 3u);
    field->setText(QStringLiteral("Anna"));
    // Closes the name field, so Y and N answer faces again.
    page->rename();

    // Y confirms faces[0]; the repeated N then refuses faces[1], and neither press is passed on.
    QTest::keyClick(page->scrollArea(), Qt::Key_Y);
    // Held down, the key answers one face per repeat.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_N, Qt::NoModifier, QStringLiteral("n"), true);
    QCoreApplication::sendEvent(page->scrollArea(), &repeat);
    EXPECT_EQ(passedOn.presses, 1);
    ASSERT_EQ(page->toReview().size(), 1u);
    EXPECT_EQ(page->toReview().front().id, faces[2]);
    settle();
    EXPECT_EQ(placement(faces[0]), (Placement{anna, 1}));
    EXPECT_EQ(placement(faces[1]), (Placement{std::nullopt, 0}));
    EXPECT_EQ(rejections(anna), (std::set<std::int64_t>{faces[1]}));

    // Nothing to answer: the key passes on.
    page->answer(page->toReview().front(), true);
    QTest::keyClick(page->scrollArea(), Qt::Key_N);
    EXPECT_EQ(passedOn.presses, 2);
}

TEST_F(FaceReviewTest, NotThemOnAPhotoOnThreeDrivesRefusesEveryCopy) {
    const auto anna = addPerson("Anna");
    std::vector<std::int64_t> faces;
    // The first copy and the other two are stored in different states, so the refusal must reach
    // copies whatever their state.
    int state = 1;
    for (const char* name : {"A", "B", "C"}) {
        const auto file = addFile(addDrive(name), "party.jpg", 5000);
        faces.push_back(addFace({.fileId = file, .person = anna, .state = state}));
        state = 2;
    }
    // Another picture of the same name but another size is not a copy.
    const auto other = addFace({.fileId = addFile(addDrive("D"), "party.jpg", 6000), .person = anna, .state = 1});
    auto page = openPage(anna);
    // Two cells: the three 5000-byte copies as one, and the 6000-byte file.
    ASSERT_EQ(page->filesSection()->cells().size(), 2u);

    const PersonFileCell* party = nullptr;
    for (const PersonFileCell* cell : page->filesSection()->cells()) {
        if (cell->hit()->file.size == 5000) party = cell;
    }
    ASSERT_NE(party, nullptr);
    // The cell leaves the page's files at once, before anything is stored.
    party->notThemButton()->click();
    ASSERT_EQ(page->files().size(), 1u);
    EXPECT_EQ(page->files().front().file.size, 6000);
    settle();
    EXPECT_EQ(rejections(anna), (std::set<std::int64_t>(faces.begin(), faces.end())));
    for (const auto id : faces) EXPECT_EQ(placement(id), (Placement{std::nullopt, 0})) << id;
    EXPECT_EQ(placement(other), (Placement{anna, 1}));
    // The next load lists the three refusals as one face.
    model->notePeopleChanged(true);
    settle();
    ASSERT_EQ(page->refusedFaces().size(), 1u);
    // After reload the three refused copies come back folded into a single entry.
    EXPECT_EQ(page->refusedFaces().front().allIds().size(), 3u);
}

TEST_F(FaceReviewTest, RefusedFacesFoldAndTakingOneBackConfirmsItsCopies) {
    const auto anna = addPerson("Anna");
    // The same time on both copies; 65.9 seconds is shown as "1:05", so the seconds are cut down,
    // not rounded up.
    const auto face = addFace({.fileId = addFile(addDrive("A"), "x.jpg", 10), .t = 65.9});
    const auto copy = addFace({.fileId = addFile(addDrive("B"), "x.jpg", 10), .t = 65.9});
    const auto another = addFace({.fileId = addFile(addDrive("C"), "y.jpg", 20)});
    for (const auto id : {face, copy, another}) reject(id, anna);
    auto page = openPage(anna);

    RefusedFaces* refused = page->refused();
    ASSERT_TRUE(refused->isVisibleTo(page.get()));
    // Two entries: x.jpg with its copy folded in, and y.jpg.
    EXPECT_EQ(refused->label()->text(), QStringLiteral("Not Anna (2)"));
    EXPECT_FALSE(refused->explanation()->isVisibleTo(refused));
    EXPECT_TRUE(refused->cells().empty());
    // The list starts folded with no cells; clicking the label opens it.
    refused->label()->click();
    EXPECT_TRUE(page->showNo());
    EXPECT_EQ(refused->explanation()->text(),
              QStringLiteral("You said these are not Anna. Pebblenook will not ask about them again. Pressed No by "
                             "mistake? Press \u201CIt is Anna\u201D under the face."));
    ASSERT_EQ(refused->cells().size(), 2u);
    // Newest first: the face of y.jpg, then x.jpg with its copy folded in.
    RefusedFaceCell* cell = refused->cells().back();
    // The newer copy's id comes first.
    EXPECT_EQ(cell->face().allIds(), (std::vector<std::int64_t>{copy, face}));
    EXPECT_EQ(cell->crop()->toolTip(), QStringLiteral("x.jpg at 1:05"));
    EXPECT_EQ(cell->takeBackButton()->text(), QStringLiteral("It is Anna"));

    // Taking one entry back confirms both copies and lowers the count to 1 at once.
    cell->takeBackButton()->click();
    EXPECT_EQ(refused->label()->text(), QStringLiteral("Not Anna (1)"));
    settle();
    EXPECT_EQ(placement(face), (Placement{anna, 1}));
    EXPECT_EQ(placement(copy), (Placement{anna, 1}));
    EXPECT_EQ(rejections(anna), (std::set<std::int64_t>{another}));

    // A second click folds the list again and drops its cells.
    refused->label()->click();
    EXPECT_FALSE(page->showNo());
    EXPECT_TRUE(refused->cells().empty());
}

} // namespace
} // namespace pebblenook::app
