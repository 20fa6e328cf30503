/*
 * Tests the dialog that names a face group. Each test writes faces into a fresh catalogue through
 * the people fixture, opens a NameGroupSheet over the model with a list of known names, and then
 * drives it with typed keys and clicks. It checks both the widgets and the rows that a save
 * writes. The sheet lists its faces only after deliver() hands it the model's read, so until then
 * Save stays disabled and Return does nothing. TearDown drops the sheet first and only then lets
 * the fixture wait for outstanding reads.
 */
#include "Pebblenook/PeopleViews/NameGroupSheet.hpp"
#include "PeopleViews/PeopleModelFixture.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace pebblenook::app {
namespace {

class NameGroupSheetTest : public test::PeopleModelTest {
protected:
    void SetUp() override {
        // Find people is on and the face models count as installed, so the sheet has faces to
        // list.
        startModel(true);
        drive = addDrive("Archive", true);
    }
    void TearDown() override {
        sheet.reset();
        PeopleModelTest::TearDown();
    }

    // A group of `count` faces, each in a picture of its own, best first; the one at
    // `stranger` looks like none of the others.
    FaceGroup makeGroup(int count, int stranger = -1) {
        // The first face has neither person nor cluster, so addFace makes it found its own group,
        // and its id becomes group.id. Every later face joins that cluster. Quality falls by 0.1
        // per index (3 faces get 0.9, 0.8 and 0.7), so the faces are best first. The stranger's
        // vector lies on axis 1 while the others lie on axis 0.
        FaceGroup group;
        for (int i = 0; i < count; ++i) {
            const auto face = addFace(addFile(drive, "g" + std::to_string(i) + ".jpg"), std::nullopt,
                                      i == 0 ? std::nullopt : std::optional<std::int64_t>(group.id), 0.9 - 0.1 * i,
                                      i == stranger ? 1 : 0);
            if (i == 0) group.id = face;
        }
        return group;
    }
    void open(const FaceGroup& group, QStringList names = {}) {
        // The names become the sheet's suggestion list; each open replaces the previous sheet.
        sheet = std::make_unique<NameGroupSheet>(*model, group, std::move(names));
        sheet->show();
    }
    void type(const QString& name) {
        // Clearing first makes each call replace the text rather than append to it.
        sheet->nameField()->clear();
        QTest::keyClicks(sheet->nameField(), name);
    }
    std::int64_t people() { return count("SELECT count(*) FROM people"); }

    std::int64_t drive = 0;
    std::unique_ptr<NameGroupSheet> sheet;
};

// Matching ignores case and surrounding whitespace. A name equal to what is typed ("AN", and later
// "Anna") is not offered, and neither is the blank name or "Dan".
TEST_F(NameGroupSheetTest, SuggestionsAreNamesThatBeginWithWhatIsTyped) {
    open(FaceGroup{}, {QStringLiteral("Anna"), QStringLiteral("ann"), QStringLiteral(""), QStringLiteral("Dan"),
                       QStringLiteral("AN")});
    type(QStringLiteral("an"));
    EXPECT_EQ(sheet->picks(), (QStringList{QStringLiteral("Anna"), QStringLiteral("ann")}));
    type(QStringLiteral(" \tAN\t"));
    EXPECT_EQ(sheet->picks(), (QStringList{QStringLiteral("Anna"), QStringLiteral("ann")}));
    type(QStringLiteral("anna"));
    EXPECT_TRUE(sheet->picks().isEmpty());
    // With no suggestion left, the picks row hides itself.
    EXPECT_FALSE(sheet->findChild<QWidget*>(QStringLiteral("picks"))->isVisibleTo(sheet.get()));

    QStringList twelve;
    for (int i = 0; i < 12; ++i) twelve << QStringLiteral("Person %1").arg(i);
    // Nothing is typed, so the first 8 of the 12 names show, in the order they were given.
    open(FaceGroup{}, twelve);
    EXPECT_EQ(sheet->picks(), twelve.mid(0, 8));
    const auto buttons = sheet->findChild<QWidget*>(QStringLiteral("picks"))->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 8);
    EXPECT_EQ(buttons[0]->text(), QStringLiteral("Person 0"));
}

// Face 1 is the stranger. Leaving it out names the other two faces and keeps the left-out one
// unnamed in the same cluster.
TEST_F(NameGroupSheetTest, NamingWithAPictureLeftOutNamesTheRestAndKeepsItInTheGroup) {
    const FaceGroup group = makeGroup(3, 1);
    open(group);
    EXPECT_FALSE(sheet->saveButton()->isEnabled());  // nothing listed yet
    deliver();
    ASSERT_EQ(sheet->faces().size(), 3u);
    EXPECT_EQ(sheet->explanation(), QStringLiteral("Pebblenook thinks these 3 pictures are the same person. Click any "
                                                   "picture that is someone else to leave it out."));
    EXPECT_EQ(sheet->hideButton()->text(), QStringLiteral("Don't Show This Group"));

    const std::int64_t leftOut = sheet->faces()[1].id;
    sheet->toggle(leftOut);
    // The surrounding spaces are trimmed away, so the person is stored as "Bea".
    type(QStringLiteral("  Bea "));
    ASSERT_TRUE(sheet->saveButton()->isEnabled());
    const int version = model->peopleVersion();
    sheet->saveButton()->click();
    deliver();

    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_GT(model->peopleVersion(), version);
    EXPECT_EQ(count("SELECT count(*) FROM people WHERE name = 'Bea'"), 1);
    // State 1 marks the two kept faces as confirmed for Bea.
    EXPECT_EQ(count("SELECT count(*) FROM faces f JOIN people p ON p.id = f.person_id WHERE p.name = 'Bea' AND "
                    "f.state = 1"),
              2);
    EXPECT_EQ(count("SELECT count(*) FROM faces WHERE id = " + std::to_string(leftOut) +
                    " AND person_id IS NULL AND cluster = " + std::to_string(group.id)),
              1);
}

