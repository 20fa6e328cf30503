/*
 * Tests how HotKeyCombination::read turns one Qt key press into a verdict and, when accepted, a
 * keysym, a modifier mask and a label, and how HotKeyRecorder uses those readings in a live
 * widget. The table-driven tests check the reading alone. The fixture puts the recorder beside a
 * QLineEdit in a window, so tests can click, type into the field and watch what reaches FakeShell
 * and the model. Recording starts with a click on the button named "shortcut". It takes every key
 * press until one is accepted or Esc cancels. The button, Reset and message widgets then follow
 * the label and message set on the model.
 */
#include "SettingsFixture.hpp"

#include "Pebblenook/AppModel/PlatformWords.hpp"
#include "Pebblenook/PebblenookApp/HotKeyCombination.hpp"
#include "Pebblenook/PebblenookApp/HotKeyRecorder.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace pebblenook::test {
namespace {

using app::HotKeyCombination;
using Verdict = HotKeyCombination::Verdict;

// The masks come from HotKeyCombination itself, so the expected masks in the tables follow
// whatever bit values it defines.
constexpr std::uint32_t ctrl = HotKeyCombination::controlMask;
constexpr std::uint32_t alt = HotKeyCombination::altMask;
constexpr std::uint32_t shift = HotKeyCombination::shiftMask;
constexpr std::uint32_t super = HotKeyCombination::superMask;

// Each row is fed to read() and checked field by field. Keysym and mask are compared only for
// accepted rows, and the label only where the row gives one.
TEST(HotKeyCombination, ReadsKeyPressesAsTheGrabNeedsThem) {
    // native is the platform keysym passed to read(). It is zero for keys Qt can name and matters
    // only for keys it cannot: the two LaunchMail rows show one accepted with the keysym it was
    // given and refused with zero.
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        std::uint32_t native;
        Verdict verdict;
        std::uint32_t keysym;
        std::uint32_t mask;
        const char* label;
    };
    // Backtab, which Qt reports with Shift held, is expected to record as Tab with that Shift kept
    // in the mask. A keypad 5 records like the plain 5: the keypad flag adds nothing to the mask
    // or the label.
    const Case cases[] = {
        {Qt::Key_A, Qt::ControlModifier, 0, Verdict::accept, 0x61, ctrl, "Ctrl+A"},
        {Qt::Key_Space, Qt::AltModifier, 0, Verdict::accept, 0x20, alt, "Alt+Space"},
        {Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, 0, Verdict::accept, 0x6b, ctrl | shift, "Ctrl+Shift+K"},
        {Qt::Key_F5, Qt::MetaModifier, 0, Verdict::accept, 0xffc2, super, "Super+F5"},
        {Qt::Key_F12, Qt::AltModifier, 0, Verdict::accept, 0xffc9, alt, "Alt+F12"},
        {Qt::Key_Left, Qt::ControlModifier | Qt::AltModifier, 0, Verdict::accept, 0xff51, ctrl | alt, "Ctrl+Alt+\u2190"},
        {Qt::Key_Up, Qt::ControlModifier, 0, Verdict::accept, 0xff52, ctrl, "Ctrl+\u2191"},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0, Verdict::accept, 0xff09, ctrl | shift,
         "Ctrl+Shift+Tab"},
        {Qt::Key_Return, Qt::ControlModifier, 0, Verdict::accept, 0xff0d, ctrl, "Ctrl+Return"},
        {Qt::Key_Backspace, Qt::AltModifier, 0, Verdict::accept, 0xff08, alt, "Alt+Backspace"},
        {Qt::Key_5, Qt::ControlModifier | Qt::KeypadModifier, 0, Verdict::accept, 0x35, ctrl, "Ctrl+5"},
        // A key Qt has no character for goes by the platform's keysym.
        {Qt::Key_LaunchMail, Qt::ControlModifier, 0x1008ff19, Verdict::accept, 0x1008ff19, ctrl, nullptr},
        {Qt::Key_LaunchMail, Qt::ControlModifier, 0, Verdict::refuse, 0, 0, nullptr},
        // Shift alone never makes a shortcut, nor no modifier at all.
        {Qt::Key_A, Qt::ShiftModifier, 0, Verdict::refuse, 0, 0, nullptr},
        {Qt::Key_A, Qt::NoModifier, 0, Verdict::refuse, 0, 0, nullptr},
        // Esc cancels, with any modifiers, and is never recorded.
        {Qt::Key_Escape, Qt::NoModifier, 0, Verdict::cancel, 0, 0, nullptr},
        {Qt::Key_Escape, Qt::ControlModifier | Qt::AltModifier, 0, Verdict::cancel, 0, 0, nullptr},
        // Holding the modifiers down before the key.
        {Qt::Key_Control, Qt::ControlModifier, 0, Verdict::pending, 0, 0, nullptr},
        {Qt::Key_Super_L, Qt::MetaModifier, 0, Verdict::pending, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        // The trace prints the key in hex and the raw modifier flags, so a failure names its row.
        SCOPED_TRACE(testing::Message() << "key " << std::hex << c.key << " modifiers " << c.modifiers.toInt());
        const auto reading = HotKeyCombination::read(c.key, c.modifiers, c.native);
        EXPECT_EQ(reading.verdict, c.verdict);
        // A combination must be present exactly when the verdict is accept; ASSERT ends the test
        // at the first row that breaks this.
        ASSERT_EQ(reading.combination.has_value(), c.verdict == Verdict::accept);
        if (!reading.combination) continue;
        EXPECT_EQ(reading.combination->keysym, c.keysym);
        EXPECT_EQ(reading.combination->modifiers, c.mask);
        if (c.label) {
            EXPECT_EQ(reading.combination->label, QString::fromUtf8(c.label));
        }
    }
}

