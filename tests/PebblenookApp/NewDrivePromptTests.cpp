#include "AppModel/AppModelFixture.hpp"
#include "AppSupport/HandPluggedVolumes.hpp"
#include "XServer.hpp"

#include "Pebblenook/AppModel/ByteCountText.hpp"
#include "Pebblenook/LibraryView/ColorPickerRow.hpp"
#include "Pebblenook/PebblenookApp/NewDrivePrompt.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace pebblenook::test {
namespace {

using app::AppModel;
using app::NewDrivePrompt;

class NewDrivePromptTest : public AppModelTest {
protected:
    std::shared_ptr<HandPluggedVolumes> plugged = std::make_shared<HandPluggedVolumes>();
    std::unique_ptr<AppModel> model = makeModel(withVolumes(plugged));
    std::unique_ptr<NewDrivePrompt> prompt = std::make_unique<NewDrivePrompt>(*model);

    void SetUp() override {
        // As the application shows it: each question the drive manager asks presents the panel.
        QObject::connect(model.get(), &AppModel::drivePromptRequested, prompt.get(), &NewDrivePrompt::present);
    }

    app::AppModel::Options withVolumes(std::shared_ptr<HandPluggedVolumes> volumes) {
        auto settings = options();
        settings.volumes = std::move(volumes);
        return settings;
    }

    void TearDown() override {
        prompt.reset();
        model->manager().waitUntilIdle();
        model->waitForReads();
    }

    VolumeInfo volume(const std::string& name, std::int64_t total = 0, std::int64_t available = 0) {
        VolumeInfo info = *VolumeInfo::forFolder(dir.write(name + "/notes.txt", "n").parent_path());
        info.name = name;
        info.uuid = "uuid-" + name;
        info.filesystem = "ExFAT";
        info.totalBytes = total;
        info.availableBytes = available;
        return info;
    }
    // A volume that reports no identifier, as some cards formatted by old cameras: a look-alike
    // of a drive that nothing tells apart from it but its names.
    VolumeInfo volumeWithoutIdentifier(const std::string& name) {
        VolumeInfo info = volume(name);
        info.uuid = std::nullopt;
        return info;
    }

    // The texts of the visible labels, top to bottom.
    std::vector<QString> shownTexts() const {
        std::vector<QString> texts;
        for (QLabel* label : prompt->findChildren<QLabel*>()) {
            if (label->isVisibleTo(prompt.get()) && !label->text().isEmpty()) texts.push_back(label->text());
        }
        return texts;
    }

    QPushButton* button(const QString& text) const {
        for (QPushButton* button : prompt->findChildren<QPushButton*>()) {
            if (button->text() == text && button->isVisibleTo(prompt.get())) return button;
        }
        return nullptr;
    }

    QLineEdit* visibleField() const {
        for (QLineEdit* field : prompt->findChildren<QLineEdit*>()) {
            if (field->isVisibleTo(prompt.get())) return field;
        }
        return nullptr;
    }

    bool shows(const QString& text) const {
        const auto texts = shownTexts();
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    }

    void settle() {
        model->manager().waitUntilIdle();
        QCoreApplication::sendPostedEvents(model.get());
        model->waitForReads();
    }

    // A card plugged in by hand: a folder of the test's holding `files`.
    VolumeInfo card(const std::string& folder, const std::string& name, const std::optional<std::string>& uuid,
                    const std::vector<std::string>& files, std::int64_t totalBytes = 32'000'000'000) {
        for (const std::string& file : files) dir.write("cards/" + folder + "/" + file, "x");
        VolumeInfo info = HandPluggedVolumes::card(dir / "cards" / folder, name, uuid);
        info.totalBytes = totalBytes;
        return info;
    }

    // Typed and pressed where the keyboard is, as a user does: into the window.
    void type(const QString& text) {
        for (const QChar c : text) QTest::keyClick(prompt->windowHandle(), c.toLatin1());
    }
    void press(Qt::Key key) { QTest::keyClick(prompt->windowHandle(), key); }

    std::optional<Drive> driveNamed(const std::string& name) const {
        for (const Drive& drive : model->drives()) {
            if (drive.name == name) return drive;
        }
        return std::nullopt;
    }

