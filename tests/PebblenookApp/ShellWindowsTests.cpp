// The application object's windows on a desktop without a tray (the offscreen
// platform has none, like stock GNOME and openbox).
#include "AppFixture.hpp"

#include "Pebblenook/LibraryView/StatusPill.hpp"
#include "Pebblenook/PebblenookApp/AppDelegate.hpp"
#include "Pebblenook/PebblenookApp/PebblenookApp.hpp"
#include "Pebblenook/PebblenookApp/SettingsView.hpp"
#include "Pebblenook/PebblenookApp/TrayIcon.hpp"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace pebblenook::test {
namespace {

using app::PebblenookApp;

TEST_F(AppShellTest, WithoutATrayClosingTheLastWindowQuits) {
    PebblenookApp app(makeModel());
    ASSERT_FALSE(app.trayIcon().shown()) << "no tray here";
    app.libraryWindow().show();
    bool quitting = false;
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &app, [&] { quitting = true; });
    QTimer::singleShot(0, &app.libraryWindow(), [&] { app.libraryWindow().close(); });
    // Should nothing quit, the test's own timer ends the loop with another code.
    QTimer failsafe;
    failsafe.setSingleShot(true);
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    failsafe.start(30'000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(quitting);
}

TEST_F(AppShellTest, TheStatusPillOpensTheMenuBarWindow) {
    PebblenookApp app(makeModel());
    app.libraryWindow().show();
    auto* pill = app.libraryWindow().findChild<app::StatusPill*>();
    ASSERT_NE(pill, nullptr);
    QWidget& window = app.trayIcon().window();
    EXPECT_FALSE(window.isVisible());
    QTest::mouseClick(pill, Qt::LeftButton);
    EXPECT_TRUE(window.isVisible());
    window.hide();
}

TEST_F(AppShellTest, ALaterLaunchBringsTheLibraryWindowBack) {
    PebblenookApp app(makeModel());
    QMainWindow& library = app.libraryWindow();
    library.showMinimized();
    app.reopen();
    EXPECT_TRUE(library.isVisible());
    EXPECT_FALSE(library.isMinimized());
    library.close();
    app.reopen();
    EXPECT_TRUE(library.isVisible()) << "closed, it opens again";
}

// The window manager lets the user take a window down to its minimum: the settings
// form, whose width is fixed, must still show whole beside its scroll bar.
TEST_F(AppShellTest, TheSettingsWindowAtItsSmallestShowsTheFormsWholeWidth) {
    PebblenookApp app(makeModel());
    QWidget& settings = app.settingsWindow();
    settings.show();
    QCoreApplication::processEvents();
    settings.resize(settings.minimumSize());
    QCoreApplication::processEvents();
    auto* area = settings.findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    ASSERT_NE(settings.findChild<app::SettingsView*>(), nullptr);
    EXPECT_GE(settings.height(), app::SettingsView::windowMinimumHeight);
    EXPECT_GE(area->viewport()->width(), app::SettingsView::formWidth);
    EXPECT_TRUE(area->verticalScrollBar()->isVisible()) << "the rest of the form is scrolled to";
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    settings.hide();
}

// Escape and Ctrl+W close the settings and what's-new windows from whichever of
// their controls has the keyboard, as they close every other window.
TEST_F(AppShellTest, SettingsAndWhatsNewCloseOnEscapeAndCtrlW) {
    PebblenookApp app(makeModel());
    app.libraryWindow().show();
    const auto open = [&](QWidget& window) {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    };
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Escape, Qt::NoModifier},
                                                                {Qt::Key_W, Qt::ControlModifier}};
    for (const auto& [key, modifiers] : keys) {
        app.delegate().showSettings();
        QWidget& settings = app.settingsWindow();
        ASSERT_TRUE(open(settings));
        // Deep in the form: the first control that takes the keyboard.
        QWidget* inside = settings.nextInFocusChain();
        while (inside != &settings && !(inside->focusPolicy() & Qt::TabFocus)) inside = inside->nextInFocusChain();
        inside->setFocus();
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        EXPECT_FALSE(settings.isVisible()) << QKeySequence(QKeyCombination(modifiers, key)).toString().toStdString();

        app.delegate().showWhatsNew();
        QWidget* whatsNew = app.delegate().whatsNewPanel();
        ASSERT_TRUE(whatsNew && open(*whatsNew));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : whatsNew, key, modifiers);
        EXPECT_FALSE(whatsNew->isVisible()) << QKeySequence(QKeyCombination(modifiers, key)).toString().toStdString();
    }
    EXPECT_TRUE(app.libraryWindow().isVisible()) << "the library stays";
    app.libraryWindow().hide();
}

// The welcome closes on the same keys, as "Got It" does: hidden, kept for the Help menu.
TEST_F(AppShellTest, TheWelcomeClosesOnEscapeAndCtrlW) {
    PebblenookApp app(makeModel());
    app.libraryWindow().show();
    const std::pair<Qt::Key, Qt::KeyboardModifiers> keys[] = {{Qt::Key_Escape, Qt::NoModifier},
                                                                {Qt::Key_W, Qt::ControlModifier}};
    for (const auto& [key, modifiers] : keys) {
        app.delegate().showWelcome();
        QWidget* welcome = app.delegate().welcomePanel();
        ASSERT_NE(welcome, nullptr);
        welcome->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(welcome));
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : welcome, key, modifiers);
        EXPECT_FALSE(welcome->isVisible()) << QKeySequence(QKeyCombination(modifiers, key)).toString().toStdString();
    }
    app.delegate().showWelcome();
    EXPECT_TRUE(app.delegate().welcomePanel()->isVisible()) << "shown again from the Help menu";
    app.delegate().welcomePanel()->hide();
    app.libraryWindow().hide();
}

// A shortcut recorded in the settings is the one the Search menu names and answers to.
TEST_F(AppShellTest, TheSearchMenuNamesTheRecordedShortcut) {
    PebblenookApp app(makeModel());
    QAction* quick = nullptr;
    for (QAction* action : app.libraryWindow().menuBar()->findChildren<QAction*>()) {
        if (action->text().startsWith(QStringLiteral("Quick Search"))) quick = action;
    }
    ASSERT_NE(quick, nullptr);
    EXPECT_EQ(quick->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Space));
    app.model().setHotKeyLabel(QStringLiteral("Ctrl+Shift+K"));
    EXPECT_EQ(quick->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_K));
    EXPECT_EQ(quick->text(), QStringLiteral("Quick Search"));
    app.model().setHotKeyLabel(QString::fromUtf8("Ctrl+Alt+\u2190"));
    EXPECT_EQ(quick->shortcut(), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Left));
    // A key Qt has no name for is named beside the title.
    app.model().setHotKeyLabel(QStringLiteral("Ctrl+Key 269025044"));
    EXPECT_TRUE(quick->shortcut().isEmpty());
    EXPECT_EQ(quick->text(), QStringLiteral("Quick Search\tCtrl+Key 269025044"));
}

} // namespace
} // namespace pebblenook::test