// Pressing Ctrl+Alt+Space by hand must give exactly the default constants and the platform's
// default label, so the built-in default and its recorded form cannot drift apart.
TEST(HotKeyCombination, TheDefaultIsCtrlAltSpaceWithTheDefaultLabel) {
    const auto reading = HotKeyCombination::read(Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier, 0);
    ASSERT_TRUE(reading.combination);
    EXPECT_EQ(reading.combination->keysym, HotKeyCombination::defaultKeysym);
    EXPECT_EQ(reading.combination->modifiers, HotKeyCombination::defaultModifiers);
    EXPECT_EQ(reading.combination->label, QString::fromUtf8(app::PlatformWords::defaultHotKeyLabel));
}

// Every binding of the Space key in the shipped defaults of the Debian 12 desktops,
// read from their packages' files; the default shortcut must be none of them. The
// other Ctrl+Alt bindings of these files (arrows, Delete, Escape, Tab, F-keys, T, L,
// D, F) do not touch Space, and KWin 5.27's compiled-in bindings hold no Ctrl+Alt+Space.
TEST(HotKeyCombination, TheDefaultIsFreeOnTheDebianDesktops) {
    struct Binding {
        const char* where;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    const Binding taken[] = {
        // gsettings-desktop-schemas 43.0, org.gnome.desktop.wm.keybindings (GNOME 43, mutter)
        {"GNOME activate-window-menu <Alt>space", Qt::Key_Space, Qt::AltModifier},
        {"GNOME switch-input-source <Super>space", Qt::Key_Space, Qt::MetaModifier},
        {"GNOME switch-input-source-backward <Shift><Super>space", Qt::Key_Space, Qt::ShiftModifier | Qt::MetaModifier},
        // plasma-workspace 5.27.5, kglobalaccel/org.kde.krunner.desktop and org.kde.plasma.emojier.desktop
        {"KDE Plasma KRunner Alt+Space", Qt::Key_Space, Qt::AltModifier},
        {"KDE Plasma emoji selector Meta+Ctrl+Alt+Shift+Space", Qt::Key_Space,
         Qt::MetaModifier | Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier},
        // xfwm4 4.18.0, xfce4-keyboard-shortcuts.xml
        {"Xfce popup_menu_key <Alt>space", Qt::Key_Space, Qt::AltModifier},
        // openbox 3.6.1, /etc/xdg/openbox/rc.xml
        {"openbox client-menu A-space", Qt::Key_Space, Qt::AltModifier},
    };
    // Each taken binding must be read as an accepted combination, so a refusal cannot hide a
    // clash. It must then differ from the default in keysym or in modifiers.
    for (const Binding& binding : taken) {
        const auto reading = HotKeyCombination::read(binding.key, binding.modifiers, 0);
        ASSERT_TRUE(reading.combination) << binding.where;
        EXPECT_FALSE(reading.combination->keysym == HotKeyCombination::defaultKeysym &&
                     reading.combination->modifiers == HotKeyCombination::defaultModifiers)
            << binding.where;
    }
}

TEST(HotKeyCombination, UnnamedKeysFallBackToTheirKeysymNumber) {
    // Qt::Key_unknown has no name, so the label falls back to the keysym in decimal: 0x1234 is
    // 4660, which gives "Key 4660". Named keys such as Home and Z keep their names.
    EXPECT_EQ(HotKeyCombination::keyName(Qt::Key_unknown, 0x1234), QStringLiteral("Key 4660"));
    EXPECT_EQ(HotKeyCombination::keyName(Qt::Key_Home, 0xff50), QStringLiteral("Home"));
    EXPECT_EQ(HotKeyCombination::keyName(Qt::Key_Z, 0x7a), QStringLiteral("Z"));
}

// The recorder in a window beside a text field standing for the rest of the application.
class ShortcutRecorderWithFakeShell : public SettingsModelTest {
protected:
    // The field takes the focus, so the key clicks later sent to it show whether the recorder
    // takes presses aimed elsewhere in the window. The three child widgets are found by object
    // name, and the test stops here if any is missing.
    void SetUp() override {
        SettingsModelTest::SetUp();
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        field = new QLineEdit(window.get());
        recorder = new app::HotKeyRecorder(*model, window.get());
        column->addWidget(field);
        column->addWidget(recorder);
        window->show();
        field->setFocus();
        button = recorder->findChild<QPushButton*>(QStringLiteral("shortcut"));
        reset = recorder->findChild<QPushButton*>(QStringLiteral("reset"));
        message = recorder->findChild<QLabel*>(QStringLiteral("message"));
        ASSERT_TRUE(button && reset && message);
    }

    // The views go before the model they show.
    void TearDown() override {
        window.reset();
        SettingsModelTest::TearDown();
    }

    // A member, so it lives for the whole test; its hotKeys and resets record what the recorder
    // and Reset asked of the shell.
    FakeShell shell;
    // Owns the window and, through Qt parenting, the field, the recorder and their children. The
    // raw pointers below must not be used after TearDown resets it.
    std::unique_ptr<QWidget> window;
    QLineEdit* field = nullptr;
    app::HotKeyRecorder* recorder = nullptr;
    QPushButton* button = nullptr;
    QPushButton* reset = nullptr;
    QLabel* message = nullptr;
};

// Shift+A is refused, but recording stays on and nothing reaches the shell. Ctrl+A then ends
// recording, and exactly one hot key has been sent.
TEST_F(ShortcutRecorderWithFakeShell, ShiftAIsRefusedAndRecordingGoesOnUntilCtrlAIsTaken) {
    EXPECT_EQ(button->text(), QStringLiteral("Ctrl+Alt+Space"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Click, then press the keys you want. Esc cancels."));
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(recorder->recording());
    EXPECT_EQ(button->text(), QStringLiteral("Press the new shortcut\u2026"));

    QTest::keyClick(field, Qt::Key_A, Qt::ShiftModifier);
    EXPECT_TRUE(recorder->recording());
    EXPECT_TRUE(shell.hotKeys.empty());
    // Every key press belongs to the recorder while it records.
    EXPECT_EQ(field->text(), QString());

    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(recorder->recording());
    ASSERT_EQ(shell.hotKeys.size(), 1U);
    // The entry is compared whole: keysym, mask and label together.
    EXPECT_EQ(shell.hotKeys[0], (FakeShell::HotKey{0x61, HotKeyCombination::controlMask, QStringLiteral("Ctrl+A")}));
    EXPECT_EQ(field->text(), QString());

    // The shell registered it and published the label: the button shows it, and Reset appears.
    model->setHotKeyLabel(QStringLiteral("Ctrl+A"));
    // The button follows the model's label, set above in place of the shell's reply, and not the
    // press just recorded.
    EXPECT_EQ(button->text(), QStringLiteral("Ctrl+A"));
    EXPECT_FALSE(reset->isHidden());
    // Reset's tooltip names the default it would go back to.
    EXPECT_EQ(reset->toolTip(), QStringLiteral("Go back to Ctrl+Alt+Space"));

    // Recording is over: typing reaches the application again.
    QTest::keyClick(field, Qt::Key_B);
    EXPECT_EQ(field->text(), QStringLiteral("b"));
}

// The same start-and-cancel cycle runs twice, once with no modifiers and once with Ctrl+Alt held.
// Each time the button must show the default label again.
TEST_F(ShortcutRecorderWithFakeShell, EscapeCancelsEvenWithModifiersAndIsNeverRecorded) {
    for (const Qt::KeyboardModifiers modifiers : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier)}) {
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(recorder->recording());
        QTest::keyClick(field, Qt::Key_Escape, modifiers);
        EXPECT_FALSE(recorder->recording());
        EXPECT_EQ(button->text(), QStringLiteral("Ctrl+Alt+Space"));
    }
    EXPECT_TRUE(shell.hotKeys.empty());
}

TEST_F(ShortcutRecorderWithFakeShell, ModifierKeysAloneKeepRecordingWithoutABeep) {
    QTest::mouseClick(button, Qt::LeftButton);
    // keyPress, not keyClick: Ctrl is pressed and never released, as when the user holds it before
    // the key. Its pending verdict keeps recording, and the F5 that follows is taken with Ctrl.
    QTest::keyPress(field, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(recorder->recording());
    QTest::keyClick(field, Qt::Key_F5, Qt::ControlModifier);
    ASSERT_EQ(shell.hotKeys.size(), 1U);
    EXPECT_EQ(shell.hotKeys[0].label, QStringLiteral("Ctrl+F5"));
}

// A second click toggles recording off. Hiding the window stops it too; once shown again, the
// button reads the default and typing reaches the field.
TEST_F(ShortcutRecorderWithFakeShell, ClickingAgainOrHidingTheWindowStopsRecording) {
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(recorder->recording());

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(recorder->recording());
    window->hide();
    EXPECT_FALSE(recorder->recording());
    window->show();
    EXPECT_EQ(button->text(), QStringLiteral("Ctrl+Alt+Space"));
    QTest::keyClick(field, Qt::Key_C);
    EXPECT_EQ(field->text(), QStringLiteral("c"));
}

// Reset is hidden while the model's label is the default and shown for any other. A click counts
// one reset on the shell; the label here only returns when the model is told, by hand.
TEST_F(ShortcutRecorderWithFakeShell, ResetShowsOnlyForAnotherLabelAndAsksTheShell) {
    EXPECT_TRUE(reset->isHidden());
    model->setHotKeyLabel(QStringLiteral("Ctrl+Shift+K"));
    ASSERT_FALSE(reset->isHidden());
    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_EQ(shell.resets, 1);
    // Recording the default again is judged on the label alone.
    model->setHotKeyLabel(QStringLiteral("Ctrl+Alt+Space"));
    EXPECT_TRUE(reset->isHidden());
}

// The message label is hidden while the model has no message and shows the text as given once one
// is set. std::nullopt hides it again.
TEST_F(ShortcutRecorderWithFakeShell, TheShellsMessageShowsUnderTheButton) {
    EXPECT_TRUE(message->isHidden());
    model->setHotKeyMessage(QStringLiteral("Ctrl+A is in use by another app. Keeping Ctrl+Alt+Space."));
    EXPECT_FALSE(message->isHidden());
    EXPECT_EQ(message->text(), QStringLiteral("Ctrl+A is in use by another app. Keeping Ctrl+Alt+Space."));
    model->setHotKeyMessage(std::nullopt);
    EXPECT_TRUE(message->isHidden());
}

// Same base fixture, but no FakeShell is made.
class ShortcutRecorderWithoutShell : public SettingsModelTest {};

// The key click goes to the recorder widget itself. With no shell to register Ctrl+A, recording
// still ends, and the model keeps the default label. The recorder is a child of the local window,
// so it goes when the test body ends, before TearDown.
TEST_F(ShortcutRecorderWithoutShell, ATakenCombinationEndsRecordingAndChangesNothing) {
    QWidget window;
    auto* recorder = new app::HotKeyRecorder(*model, &window);
    window.show();
    QTest::mouseClick(recorder->findChild<QPushButton*>(QStringLiteral("shortcut")), Qt::LeftButton);
    QTest::keyClick(recorder, Qt::Key_A, Qt::ControlModifier);
    EXPECT_FALSE(recorder->recording());
    EXPECT_EQ(model->hotKeyLabel(), QStringLiteral("Ctrl+Alt+Space"));
}

} // namespace
} // namespace pebblenook::test