    std::vector<std::string> driveNames() const {
        std::vector<std::string> names;
        for (const Drive& drive : model->drives()) names.push_back(drive.name);
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(NewDrivePromptTest, TheCatalogQuestionDescribesTheVolumeAndStartsWithItsName) {
    model->ask(volume("Blue T7", 2'000'000'000'000, 500'000'000'000));
    prompt->present();
    EXPECT_TRUE(shows("Catalog this drive?"));
    EXPECT_TRUE(shows("<b>Blue T7</b> · " + app::ByteCountText::file(1'500'000'000'000) + " used of " +
                      app::ByteCountText::file(2'000'000'000'000) + " · ExFAT"));
    ASSERT_NE(visibleField(), nullptr);
    EXPECT_EQ(visibleField()->text(), "Blue T7");
    EXPECT_EQ(visibleField()->placeholderText(), "Name (e.g. Blue T7)");
    EXPECT_EQ(prompt->color(), "blue");
    ASSERT_NE(button("Catalog"), nullptr);
    EXPECT_TRUE(button("Catalog")->isDefault());
    EXPECT_EQ(button("Don't Catalog")->toolTip(),
              "Pebblenook won't ask about this drive again. You can add it later with Add Folder or Disk.");

    // More available than in total, as some shares report: nothing used.
    EXPECT_TRUE(NewDrivePrompt::volumeLine("NAS", 100, 500, "SMB").contains(app::ByteCountText::file(0) + " used of "));
    // A name is text, never markup.
    EXPECT_TRUE(NewDrivePrompt::volumeLine("<i>x</i>", 0, 0, "ext4").startsWith("<b>&lt;i&gt;x&lt;/i&gt;</b>"));
}

TEST_F(NewDrivePromptTest, ReturnWithAnEmptyNameCataloguesUnderTheVolumesOwnName) {
    model->ask(volume("Blue T7"));
    prompt->present();
    QLineEdit* field = visibleField();
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(prompt->name(), "");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(prompt->isVisible()) << "every answer hides the panel";
    EXPECT_EQ(model->onboarding(), std::nullopt);
    model->manager().waitUntilIdle();
    QCoreApplication::sendPostedEvents(model.get());
    model->waitForReads();
    ASSERT_EQ(model->drives().size(), 1u);
    EXPECT_EQ(model->drives().front().name, "Blue T7");
}

TEST_F(NewDrivePromptTest, TheSameDriveQuestionDescribesTheLikenessWithTheCandidatesColour) {
    Drive candidate;
    candidate.id = 5;
    candidate.name = "Archive";
    candidate.color = "green";
    model->ask(AppModel::Ambiguity{volumeWithoutIdentifier("Archive 2"), candidate, 0.4});
    model->ask(volume("Other"));
    prompt->present();
    EXPECT_TRUE(shows("Is this Archive?"));
    EXPECT_TRUE(shows("<b>Archive 2</b> looks like <b>Archive</b> (same filesystem and size), but about 60% of its "
                      "top-level folders changed. Was it reformatted or reorganized, or is this a different drive?"));
    EXPECT_FALSE(shows("Catalog this drive?"));
    EXPECT_EQ(prompt->color(), "green");
    EXPECT_EQ(prompt->name(), "");
    ASSERT_NE(button("Same drive — update its pebble"), nullptr);
    EXPECT_TRUE(button("Same drive — update its pebble")->isDefault());
    EXPECT_EQ(visibleField()->placeholderText(), "Name for a new drive");

    // Answering it leaves the catalog question, with its own fields.
    QTest::mouseClick(button("It's a new drive"), Qt::LeftButton);
    EXPECT_EQ(model->ambiguity(), std::nullopt);
    settle();
    EXPECT_TRUE(prompt->isVisible()) << "the waiting question comes next";
    EXPECT_TRUE(shows("Catalog this drive?"));
    EXPECT_EQ(visibleField()->text(), "Other");
    ASSERT_NE(button("Catalog"), nullptr);
    EXPECT_TRUE(button("Catalog")->isDefault());
}

// The prompt handed the model its own colour field, which clearing the question
// reset to the next free colour before the drive was saved.
TEST_F(NewDrivePromptTest, TheColourPickedIsTheColourTheDriveGets) {
    const auto pick = [&](std::string_view color) {
        for (app::ColorPickerRow* row : prompt->findChildren<app::ColorPickerRow*>()) {
            if (!row->isVisibleTo(prompt.get())) continue;
            const auto index = std::find(Drive::colors.begin(), Drive::colors.end(), color) - Drive::colors.begin();
            QTest::mouseClick(row, Qt::LeftButton, {}, row->swatchRect(int(index)).center());
            return;
        }
        ADD_FAILURE() << "no colour row shown";
    };
    const auto settle = [&] {
        model->manager().waitUntilIdle();
        QCoreApplication::sendPostedEvents(model.get());
        model->waitForReads();
    };
    const auto colorOf = [&](const std::string& name) {
        for (const Drive& drive : model->drives()) {
            if (drive.name == name) return drive.color;
        }
        return std::string("(none)");
    };

    model->ask(volume("Blue T7"));
    prompt->present();
    pick("teal");
    EXPECT_EQ(prompt->color(), "teal");
    QTest::mouseClick(button("Catalog"), Qt::LeftButton);
    settle();
    EXPECT_EQ(colorOf("Blue T7"), "teal");

    Drive candidate = model->drives().front();
    model->ask(AppModel::Ambiguity{volume("Blue T7 2"), candidate, 0.4});
    prompt->present();
    pick("orange");
    QTest::mouseClick(button("It's a new drive"), Qt::LeftButton);
    settle();
    EXPECT_EQ(colorOf("Blue T7 2"), "orange");
    EXPECT_EQ(colorOf("Blue T7"), "teal");
}

TEST_F(NewDrivePromptTest, EachQuestionEndsAtItsButtons) {
    const auto blankBelowButtons = [&] {
        QCoreApplication::processEvents();
        int lowest = 0;
        for (QPushButton* each : prompt->findChildren<QPushButton*>()) {
            if (each->isVisibleTo(prompt.get())) lowest = std::max(lowest, each->mapTo(prompt.get(), QPoint(0, each->height())).y());
        }
        return prompt->height() - lowest;
    };
    const VolumeInfo t7 = volume("Blue T7", 2'000'000'000'000, 500'000'000'000);
    model->ask(t7);
    prompt->present();
    EXPECT_LE(blankBelowButtons(), NewDrivePrompt::margin + 2);
    model->withdraw(t7);
    Drive candidate;
    candidate.id = 5;
    candidate.name = "Archive";
    model->ask(AppModel::Ambiguity{volume("Archive 2"), candidate, 0.4});
    prompt->present();
    ASSERT_TRUE(shows("Is this Archive?"));
    EXPECT_LE(blankBelowButtons(), NewDrivePrompt::margin + 2);
}

// The window's least height was its layout's, which ignores wrapping: taken down to
// it, the question's explanation showed as a sliver of one line.
TEST_F(NewDrivePromptTest, AtItsSmallestSizeNoLineOfTheQuestionIsCut) {
    model->ask(volume("Blue T7", 2'000'000'000'000, 500'000'000'000));
    prompt->present();
    prompt->show();
    QCoreApplication::processEvents();
    prompt->resize(prompt->minimumSize());
    QCoreApplication::processEvents();
    int wrapped = 0;
    for (const QLabel* label : prompt->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(prompt.get()) || !label->wordWrap() || label->text().isEmpty()) continue;
        ++wrapped;
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
    EXPECT_GT(wrapped, 0);
    prompt->hide();
}

// The panel is kept between questions: from the second on it kept the focus of the
// button that answered the last, and a name typed at once went nowhere.
TEST_F(NewDrivePromptTest, EachQuestionStartsWithItsNameFieldFocusedAndSelected) {
    // Typed where the keyboard is, as a user types: into the window, not a chosen widget.
    const auto type = [&](const QString& text) {
        for (const QChar c : text) QTest::keyClick(prompt->windowHandle(), c.toLatin1());
    };

    for (const char* name : {"Blue T7", "TRAVELDISK"}) {
        SCOPED_TRACE(name);
        model->ask(volume(name));
        prompt->present();
        ASSERT_TRUE(QTest::qWaitForWindowActive(prompt.get()));
        ASSERT_NE(visibleField(), nullptr);
        // The window's own focus: the offscreen platform does not activate a window shown again.
        EXPECT_EQ(prompt->focusWidget(), visibleField());
        EXPECT_EQ(visibleField()->selectedText().toStdString(), name);
        type(QString::fromLatin1(name).toLower() + QStringLiteral(" typed"));
        QTest::mouseClick(button("Catalog"), Qt::LeftButton);
        settle();
    }
    EXPECT_EQ(driveNames(), (std::vector<std::string>{"blue t7 typed", "traveldisk typed"}));

    Drive candidate = model->drives().front();
    model->ask(AppModel::Ambiguity{volume("Blue T7 2"), candidate, 0.4});
    prompt->present();
    ASSERT_TRUE(QTest::qWaitForWindowActive(prompt.get()));
    EXPECT_EQ(prompt->focusWidget(), visibleField());
    type(QStringLiteral("spare"));
    QTest::mouseClick(button("It's a new drive"), Qt::LeftButton);
    settle();
    EXPECT_EQ(driveNames(), (std::vector<std::string>{"blue t7 typed", "spare", "traveldisk typed"}));
}

// The focus starts in the name field, and the catalog question taught that a name and Return
// answer it: typed into the same-drive question, the name and Return mean a new drive.
TEST_F(NewDrivePromptTest, ANameTypedIntoTheSameDriveQuestionAndReturnMakeANewDriveOfThatName) {
    const auto type = [&](const QString& text) {
        for (const QChar c : text) QTest::keyClick(prompt->windowHandle(), c.toLatin1());
    };
    const auto pressReturn = [&] { QTest::keyClick(prompt->windowHandle(), Qt::Key_Return); };
    const auto ask = [&](const std::string& volumeName, bool identified) {
        Drive candidate;
        for (const Drive& drive : model->drives()) {
            if (drive.name == "Blue Stick") candidate = drive;
        }
        // Unplugged: a drive plugged in elsewhere is never asked about.
        if (candidate.isMounted && candidate.mountPath) {
            model->manager().handleUnmount(*candidate.mountPath);
            settle();
        }
        const VolumeInfo asked = identified ? volume(volumeName) : volumeWithoutIdentifier(volumeName);
        model->ask(AppModel::Ambiguity{asked, candidate, 0.5});
        prompt->present();
        return QTest::qWaitForWindowActive(prompt.get());
    };
    model->ask(volume("Blue Stick"));
    prompt->present();
    QTest::mouseClick(button("Catalog"), Qt::LeftButton);
    settle();

    ASSERT_TRUE(ask("STICK", true));
    type(QStringLiteral("Green Stick"));
    EXPECT_TRUE(button("It's a new drive")->isDefault());
    EXPECT_FALSE(button("Same drive — update its pebble")->isDefault());
    pressReturn();
    EXPECT_FALSE(prompt->isVisible());
    settle();
    EXPECT_EQ(driveNames(), (std::vector<std::string>{"Blue Stick", "Green Stick"}));

    // Typed and wiped out again, or never touched: Return is "Same drive", as ever, for a volume
    // that reports no identifier to tell it from the drive.
    for (const bool typedFirst : {true, false}) {
        SCOPED_TRACE(typedFirst ? "typed and erased" : "untouched");
        const std::string name = typedFirst ? "STICK 2" : "STICK 3";
        ASSERT_TRUE(ask(name, false));
        if (typedFirst) {
            type(QStringLiteral("Red"));
            for (int i = 0; i < 3; ++i) QTest::keyClick(prompt->windowHandle(), Qt::Key_Backspace);
        }
        EXPECT_TRUE(button("Same drive — update its pebble")->isDefault());
        pressReturn();
        EXPECT_FALSE(prompt->isVisible());
        settle();
        EXPECT_EQ(driveNames(), (std::vector<std::string>{"Blue Stick", "Green Stick"}));
        ASSERT_TRUE(driveNamed("Blue Stick"));
        EXPECT_EQ(driveNamed("Blue Stick")->mountPath, (dir / name).string());
    }
}

// Each answer clicked with the mouse left the next question without a default button:
// Return then did nothing, whether the question was untouched or a name was typed.
TEST_F(NewDrivePromptTest, ReturnAnswersEveryQuestionAfterOneAnsweredWithTheMouse) {
    const QString catalog = QStringLiteral("Catalog"), dontCatalog = QStringLiteral("Don't Catalog"),
                  newDrive = QStringLiteral("It's a new drive"), same = QStringLiteral("Same drive — update its pebble");
    Drive candidate;
    candidate.id = 99;  // no such row: "Same drive" then changes nothing in the catalogue
    candidate.name = "Archive 2024";
    const auto askNew = [&](const std::string& name) { model->ask(volume(name)); };
    // Without an identifier, so that "Same drive" is the default of an untouched question.
    const auto askSame = [&](const std::string& name) {
        model->ask(AppModel::Ambiguity{volumeWithoutIdentifier(name), candidate, 0.5});
    };
    // The button that answered, as the window saw it.
    const auto answerWith = [&](const std::function<void()>& act) {
        std::vector<QString> clicked;
        std::vector<QMetaObject::Connection> connections;
        for (QPushButton* each : prompt->findChildren<QPushButton*>()) {
            connections.push_back(QObject::connect(each, &QPushButton::clicked, [&clicked, each] { clicked.push_back(each->text()); }));
        }
        act();
        for (const auto& connection : connections) QObject::disconnect(connection);
        settle();
        return clicked.size() == 1 ? clicked.front() : QStringLiteral("(%1 buttons)").arg(clicked.size());
    };
    const auto click = [&](const QString& text) {
        return answerWith([&] {
            ASSERT_NE(button(text), nullptr) << text.toStdString();
            QTest::mouseClick(button(text), Qt::LeftButton);
        });
    };
    const auto typeAndReturn = [&](const QString& typed) {
        return answerWith([&] {
            for (const QChar c : typed) QTest::keyClick(prompt->windowHandle(), c.toLatin1());
            QTest::keyClick(prompt->windowHandle(), Qt::Key_Return);
        });
    };

    struct Case {
        const char* first;  // answered with the mouse
        bool firstIsSame;
        bool nextIsSame;
        const char* typed;
        QString expected;
    };
    int n = 0;
    for (const Case& c : std::vector<Case>{
             {"Catalog", false, true, "", same},
             {"Catalog", false, true, "Green Stick", newDrive},
             {"Catalog", false, false, "", catalog},
             {"Catalog", false, false, " typed", catalog},
             {"Don't Catalog", false, false, "", catalog},
             {"Don't Catalog", false, true, "", same},
             {"It's a new drive", true, true, "", same},
             {"It's a new drive", true, false, "", catalog},
             {"It's a new drive", true, true, "Spare", newDrive},
             {"Same drive — update its pebble", true, true, "", same},
             {"Same drive — update its pebble", true, true, "Spare", newDrive},
             {"Same drive — update its pebble", true, false, " typed", catalog},
         }) {
        SCOPED_TRACE(std::string(c.first) + (c.nextIsSame ? ", then the same-drive question" : ", then the catalog question") +
                     (*c.typed ? std::string(" with \"") + c.typed + "\" typed" : std::string(" untouched")));
        const std::string tag = std::to_string(++n);
        c.firstIsSame ? askSame("First " + tag) : askNew("First " + tag);
        prompt->present();
        ASSERT_TRUE(QTest::qWaitForWindowActive(prompt.get()));
        EXPECT_EQ(click(QString::fromUtf8(c.first)), QString::fromUtf8(c.first));
        EXPECT_FALSE(prompt->isVisible());
        c.nextIsSame ? askSame("Next " + tag) : askNew("Next " + tag);
        prompt->present();
        ASSERT_TRUE(QTest::qWaitForWindowActive(prompt.get()));
        EXPECT_EQ(typeAndReturn(QString::fromLatin1(c.typed)).toStdString(), c.expected.toStdString());
        EXPECT_FALSE(prompt->isVisible());
        EXPECT_EQ(model->onboarding(), std::nullopt);
        EXPECT_EQ(model->ambiguity(), std::nullopt);
    }
}

// A volume plugged in while a name was typed into the same-drive question gave the field its
// own name and cleared what was typed: Return then merged the volume into the drive asked about.
TEST_F(NewDrivePromptTest, ANameTypedIntoTheSameDriveQuestionStaysWhenAnotherVolumeIsAskedAboutMeanwhile) {
    const auto type = [&](const QString& text) {
        for (const QChar c : text) QTest::keyClick(prompt->windowHandle(), c.toLatin1());
    };
    const auto pressReturn = [&] { QTest::keyClick(prompt->windowHandle(), Qt::Key_Return); };
    model->ask(volume("Blue Stick"));
    prompt->present();
    QTest::mouseClick(button("Catalog"), Qt::LeftButton);
    settle();
    const Drive blue = model->drives().at(0);
    model->manager().handleUnmount(*blue.mountPath);  // unplugged: only then asked about
    settle();

    model->ask(AppModel::Ambiguity{volume("STICK"), blue, 0.5});
    prompt->present();
    ASSERT_TRUE(QTest::qWaitForWindowActive(prompt.get()));
    const QString colorAsked = prompt->color();
    type(QStringLiteral("Green Stick"));
    // Another card, asked about as the application does: the question is set, the panel presented.
    model->ask(volume("OTHER CARD"));
    prompt->present();
    EXPECT_TRUE(shows(QStringLiteral("Is this Blue Stick?")));
    EXPECT_EQ(visibleField()->text(), "Green Stick");
    EXPECT_EQ(prompt->name(), "Green Stick");
    EXPECT_EQ(prompt->color(), colorAsked);
    EXPECT_TRUE(button("It's a new drive")->isDefault());
    pressReturn();
    settle();
    EXPECT_EQ(driveNames(), (std::vector<std::string>{"Blue Stick", "Green Stick"}));
    EXPECT_EQ(model->catalog().drive(blue.id)->uuid, "uuid-Blue Stick");

    // The other card's question comes next, with the name it started with.
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_TRUE(shows(QStringLiteral("Catalog this drive?")));
    ASSERT_NE(visibleField(), nullptr);
    EXPECT_EQ(visibleField()->text(), "OTHER CARD");
    EXPECT_EQ(prompt->focusWidget(), visibleField());
    pressReturn();
    settle();
    EXPECT_EQ(driveNames(), (std::vector<std::string>{"Blue Stick", "Green Stick", "OTHER CARD"}));
}

// The next drive's question took the place of the one shown, with its own name: what the user
// was typing and the Return after it went to a drive they had not meant, and the first drive
// was never asked about again.
TEST_F(NewDrivePromptTest, ANameBeingTypedStaysWithItsDriveWhenAnotherIsPluggedIn) {
    const VolumeInfo alpha = card("alpha", "ALPHA", "uuid-alpha", {"notes.txt"});
    const VolumeInfo beta = card("beta", "BETA", "uuid-beta", {"songs/one.mp3", "songs/two.mp3"});
    const auto line = [](const VolumeInfo& volume) {
        return NewDrivePrompt::volumeLine(QString::fromStdString(volume.name), volume.totalBytes, volume.availableBytes,
                                          QString::fromStdString(volume.filesystem));
    };
    plugged->plugIn(alpha);
    settle();
    ASSERT_TRUE(QTest::qWaitForWindowActive(prompt.get()));
    ASSERT_TRUE(shows(line(alpha)));
    type(QStringLiteral("Travel"));
    plugged->plugIn(beta);
    settle();
    EXPECT_TRUE(shows(line(alpha)));
    EXPECT_EQ(visibleField()->text(), "Travel");
    press(Qt::Key_Return);
    settle();

    EXPECT_TRUE(prompt->isVisible()) << "the second drive is asked about next";
    EXPECT_TRUE(shows(line(beta)));
    ASSERT_NE(visibleField(), nullptr);
    EXPECT_EQ(prompt->focusWidget(), visibleField());
    EXPECT_EQ(visibleField()->selectedText(), "BETA");
    press(Qt::Key_Return);
    settle();
    EXPECT_FALSE(prompt->isVisible());
    ASSERT_EQ(driveNames(), (std::vector<std::string>{"BETA", "Travel"}));
    EXPECT_EQ(driveNamed("Travel")->mountPath, alpha.url.string());
    EXPECT_EQ(driveNamed("BETA")->mountPath, beta.url.string());
    EXPECT_NE(driveNamed("BETA")->color, driveNamed("Travel")->color) << "each is offered a colour no drive has";
}

// Two look-alikes of an unplugged drive: the second question replaced the first, emptied the
// name being typed and made "Same drive" the default, and Return merged the other card into the
// drive, whose catalogue it replaced.
TEST_F(NewDrivePromptTest, TwoLookAlikesOfADriveAreAskedInTurnAndTheDriveKeepsItsCatalogue) {
    const std::vector<std::string> stickFiles = {"DCIM/one.jpg", "MISC/a.txt", "notes.txt"};
    plugged->plugIn(card("blue", "Blue Stick", "uuid-blue", stickFiles));
    settle();
    press(Qt::Key_Return);
    settle();
    ASSERT_TRUE(driveNamed("Blue Stick"));
    const Drive blue = *driveNamed("Blue Stick");
    plugged->unplug(*blue.mountPath);
    settle();

    const VolumeInfo stick = card("stick", "STICK", "uuid-stick", {"DCIM/two.jpg", "DCIM/three.jpg", "MISC/b.txt", "notes.txt"});
    const VolumeInfo other = card("other", "OTHER CARD", "uuid-other", {"DCIM/four.jpg", "DCIM/five.jpg", "MISC/c.txt"});
    plugged->plugIn(stick);
    settle();
    ASSERT_TRUE(QTest::qWaitForWindowActive(prompt.get()));
    ASSERT_TRUE(model->ambiguity());
    ASSERT_EQ(model->ambiguity()->volume.url, stick.url);
    type(QStringLiteral("Green Stick"));
    plugged->plugIn(other);
    settle();
    EXPECT_EQ(model->ambiguity()->volume.url, stick.url) << "the question shown stays";
    EXPECT_EQ(visibleField()->text(), "Green Stick");
    EXPECT_TRUE(button("It's a new drive")->isDefault());
    press(Qt::Key_Return);
    settle();

    EXPECT_TRUE(prompt->isVisible()) << "the other card is asked about next";
    ASSERT_TRUE(model->ambiguity());
    EXPECT_EQ(model->ambiguity()->volume.url, other.url);
    EXPECT_TRUE(shows("Is this Blue Stick?"));
    EXPECT_EQ(visibleField()->text(), "");
    press(Qt::Key_Return);
    settle();

    EXPECT_FALSE(prompt->isVisible());
    ASSERT_EQ(driveNames(), (std::vector<std::string>{"Blue Stick", "Green Stick", "OTHER CARD"}));
    EXPECT_EQ(driveNamed("Green Stick")->mountPath, stick.url.string());
    EXPECT_EQ(driveNamed("OTHER CARD")->mountPath, other.url.string());
    const Drive after = *driveNamed("Blue Stick");
    EXPECT_EQ(after.uuid, "uuid-blue");
    EXPECT_FALSE(after.isMounted);
    EXPECT_EQ(after.fileCount, blue.fileCount);
}

// The drive a look-alike was taken for is plugged in while its question is up: the look-alike
// is asked about again as a new drive, and the name typed for it stays.
TEST_F(NewDrivePromptTest, ANameTypedForALookAlikeStaysWhenItIsAskedAboutAgain) {
    const VolumeInfo blue = card("blue", "Blue Stick", "uuid-blue", {"DCIM/one.jpg", "MISC/a.txt"});
    plugged->plugIn(blue);
    settle();
    press(Qt::Key_Return);
    settle();
    plugged->unplug(blue.url);
    settle();

    const VolumeInfo stick = card("stick", "STICK", "uuid-stick", {"DCIM/two.jpg", "MISC/b.txt"});
    plugged->plugIn(stick);
    settle();
    ASSERT_TRUE(QTest::qWaitForWindowActive(prompt.get()));
    ASSERT_TRUE(shows("Is this Blue Stick?"));
    type(QStringLiteral("Spare"));
    plugged->plugIn(blue);
    settle();
    EXPECT_TRUE(shows("Catalog this drive?"));
    ASSERT_EQ(model->onboarding(), stick);
    EXPECT_EQ(prompt->focusWidget(), visibleField());
    EXPECT_EQ(visibleField()->text(), "Spare");
    type(QStringLiteral(" 2"));
    press(Qt::Key_Return);
    settle();
    EXPECT_FALSE(prompt->isVisible());
    ASSERT_EQ(driveNames(), (std::vector<std::string>{"Blue Stick", "Spare 2"}));
    EXPECT_EQ(driveNamed("Spare 2")->mountPath, stick.url.string());
    EXPECT_EQ(driveNamed("Blue Stick")->mountPath, blue.url.string());
    EXPECT_EQ(driveNamed("Blue Stick")->uuid, "uuid-blue");

    // The other way round, as far as the panel goes: a name typed as a new drive's stays.
    const VolumeInfo card = volume("CARD");
    model->ask(card);
    prompt->present();
    type(QStringLiteral("Mine"));
    model->ask(AppModel::Ambiguity{card, *driveNamed("Blue Stick"), 0.5});
    EXPECT_TRUE(shows("Is this Blue Stick?"));
    EXPECT_EQ(visibleField()->text(), "Mine");
    EXPECT_TRUE(button("It's a new drive")->isDefault());
}

// Return answered "Same drive" for a camera card that reports an identifier the drive it looks
// like does not hold: a never-seen card replaced the catalogue of the card it resembled.
TEST_F(NewDrivePromptTest, ReturnMakesANewDriveOfALookAlikeWhoseIdentifierTheDriveDoesNotHold) {
    const std::vector<std::string> photos = {"DCIM/100CANON/IMG_0001.JPG", "DCIM/100CANON/IMG_0002.JPG",
                                             "DCIM/100CANON/IMG_0003.JPG", "DCIM/100CANON/IMG_0004.JPG",
                                             "DCIM/100CANON/IMG_0005.JPG", "DCIM/100CANON/IMG_0006.JPG", "MISC/x"};
    struct Case {
        const char* what;
        bool driveIdentified;
        bool volumeIdentified;
        std::vector<std::string> volumeFiles;
        bool tabFirst;
        bool sameDrive;  // what the answer is
    };
    const std::vector<std::string> sameNames = {"DCIM/100CANON/IMG_0001.JPG", "MISC/y"};
    const std::vector<std::string> halfChanged = {"DCIM/100CANON/IMG_0001.JPG", "PRIVATE/z"};
    int n = 0;
    for (const Case& c : std::vector<Case>{
             {"another identifier", true, true, sameNames, false, false},
             {"a drive stored without one", false, true, sameNames, false, false},
             {"another identifier, half of the names changed", true, true, halfChanged, false, false},
             {"another identifier, Tab to \"Same drive\"", true, true, sameNames, true, true},
             {"no identifier on the volume", true, false, halfChanged, false, true},
         }) {
        SCOPED_TRACE(c.what);
        const std::string tag = std::to_string(++n);
        const auto driveIdentifier = c.driveIdentified ? std::optional("card-" + tag) : std::nullopt;
        const auto volumeIdentifier = c.volumeIdentified ? std::optional("new-" + tag) : std::nullopt;
        // A size of its own: only this case's card looks like it.
        const std::int64_t size = 32'000'000'000 + n * 10'000'000;
        const std::string cardName = "Card " + tag;
        plugged->plugIn(card("card" + tag, cardName, driveIdentifier, photos, size));
        settle();
        press(Qt::Key_Return);
        settle();
        ASSERT_TRUE(driveNamed(cardName));
        const Drive before = *driveNamed(cardName);
        plugged->unplug(*before.mountPath);
        settle();

        const VolumeInfo volume = card("new" + tag, "NEW " + tag, volumeIdentifier, c.volumeFiles, size);
        plugged->plugIn(volume);
        settle();
        ASSERT_TRUE(model->ambiguity());
        ASSERT_TRUE(QTest::qWaitForWindowActive(prompt.get()));
        EXPECT_TRUE(shows(QString::fromStdString("Is this " + cardName + "?")));
        EXPECT_EQ(button("Same drive — update its pebble")->isDefault(), c.sameDrive && !c.tabFirst);
        EXPECT_EQ(button("It's a new drive")->isDefault(), !c.sameDrive || c.tabFirst);
        if (c.tabFirst) {
            press(Qt::Key_Tab);
            EXPECT_EQ(prompt->focusWidget(), button("Same drive — update its pebble"));
        }
        press(Qt::Key_Return);
        settle();
        EXPECT_FALSE(prompt->isVisible());
        ASSERT_TRUE(driveNamed(cardName));
        const Drive after = *driveNamed(cardName);
        if (c.sameDrive) {
            EXPECT_EQ(after.mountPath, volume.url.string());
            EXPECT_FALSE(driveNamed(volume.name));
        } else {
            EXPECT_FALSE(after.isMounted);
            EXPECT_EQ(after.uuid, driveIdentifier);
            EXPECT_EQ(after.fileCount, before.fileCount) << "the card's catalogue is kept";
            ASSERT_TRUE(driveNamed(volume.name));
            EXPECT_EQ(driveNamed(volume.name)->mountPath, volume.url.string());
        }
        plugged->unplug(volume.url);
        settle();
    }
}

// With questions waiting, the rest of a double click on an answer, or of Return held down,
// answered the questions that came up under it before the user saw them.
TEST_F(NewDrivePromptTest, ADoubleClickOrAHeldReturnAnswersOnlyTheQuestionShown) {
    const auto holdReturn = [&] {
        QTest::keyPress(prompt->windowHandle(), Qt::Key_Return);
        for (int i = 0; i < 3; ++i) {
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
            QCoreApplication::sendEvent(prompt->focusWidget(), &repeat);
        }
        QTest::keyRelease(prompt->windowHandle(), Qt::Key_Return);
    };
    // As the window system tells it: a click, then a press taken for the second of a double click, a release.
    const auto doubleClick = [&](const QString& text) {
        QPushButton* target = button(text);
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton);
        QTest::mouseDClick(target, Qt::LeftButton);
        QTest::mouseRelease(target, Qt::LeftButton);
    };
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    int n = 0;
    for (const Case& c : std::vector<Case>{
             {"Return held", holdReturn},
             {"Catalog double-clicked", [&] { doubleClick(QStringLiteral("Catalog")); }},
             {"Don't Catalog double-clicked", [&] { doubleClick(QStringLiteral("Don't Catalog")); }},
         }) {
        SCOPED_TRACE(c.what);
        const std::string tag = std::to_string(++n);
        const VolumeInfo first = volume("FIRST " + tag), second = volume("SECOND " + tag);
        model->ask(first);
        model->ask(second);
        prompt->present();
        ASSERT_TRUE(QTest::qWaitForWindowActive(prompt.get()));
        c.act();
        settle();
        EXPECT_TRUE(prompt->isVisible());
        EXPECT_EQ(model->onboarding(), second) << "the second question is answered only when seen";
        model->withdraw(second);
    }
    EXPECT_EQ(driveNames(), (std::vector<std::string>{"FIRST 1", "FIRST 2"}));
}

// Unplugged while its question was up: the question goes, and with it the panel, unless
// another question is left to ask.
TEST_F(NewDrivePromptTest, AQuestionWhoseVolumeIsUnpluggedLeavesThePanel) {
    Drive candidate;
    candidate.id = 5;
    candidate.name = "Archive";
    const VolumeInfo copy = volume("ARCHIVE COPY");
    model->ask(AppModel::Ambiguity{copy, candidate, 0.4});
    prompt->present();
    const VolumeInfo teal = volume("TEAL");
    model->ask(teal);
    prompt->present();
    ASSERT_TRUE(QTest::qWaitForWindowActive(prompt.get()));
    EXPECT_TRUE(shows("Is this Archive?"));

    model->receive(DriveManager::Event{DriveManager::Withdrawn{copy}});
    settle();
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_TRUE(shows("Catalog this drive?"));
    EXPECT_EQ(prompt->focusWidget(), visibleField());
    ASSERT_NE(button("Catalog"), nullptr);
    EXPECT_TRUE(button("Catalog")->isDefault());

    model->receive(DriveManager::Event{DriveManager::Withdrawn{teal}});
    settle();
    EXPECT_FALSE(prompt->isVisible());
    EXPECT_TRUE(driveNames().empty());
}

// A volume asked about only for the identifier it reports is not described as changed.
TEST_F(NewDrivePromptTest, AVolumeAlikeByNamesIsAskedAboutForItsIdentifier) {
    EXPECT_EQ(NewDrivePrompt::resemblanceText("Card 2", "Card 1", 1.0, true),
              "<b>Card 2</b> looks like <b>Card 1</b> (same filesystem, size and top-level folders), but it reports "
              "a different volume ID. Was it reformatted, or is this a different drive?");
    // A drive stored without one has no volume ID to differ from.
    Drive copy;
    copy.id = 7;
    copy.name = "Card One Copy";
    model->ask(AppModel::Ambiguity{volume("Card 2"), copy, 1.0});
    prompt->present();
    EXPECT_TRUE(shows("<b>Card 2</b> looks like <b>Card One Copy</b> (same filesystem, size and top-level folders), "
                      "but <b>Card One Copy</b> was catalogued without a volume ID, and this drive reports one. Is it "
                      "the same drive, or a different drive?"));
    for (const bool hasIdentifier : {true, false}) {
        EXPECT_TRUE(NewDrivePrompt::resemblanceText("Card 2", "Card 1", 0.6, hasIdentifier)
                        .contains("about 40% of its top-level folders"));
    }
}

// Set for the child below, which runs in a process of its own on an X server with openbox.
constexpr const char* desktopChild = "PEBBLENOOK_TEST_PROMPT_ON_DESKTOP";

TEST_F(NewDrivePromptTest, PromptChildTakesTypedNamesUnderAWindowManager) {
    if (!std::getenv(desktopChild)) GTEST_SKIP() << "runs only as the child of the desktop prompt test";
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The name field comes up holding the volume's name, ready to type over; the new name is
    // typed at once and answered with Return, on the real keyboard of the X server.
    const auto typeNameAndReturn = [&](const char* name) {
        ASSERT_NE(visibleField(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == visibleField(); }, 20000));
        EXPECT_EQ(visibleField()->selectedText().toStdString(), name);
        const QString typed = QString::fromLatin1(name).toLower() + QStringLiteral(" typed");
        ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), typed},
                            environment));
        EXPECT_TRUE(QTest::qWaitFor([&] { return visibleField()->text() == typed; }, 20000))
            << visibleField()->text().toStdString();
        ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}, environment));
    };
    for (const char* name : {"Blue T7", "TRAVELDISK"}) {
        SCOPED_TRACE(name);
        model->ask(volume(name));
        prompt->present();
        ASSERT_TRUE(QTest::qWaitForWindowActive(prompt.get(), 20000));
        typeNameAndReturn(name);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !prompt->isVisible(); }, 20000));
        // The next disk comes later: by then the window manager has taken the keyboard back.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == nullptr; }, 20000));
        settle();
    }
    EXPECT_EQ(driveNames(), (std::vector<std::string>{"blue t7 typed", "traveldisk typed"}));

    // Two plugged in at once: the second waits while the first is named, then comes up ready to type.
    model->ask(volume("GREEN CARD"));
    prompt->present();
    model->ask(volume("GREY CARD"));
    prompt->present();
    for (const char* name : {"GREEN CARD", "GREY CARD"}) {
        SCOPED_TRACE(name);
        // The second comes up once the first one's answer has been given.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->onboarding() && model->onboarding()->name == name; }, 20000));
        ASSERT_TRUE(QTest::qWaitForWindowActive(prompt.get(), 20000));
        typeNameAndReturn(name);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model->onboarding() || model->onboarding()->name != name; }, 20000));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompt->isVisible(); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == nullptr; }, 20000));
    settle();
    EXPECT_EQ(driveNames(),
              (std::vector<std::string>{"blue t7 typed", "green card typed", "grey card typed", "traveldisk typed"}));

    // One answered with the mouse, and the next, left untouched, with Return.
    model->ask(volume("Red Card"));
    prompt->present();
    ASSERT_TRUE(QTest::qWaitForWindowActive(prompt.get(), 20000));
    const QPoint at = button("Catalog")->mapToGlobal(button("Catalog")->rect().center());
    ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                                                   QStringLiteral("click"), QStringLiteral("1")},
                        environment));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prompt->isVisible(); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == nullptr; }, 20000));
    settle();
    std::optional<Drive> red;
    for (const Drive& drive : model->drives()) {
        if (drive.name == "Red Card") red = drive;
    }
    ASSERT_TRUE(red && red->mountPath);
    model->manager().handleUnmount(*red->mountPath);  // unplugged: only then asked about
    settle();
    // Two look-alikes at once: one that reports an identifier Red Card does not hold, then one
    // that reports none. Each is asked in turn, and Return gives each its own default answer.
    model->ask(AppModel::Ambiguity{volume("RED CARD 3"), *red, 0.5});
    model->ask(AppModel::Ambiguity{volumeWithoutIdentifier("RED CARD 2"), *red, 0.5});
    prompt->present();
    const auto pressReturn = [&](const char* volumeName) {
        SCOPED_TRACE(volumeName);
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->ambiguity() && model->ambiguity()->volume.name == volumeName; }, 20000));
        ASSERT_TRUE(QTest::qWaitForWindowActive(prompt.get(), 20000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == visibleField(); }, 20000));
        ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")}, environment));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model->ambiguity() || model->ambiguity()->volume.name != volumeName; }, 20000))
            << "Return did not answer";
    };
    pressReturn("RED CARD 3");
    pressReturn("RED CARD 2");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !prompt->isVisible(); }, 20000));
    settle();
    EXPECT_EQ(model->catalog().drive(red->id)->uuid, "uuid-Red Card");
    EXPECT_EQ(model->catalog().drive(red->id)->mountPath, (dir / "RED CARD 2").string()) << "not answered \"Same drive\"";
    EXPECT_EQ(driveNames(), (std::vector<std::string>{"RED CARD 3", "Red Card", "blue t7 typed", "green card typed",
                                                      "grey card typed", "traveldisk typed"}));
}

TEST(NewDrivePromptOnADesktop, ANameTypedAtOnceNamesTheSecondDriveAsWellAsTheFirst) {
    if (std::getenv(desktopChild)) GTEST_SKIP() << "the child runs only its own test";
    XServer server{XServer::Display::anyFree};
    if (server.absent()) GTEST_SKIP() << "no X server: " << *server.absent();
    if (!server.startWindowManager()) GTEST_SKIP() << "openbox is not installed or did not start";
    QProcessEnvironment environment = server.session();
    environment.insert(QString::fromLatin1(desktopChild), QStringLiteral("1"));
    // The X libraries keep caches to the end of the process; the prompt is checked for
    // leaks by the offscreen tests.
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    const auto child =
        runTestChild(environment, QStringLiteral("NewDrivePromptTest.PromptChildTakesTypedNamesUnderAWindowManager"), 240000);
    ASSERT_TRUE(child.finished) << child.output;
    EXPECT_TRUE(child.passed) << child.output;
}

TEST_F(NewDrivePromptTest, WithNothingPendingItSaysSo) {
    prompt->present();
    EXPECT_TRUE(shows("Nothing to do."));
    EXPECT_EQ(button("Catalog"), nullptr);
}

} // namespace
} // namespace pebblenook::test
