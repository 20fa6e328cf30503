// Tests that need a real X server: the parent test starts Xvfb on :81 and runs
// this program's UnderX11 tests again inside it; on their own they skip.
#include "AppFixture.hpp"
#include "XServer.hpp"

#include "Pebblenook/PebblenookApp/AppDelegate.hpp"
#include "Pebblenook/PebblenookApp/GlobalHotKey.hpp"
#include "Pebblenook/PebblenookApp/SearchPanel.hpp"
#include "Support/TempDirectory.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace pebblenook::test {
namespace {

using app::AppDelegate;
using app::GlobalHotKey;

constexpr const char* childVariable = "PEBBLENOOK_TEST_UNDER_X11";

void runSelfTest();
void theFirstWindowFitsOnTheScreen();
void aMaximizedWindowReopensMaximized();

TEST(XSession, WindowTestsAndTheSelfTestWithAStandInFileManagerPassUnderXvfb) {
    XServer server;
    if (server.absent()) GTEST_SKIP() << "no X server for the window tests: " << *server.absent();
    QProcess child;
    QProcessEnvironment environment = XServer::environment();
    environment.insert(childVariable, "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=UnderX11.*"});
    ASSERT_TRUE(child.waitForFinished(240'000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_EQ(output.find("[  SKIPPED ]"), std::string::npos) << output;

    // On the same server (one display for this program's tests): focus and
    // activation need a window manager. No file manager is installed here, so
    // xmessage stands in for the other application the desktop opens for a folder.
    ASSERT_TRUE(server.startWindowManager()) << "openbox did not start";
    runSelfTest();
    theFirstWindowFitsOnTheScreen();
    aMaximizedWindowReopensMaximized();
}

class UnderX11 : public AppShellTest {
protected:
    void SetUp() override {
        if (!std::getenv(childVariable) || QGuiApplication::platformName() != "xcb") {
            GTEST_SKIP() << "runs inside XSession.WindowTestsAndTheSelfTestWithAStandInFileManagerPassUnderXvfb";
        }
    }
};

// Another program's grab of a key on the root window, as a second client.
class ForeignGrab {
public:
    ForeignGrab(std::uint32_t keysym, std::uint16_t state) : connection_(xcb_connect(XServer::display, nullptr)) {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        root_ = xcb_setup_roots_iterator(setup).data->root;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto* reply = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, std::uint8_t(count)), nullptr);
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(reply); ++i) {
            if (syms[i] == keysym) {
                code_ = std::uint8_t(setup->min_keycode + i / reply->keysyms_per_keycode);
                break;
            }
        }
        std::free(reply);
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_grab_key_checked(connection_, 1, root_, state, code_, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        grabbed_ = error == nullptr;
        std::free(error);
    }
    ~ForeignGrab() { xcb_disconnect(connection_); }
    bool grabbed() const { return grabbed_; }

private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    std::uint8_t code_ = 0;
    bool grabbed_ = false;
};

bool press(const char* keys) { return runTool("xdotool", {"key", keys}).has_value(); }

TEST_F(UnderX11, TheDefaultShortcutShowsAndHidesThePanel) {
    auto model = makeModel();
    AppDelegate delegate(*model);
    delegate.applyHotKey();
    ASSERT_NE(delegate.hotKey(), nullptr);
    EXPECT_EQ(model->hotKeyLabel(), "Ctrl+Alt+Space");
    EXPECT_EQ(model->hotKeyMessage(), std::nullopt);

    ASSERT_TRUE(press("ctrl+alt+space"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.searchPanel() && delegate.searchPanel()->isVisible(); }, 10000));
    ASSERT_TRUE(press("ctrl+alt+space"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !delegate.searchPanel()->isVisible(); }, 10000));
    // With NumLock on the server reports another state; the shortcut still works.
    ASSERT_TRUE(press("Num_Lock"));
    ASSERT_TRUE(press("ctrl+alt+space"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.searchPanel()->isVisible(); }, 10000));
    ASSERT_TRUE(press("Num_Lock"));
}

