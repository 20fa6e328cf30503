/*
 * Tests AppDelegate on the AppShellTest fixture. It checks which first-run panels open at launch,
 * depending on the settings stored beforehand, and that screenshot mode opens none. It also checks
 * how panels and windows are reused and placed on later shows, how the quick-search panel is
 * toggled, and that focusing the library leaves a closed window closed.
 */
#include "AppFixture.hpp"

#include "Pebblenook/PebblenookApp/AppDelegate.hpp"
#include "Pebblenook/PebblenookApp/SearchPanel.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <fstream>
#include <sstream>

namespace pebblenook::test {
namespace {

using app::AppDelegate;

// Reads diagnostics.log under the catalog root; the text is empty if the file does not exist.
std::string logText(const CatalogPaths& paths) {
    std::ifstream in(paths.root() / "diagnostics.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Null-safe: a panel that was never made counts as not shown.
bool shown(QWidget* window) { return window && window->isVisible(); }

// welcomeShown and whatsNewSeen are the settings stored before launch (nullopt for no row);
// welcome and whatsNew are the panels expected to open.
struct Launch {
    const char* name;
    std::optional<std::string> welcomeShown;
    std::optional<std::string> whatsNewSeen;
    bool welcome;
    bool whatsNew;
};

TEST_F(AppShellTest, LaunchShowsTheWelcomeOnceAndTheNotesOncePerRelease) {
    // On a first launch only the welcome opens, although the notes were never seen. Once welcomed,
    // the notes open unless the current release is already recorded.
    const Launch launches[] = {
        {"first launch", std::nullopt, std::nullopt, true, false},
        {"welcomed, notes of an older release", "1", "1.3", false, true},
        {"welcomed, notes never seen", "1", std::nullopt, false, true},
        {"welcomed, notes seen", "1", std::string(AppDelegate::whatsNewRelease), false, false},
    };
    for (const Launch& launch : launches) {
        SCOPED_TRACE(launch.name);
        // Each case starts on a fresh root; the inner block destroys its Catalog before the model
        // opens the same root.
        TempDirectory root("pebblenook-launch");
        paths = CatalogPaths(root.path() / "root");
        Diagnostics log;
        {
            Catalog catalog(paths);
            if (launch.welcomeShown) catalog.setSetting(AppDelegate::welcomeShownKey, *launch.welcomeShown);
            if (launch.whatsNewSeen) catalog.setSetting(AppDelegate::whatsNewSeenKey, *launch.whatsNewSeen);
        }
        auto model = makeModel();
        AppDelegate delegate(*model);
        delegate.applicationDidFinishLaunching();
        // Both rows are written at once, before any panel shows.
        EXPECT_EQ(setting(*model, "welcome_shown"), "1");
        EXPECT_EQ(setting(*model, "whatsnew_seen"), std::string(AppDelegate::whatsNewRelease));
        // Waits up to 3 s for either panel. If none opened, it waits past whatsNewDelayMs so that
        // a delayed What's New panel would have shown before the checks below.
        const bool opened = QTest::qWaitFor([&] { return shown(delegate.welcomePanel()) || shown(delegate.whatsNewPanel()); }, 3000);
        EXPECT_EQ(opened, launch.welcome || launch.whatsNew);
        if (!opened) QTest::qWait(AppDelegate::whatsNewDelayMs + 200);
        EXPECT_EQ(shown(delegate.welcomePanel()), launch.welcome);
        EXPECT_EQ(shown(delegate.whatsNewPanel()), launch.whatsNew);
        if (launch.welcome) {
            EXPECT_EQ(delegate.welcomePanel()->windowTitle(), "Getting Started");
        }
        if (launch.whatsNew) {
            EXPECT_EQ(delegate.whatsNewPanel()->windowTitle(), "What's New");
        }
        const bool noted =
            logText(paths).find("what's new shown for " + std::string(AppDelegate::whatsNewRelease)) != std::string::npos;
        EXPECT_EQ(noted, launch.whatsNew);
    }
}

TEST_F(AppShellTest, ScreenshotModeShowsNothingAndWritesNoRows) {
    // The model is made in screenshot mode, so no panel or shortcut is expected.
    auto model = makeModel(true);
    AppDelegate delegate(*model);
    delegate.applicationDidFinishLaunching();
    QTest::qWait(AppDelegate::whatsNewDelayMs + 200);
    EXPECT_EQ(delegate.welcomePanel(), nullptr);
    EXPECT_EQ(delegate.whatsNewPanel(), nullptr);
    EXPECT_EQ(setting(*model, "welcome_shown"), "<none>");
    EXPECT_EQ(delegate.hotKey(), nullptr);
    // A nullopt message means no grab was tried at all, unlike a refused grab, which leaves a
    // message.
    EXPECT_EQ(model->hotKeyMessage(), std::nullopt) << "no shortcut was even tried";
}

TEST_F(AppShellTest, PanelsAreKeptWhenClosedAndCentredAgain) {
    auto model = makeModel();
    AppDelegate delegate(*model);
    delegate.showWelcome();
    QWidget* welcome = delegate.welcomePanel();
    ASSERT_TRUE(shown(welcome));
    // The welcome panel is recentred on every show, while the Selects window is centred only the
    // first time. Settings opens mid-screen the first time and afterwards where it was left.
    const QPoint centred = welcome->pos();
    welcome->move(centred + QPoint(40, 30));
    welcome->close();
    EXPECT_FALSE(welcome->isVisible());
    delegate.showWelcome();
    EXPECT_EQ(delegate.welcomePanel(), welcome) << "the same panel";
    EXPECT_EQ(welcome->pos(), centred) << "centred on every show";

    delegate.showSelects();
    QWidget* selects = delegate.selectsWindow();
    ASSERT_TRUE(shown(selects));
    selects->move(selects->pos() + QPoint(25, 25));
    const QPoint moved = selects->pos();
    delegate.showSelects();
    EXPECT_EQ(selects->pos(), moved) << "the Selects window is centred only once";

    QWidget settings;
    settings.resize(560, 400);
    delegate.setSettingsWindow(&settings);
    delegate.showSettings();
    ASSERT_TRUE(shown(&settings));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // A distance of at most 2 pixels allows for rounding when the window is centred.
    EXPECT_LE((settings.frameGeometry().center() - screen.center()).manhattanLength(), 2) << "first shown mid-screen";
    settings.move(settings.pos() + QPoint(30, 10));
    const QPoint left = settings.pos();
    settings.close();
    delegate.showSettings();
    EXPECT_EQ(settings.pos(), left) << "then where the user left it";
}

TEST_F(AppShellTest, TheQuickSearchToggleShowsAndHidesOnePanel) {
    auto model = makeModel();
    AppDelegate delegate(*model);
    delegate.toggleSearchPanel();
    app::SearchPanel* panel = delegate.searchPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    // The content window is kept to show later that toggling reuses it rather than building a new
    // one.
    QWidget* content = &panel->window();
    delegate.toggleSearchPanel();
    EXPECT_FALSE(panel->isVisible());
    delegate.toggleSearchPanel();
    EXPECT_EQ(delegate.searchPanel(), panel);
    EXPECT_EQ(&panel->window(), content) << "built once, only shown and hidden";
    EXPECT_TRUE(panel->isVisible());

    // Escape and closing the window both only hide the panel, and the next toggle shows it again.
    QTest::keyClick(content, Qt::Key_Escape);
    EXPECT_FALSE(panel->isVisible()) << "Escape hides the panel";
    delegate.toggleSearchPanel();
    content->close();
    EXPECT_FALSE(panel->isVisible()) << "closing only hides it";
    delegate.toggleSearchPanel();
    EXPECT_TRUE(panel->isVisible());
}

TEST_F(AppShellTest, FocusLibraryFrontsOnlyAnOpenLibraryWindow) {
    auto model = makeModel();
    AppDelegate delegate(*model);
    QWidget library;
    library.setWindowTitle("Pebblenook");
    delegate.setLibraryWindow(&library);
    // focusLibrary does not open a closed library window; only showLibrary does.
    delegate.focusLibrary();
    EXPECT_FALSE(library.isVisible()) << "a closed library window stays closed";
    delegate.showLibrary();
    EXPECT_TRUE(library.isVisible());
}

} // namespace
} // namespace pebblenook::test