TEST_F(NameGroupSheetTest, ReturnFollowsTheSaveButtonsRule) {
    const FaceGroup group = makeGroup(2);
    open(group);
    // Before the pictures are listed Return names nothing.
    type(QStringLiteral("Cy"));
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    EXPECT_EQ(people(), 0);

    deliver();
    // Leaving every face out disables Save, and Return then follows Save and names nobody.
    for (const FaceEntry& face : sheet->faces()) sheet->toggle(face.id);
    EXPECT_FALSE(sheet->saveButton()->isEnabled());
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    deliver();
    EXPECT_EQ(people(), 0);
    EXPECT_TRUE(sheet->isVisible());

    // A name of spaces only cannot be saved either.
    sheet->toggle(sheet->faces()[0].id);
    type(QStringLiteral("   "));
    EXPECT_FALSE(sheet->saveButton()->isEnabled());

    // With a picture kept, Return names the group.
    type(QStringLiteral("Cy"));
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    deliver();
    EXPECT_EQ(count("SELECT count(*) FROM people WHERE name = 'Cy'"), 1);
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
}

// "ANN" matches the existing Ann regardless of case, so no second person is made and both faces go
// to Ann.
TEST_F(NameGroupSheetTest, ATypedNameOfSomeoneNamedJoinsThatPerson) {
    const auto ann = addPerson("Ann");
    const FaceGroup group = makeGroup(2);
    open(group, {QStringLiteral("Ann")});
    deliver();
    type(QStringLiteral("ANN"));
    QTest::keyClick(sheet->nameField(), Qt::Key_Return);
    deliver();
    EXPECT_EQ(people(), 1);
    EXPECT_EQ(count("SELECT count(*) FROM faces WHERE person_id = " + std::to_string(ann)), 2);
}

TEST_F(NameGroupSheetTest, ASinglePictureCannotBeLeftOutAndHidesAsAFace) {
    const FaceGroup group = makeGroup(1);
    open(group);
    deliver();
    EXPECT_EQ(sheet->explanation(), QStringLiteral("Type this person's name, or pick someone you already named."));
    EXPECT_EQ(sheet->hideButton()->text(), QStringLiteral("Don't Show This Face"));
    // A group of one has nothing to leave out, so the toggle is ignored and left() stays empty.
    sheet->toggle(sheet->faces()[0].id);
    EXPECT_TRUE(sheet->left().empty());

    // Hiding a single face files it under a new hidden person with no name, so no unnamed face
    // remains.
    sheet->hideButton()->click();
    deliver();
    EXPECT_EQ(sheet->result(), QDialog::Accepted);
    EXPECT_EQ(count("SELECT count(*) FROM people WHERE hidden = 1 AND name = ''"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM faces WHERE person_id IS NULL"), 0);
}

TEST_F(NameGroupSheetTest, APickedSuggestionNamesAtOnce) {
    addPerson("Dora");
    const FaceGroup group = makeGroup(2);
    open(group, {QStringLiteral("Dora")});
    deliver();
    type(QStringLiteral("D"));
    const auto buttons = sheet->findChild<QWidget*>(QStringLiteral("picks"))->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    // Clicking a suggestion fills the field and saves without Save or Return.
    buttons[0]->click();
    deliver();
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Dora"));
    EXPECT_EQ(count("SELECT count(*) FROM faces f JOIN people p ON p.id = f.person_id WHERE p.name = 'Dora'"), 2);
}

TEST_F(NameGroupSheetTest, PictureHelpNamesTheFileTheMomentAndTheCopies) {
    FaceEntry clip;
    clip.fileName = "clip.mov";
    clip.t = 3725.4;
    // 3725.4 s is 1 h (3600 s) plus 125 s, that is 2 min 5 s, and the fraction is dropped, which
    // gives 1:02:05.
    EXPECT_EQ(NameGroupSheet::pictureHelp(clip), QStringLiteral("clip.mov at 1:02:05"));
    FaceEntry photo;
    photo.fileName = "IMG_0042.JPG";
    photo.copies = {7, 8};
    // Two copies plus the picture itself make 3 places.
    EXPECT_EQ(NameGroupSheet::pictureHelp(photo), QStringLiteral("IMG_0042.JPG. The same picture is in 3 places."));
}

} // namespace
} // namespace pebblenook::app
