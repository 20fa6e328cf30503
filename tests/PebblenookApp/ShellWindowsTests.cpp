// The application object's windows on a desktop without a tray (the offscreen
// platform has none, like stock GNOME and openbox).
#include "AppFixture.hpp"

#include "Pebblenook/LibraryView/StatusPill.hpp"
#include "Pebblenook/PebblenookApp/PebblenookApp.hpp"
#include "Pebblenook/PebblenookApp/SettingsView.hpp"
#include "Pebblenook/PebblenookApp/TrayIcon.hpp"

#include <QApplication>
#include <QMainWindow>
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

} // namespace
} // namespace pebblenook::test