TEST_F(UnderX11, ATakenShortcutIsReportedAndAFreeOneReplacesIt) {
    ForeignGrab other(0x20, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);  // Ctrl+Alt+Space
    ASSERT_TRUE(other.grabbed());
    auto model = makeModel();
    AppDelegate delegate(*model);
    delegate.applyHotKey();
    EXPECT_EQ(delegate.hotKey(), nullptr);
    EXPECT_EQ(model->hotKeyMessage(), "Ctrl+Alt+Space is in use by another app. Choose a different shortcut.");

    delegate.setHotKey(0x6b, GlobalHotKey::controlMask | GlobalHotKey::optionMask, "Ctrl+Alt+K");  // XK_k
    ASSERT_NE(delegate.hotKey(), nullptr);
    EXPECT_EQ(model->hotKeyMessage(), std::nullopt);
    EXPECT_EQ(setting(*model, "hotkey_code"), "107");
    EXPECT_EQ(setting(*model, "hotkey_mods"), "6144");
    EXPECT_EQ(setting(*model, "hotkey_label"), "Ctrl+Alt+K");

    delegate.setHotKey(0x20, GlobalHotKey::defaultMods, "Ctrl+Alt+Space");
    EXPECT_EQ(model->hotKeyMessage(), "Ctrl+Alt+Space is in use by another app. Keeping Ctrl+Alt+K.");
    EXPECT_EQ(setting(*model, "hotkey_code"), "107") << "nothing stored";
    ASSERT_TRUE(press("ctrl+alt+k"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return delegate.searchPanel() && delegate.searchPanel()->isVisible(); }, 10000))
        << "the kept shortcut still works";

    // Choosing the active shortcut again succeeds: its grab is given back first.
    delegate.setHotKey(0x6b, GlobalHotKey::controlMask | GlobalHotKey::optionMask, "Ctrl+Alt+K");
    EXPECT_NE(delegate.hotKey(), nullptr);
    EXPECT_EQ(model->hotKeyMessage(), std::nullopt);
}

// --- The application itself on the X server

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class RunningApp {
public:
    RunningApp(const TempDirectory& dir, std::optional<QString> testFrame) : log_(dir / "root" / "diagnostics.log") {
        QProcessEnvironment environment = XServer::environment();
        environment.insert("PEBBLENOOK_CATALOG", QString::fromStdString((dir / "root").string()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
        environment.remove("PEBBLENOOK_SNAPSHOT");
        environment.remove("PEBBLENOOK_TEST_FRAME");
        if (testFrame) environment.insert("PEBBLENOOK_TEST_FRAME", *testFrame);
        process_.setProcessEnvironment(environment);
        process_.start(PEBBLENOOK_APP_BINARY, {});
    }
    ~RunningApp() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    // SIGTERM, then the exit code of an orderly end; -1 for a crash or a hang.
    int terminate() {
        if (const pid_t pid = pid_t(process_.processId()); pid > 0) ::kill(pid, SIGTERM);
        if (!process_.waitForFinished(60'000) || process_.exitStatus() != QProcess::NormalExit) return -1;
        return process_.exitCode();
    }
    // What the application wrote to its standard error and to its diagnostics log.
    std::string errors() { return process_.readAllStandardError().toStdString() + readFile(log_); }

private:
    std::filesystem::path log_;
    QProcess process_;
};

// "x,y widthxheight" of the visible window with this exact title, as the server has it.
std::optional<std::string> windowFrame(const char* title) {
    const auto ids = runTool("xdotool", {"search", "--onlyvisible", "--name", QString("^%1$").arg(title)});
    if (!ids || ids->empty()) return std::nullopt;
    const auto geometry = runTool("xdotool", {"getwindowgeometry", QString::fromStdString(ids->substr(0, ids->find('\n')))});
    if (!geometry) return std::nullopt;
    const auto at = geometry->find("Position: ");
    const auto size = geometry->find("Geometry: ");
    if (at == std::string::npos || size == std::string::npos) return std::nullopt;
    const std::string position = geometry->substr(at + 10, geometry->find(' ', at + 10) - at - 10);
    return position + " " + geometry->substr(size + 10, geometry->find('\n', size) - size - 10);
}

TEST_F(UnderX11, TheLibraryFrameSurvivesARestart) {
    TempDirectory app("pebblenook-frame");
    const auto settings = app / "config" / "Pebblenook" / "Pebblenook.conf";
    {
        RunningApp first(app, QString("{{120, 90}, {1000, 620}}"));
        const bool saved = QTest::qWaitFor(
            [&] { return readFile(settings).find("libraryWindowFrame=\"{{120, 90}, {1000, 620}}\"") != std::string::npos; },
            60'000);
        EXPECT_TRUE(saved) << readFile(settings) << first.errors();
        EXPECT_EQ(first.terminate(), 0) << first.errors();
    }
    RunningApp second(app, std::nullopt);
    std::optional<std::string> frame;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (frame = windowFrame("Pebblenook")) == "120,90 1000x620"; }, 60'000))
        << frame.value_or("no library window") << second.errors();
    EXPECT_EQ(second.terminate(), 0) << second.errors();
}

// A visible window with this exact title, framed by the window manager: its id, the
// server's own numbers for it (xwininfo) and the frame's extents.
struct Framed {
    QString id;
    int x = 0, y = 0, width = 0, height = 0;
    int left = 0, right = 0, top = 0, bottom = 0;
};
std::optional<Framed> framed(const char* title) {
    const auto ids = runTool("xdotool", {"search", "--onlyvisible", "--name", QString("^%1$").arg(title)});
    if (!ids || ids->empty()) return std::nullopt;
    Framed window;
    window.id = QString::fromStdString(ids->substr(0, ids->find('\n')));
    const auto info = runTool("xwininfo", {"-id", window.id});
    const auto extents = runTool("xprop", {"-id", window.id, "_NET_FRAME_EXTENTS"});
    if (!info || !extents || extents->find('=') == std::string::npos) return std::nullopt;
    const auto number = [&](const char* label) -> std::optional<int> {
        const auto at = info->find(label);
        if (at == std::string::npos) return std::nullopt;
        return std::atoi(info->c_str() + at + std::strlen(label));
    };
    const auto x = number("Absolute upper-left X:"), y = number("Absolute upper-left Y:");
    const auto width = number("Width:"), height = number("Height:");
    if (!x || !y || !width || !height ||
        std::sscanf(extents->c_str() + extents->find('=') + 1, " %d, %d, %d, %d", &window.left, &window.right,
                    &window.top, &window.bottom) != 4) {
        return std::nullopt;
    }
    window.x = *x;
    window.y = *y;
    window.width = *width;
    window.height = *height;
    return window;
}

// The library window with the window manager's frame around it: "x,y widthxheight".
std::optional<std::string> outerFrame(const char* title) {
    const auto window = framed(title);
    if (!window) return std::nullopt;
    return std::to_string(window->x - window->left) + "," + std::to_string(window->y - window->top) + " " +
           std::to_string(window->width + window->left + window->right) + "x" +
           std::to_string(window->height + window->top + window->bottom);
}

// The first launch fills the screen (maximized) with the title bar on it, not above it.
void theFirstWindowFitsOnTheScreen() {
    TempDirectory app("pebblenook-first-frame");
    RunningApp running(app, std::nullopt);
    std::optional<std::string> frame;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (frame = outerFrame("Pebblenook")) == "0,0 1280x800"; }, 60'000))
        << frame.value_or("no framed library window") << running.errors();
    EXPECT_EQ(running.terminate(), 0) << running.errors();
}

// Whether the window manager has the window maximized both ways.
bool maximized(const char* title) {
    const auto window = framed(title);
    if (!window) return false;
    const auto state = runTool("xprop", {"-id", window->id, "_NET_WM_STATE"});
    return state && state->find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
           state->find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
}

// A double click on the middle of the window's title bar, as a user maximizes a window
// and makes it plain again, until the window manager has it `wanted`. openbox takes two
// clicks for a double click only within 500 ms of server time, which a loaded machine can
// stretch; two single clicks on a title bar change nothing, so the double click is given
// again, after a wait long enough for the window manager to have acted on the first.
bool doubleClickTitleBar(const char* title, bool wanted) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const auto window = framed(title);
        if (!window || window->top < 2) return false;
        if (!runTool("xdotool", {"mousemove", QString::number(window->x + window->width / 2),
                                 QString::number(window->y - window->top / 2), "click", "--repeat", "2", "--delay",
                                 "120", "1"})) {
            return false;
        }
        if (QTest::qWaitFor([&] { return maximized(title) == wanted; }, 15'000)) return true;
        std::fprintf(stderr, "the double click on the title bar changed nothing (attempt %d)\n", attempt);
    }
    return false;
}

// The library window was put back at its plain frame on the next launch, however the
// user had left it maximized.
void aMaximizedWindowReopensMaximized() {
    // Under a sanitizer on a loaded machine the application answers as slowly as it launches.
    constexpr int answer = 60'000;
    TempDirectory app("pebblenook-maximized");
    const auto settings = app / "config" / "Pebblenook" / "Pebblenook.conf";
    const auto holds = [&](const char* text) { return readFile(settings).find(text) != std::string::npos; };
    const char* plain = "libraryWindowFrame=\"{{120, 90}, {1000, 620}}\"";
    std::optional<std::string> frame;
    const auto fillsTheScreen = [&] {
        return (frame = outerFrame("Pebblenook")) == "0,0 1280x800" && maximized("Pebblenook");
    };
    {
        RunningApp first(app, QString("{{120, 90}, {1000, 620}}"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return holds(plain) && !maximized("Pebblenook"); }, 60'000))
            << readFile(settings) << first.errors();
        ASSERT_TRUE(doubleClickTitleBar("Pebblenook", true)) << first.errors();
        EXPECT_TRUE(QTest::qWaitFor(fillsTheScreen, answer))
            << frame.value_or("no framed library window") << first.errors();
        EXPECT_TRUE(QTest::qWaitFor([&] { return holds("libraryWindowMaximized=true"); }, answer)) << readFile(settings);
        EXPECT_EQ(first.terminate(), 0) << first.errors();
    }
    EXPECT_TRUE(holds(plain)) << "the plain frame is kept to go back to: " << readFile(settings);
    RunningApp second(app, std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor(fillsTheScreen, 60'000))
        << frame.value_or("no framed library window") << second.errors();
    // Made plain again, it goes back to where it was before it was maximized.
    ASSERT_TRUE(doubleClickTitleBar("Pebblenook", false)) << second.errors();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !maximized("Pebblenook") && holds("libraryWindowMaximized=false"); }, answer))
        << (maximized("Pebblenook") ? "maximized" : "plain") << " to the window manager\n"
        << readFile(settings) << second.errors();
    const auto plainAgain = [&] {
        const auto window = framed("Pebblenook");
        frame = window ? std::to_string(window->x) + "," + std::to_string(window->y) + " " +
                             std::to_string(window->width) + "x" + std::to_string(window->height)
                       : "no framed library window";
        return frame == "120,90 1000x620";
    };
    EXPECT_TRUE(QTest::qWaitFor(plainAgain, answer)) << *frame;
    EXPECT_TRUE(holds(plain)) << readFile(settings);
    EXPECT_EQ(second.terminate(), 0) << second.errors();
}

// A logout's one SIGTERM ends the application even while the panel is open.
TEST_F(UnderX11, SigtermEndsTheApplicationWhileTheQuickSearchPanelIsOpen) {
    TempDirectory app("pebblenook-panel-quit");
    RunningApp running(app, std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([] { return windowFrame("Pebblenook").has_value(); }, 60'000)) << running.errors();
    // The shortcut is taken a moment after the window shows: pressed until the panel answers.
    bool open = false;
    for (int attempt = 0; attempt < 20 && !open; ++attempt) {
        ASSERT_TRUE(press("ctrl+alt+space"));
        open = QTest::qWaitFor([] { return windowFrame("Quick Search").has_value(); }, 3000);
    }
    ASSERT_TRUE(open) << running.errors();
    EXPECT_EQ(running.terminate(), 0) << running.errors();
}

// The application's own self-test of the panel, run as a developer runs it.
void runSelfTest() {
    TempDirectory home("pebblenook-selftest-home");
    home.write("data/applications/pn-test-other.desktop",
               "[Desktop Entry]\nType=Application\nName=Other\nExec=xmessage -center other application %f\n"
               "MimeType=inode/directory;\n");
    home.write("config/mimeapps.list", "[Default Applications]\ninode/directory=pn-test-other.desktop\n");
    const std::filesystem::path result = "/tmp/pn-selftest.txt";
    std::filesystem::remove(result);

    QProcessEnvironment environment = XServer::environment();
    environment.insert("HOME", QString::fromStdString(home.path().string()));
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
    environment.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
    environment.insert("PEBBLENOOK_CATALOG", QString::fromStdString((home / "root").string()));
    environment.insert("PEBBLENOOK_SELFTEST", "panel");
    for (const char* desktop : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                                "PEBBLENOOK_SNAPSHOT", "PEBBLENOOK_TEST_FRAME"}) {
        environment.remove(desktop);
    }
    QProcess application;
    application.setProcessEnvironment(environment);
    application.start(PEBBLENOOK_APP_BINARY, {});
    ASSERT_TRUE(application.waitForStarted());
    const bool written = QTest::qWaitFor([&] { return std::filesystem::exists(result); }, 120'000);
    // A process that already ended has no id: kill(0) would end this test program instead.
    if (const pid_t pid = pid_t(application.processId()); pid > 0) ::kill(pid, SIGTERM);
    const bool ended = application.waitForFinished(60'000);
    if (!ended) {
        application.kill();
        application.waitForFinished();
    }
    const std::string errors = application.readAllStandardError().toStdString();
    ASSERT_TRUE(written) << errors;
    const std::string text = readFile(result);
    std::filesystem::remove(result);
    EXPECT_NE(text.back(), '\n') << "no line feed after the last line";
    std::vector<std::string> lines;
    std::stringstream split(text);
    for (std::string line; std::getline(split, line);) lines.push_back(line);
    const char* checks[] = {
        "Quick Look picks the selected file past entries with no preview",
        "Quick Look shows nothing, not another file, when the selected entry has no preview",
        "Pebblenook is in the background before the shortcut",
        "opens from another app",
        "still open 2 seconds later",
        "Escape closes it (cursor in the search field)",
        "clicking the library window hides it",
        "its close button hides it",
        "Quick Look opens from it",
        "search box stays while Quick Look is up",
        "search box still there after Quick Look closes",
        "Escape closes it after Quick Look",
        "switching to another app hides it",
    };
    ASSERT_EQ(lines.size(), std::size(checks)) << text;
    for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], std::string("PASS  ") + checks[i]);
    EXPECT_TRUE(ended && application.exitCode() == 0) << errors;
}

} // namespace
} // namespace pebblenook::test
