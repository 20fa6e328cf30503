// The application as a user meets it on a desktop: an X server with openbox
// (Debian's own key bindings) as the window manager, first without a system tray
// (as stock GNOME and openbox have none), then with trayer as the tray. Each test
// takes a free display of its own and runs the real program.
#include "XServer.hpp"

#include "Pebblenook/PebblenookApp/AppVersion.hpp"
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "Support/TempDirectory.hpp"

#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace pebblenook::test {
namespace {

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (server.absent()) GTEST_SKIP() << "no X server: " << *server.absent();
        if (!server.startWindowManager()) GTEST_SKIP() << "openbox is not installed or did not start";
        std::filesystem::create_directories(dir / "runtime");
        ::chmod((dir / "runtime").c_str(), 0700);
        // Welcomed before: no first-run panel stands beside the library window.
        Catalog catalog{CatalogPaths(dir / "root")};
        catalog.setSetting("welcome_shown", "1");
        catalog.setSetting("whatsnew_seen", app::kAppVersion);
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = server.session();
        environment.insert("PEBBLENOOK_CATALOG", QString::fromStdString((dir / "root").string()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString((dir / "config").string()));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir / "runtime").string()));
        for (const char* name : {"PEBBLENOOK_SNAPSHOT", "PEBBLENOOK_TEST_FRAME", "PEBBLENOOK_SELFTEST"}) environment.remove(name);
        return environment;
    }

    // Starts the program; the test ends every one it started.
    QProcess& launch() {
        auto& process = *launched.emplace_back(std::make_unique<QProcess>());
        process.setProcessEnvironment(environment());
        process.start(PEBBLENOOK_APP_BINARY, {});
        return process;
    }

    std::optional<std::string> tool(const QStringList& arguments) const {
        return runTool("xdotool", arguments, server.session());
    }
    // The visible windows with exactly this title, by id.
    std::vector<QString> windows(const QString& title) const {
        std::vector<QString> ids;
        std::stringstream lines(tool({"search", "--onlyvisible", "--name", "^" + title + "$"}).value_or(""));
        for (std::string id; std::getline(lines, id);) ids.push_back(QString::fromStdString(id));
        return ids;
    }
    int width(const QString& window) const {
        const std::string geometry = tool({"getwindowgeometry", window}).value_or("");
        const auto at = geometry.find("Geometry: ");
        return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + 10);
    }
    // The library window: the visible "Pebblenook" window wider than the tray's.
    std::optional<QString> library() const {
        for (const QString& id : windows("Pebblenook")) {
            if (width(id) > 400) return id;
        }
        return std::nullopt;
    }
    // How long the program may take to answer a key, a click or a launch. Built with
    // ThreadSanitizer it stops all its threads while the sanitizer reads the debug data of
    // every library for its first report (one the suppressions hide as well): 30 to 50 s
    // on a loaded machine, and more than 120 s once in the full run.
    static constexpr int answerMs = 300'000;
    bool waitFor(const std::function<bool()>& condition) const { return QTest::qWaitFor(condition, answerMs); }

    static std::string errors(QProcess& process) { return process.readAllStandardError().toStdString(); }

    void TearDown() override {
        for (auto& process : launched) {
            // One that ended meanwhile has no id: kill(0) would end this test program instead.
            const pid_t pid = pid_t(process->processId());
            if (pid <= 0) continue;
            ::kill(pid, SIGTERM);
            if (!process->waitForFinished(60'000)) {
                process->kill();
                process->waitForFinished();
            }
        }
    }

    XServer server{XServer::Display::anyFree};
    TempDirectory dir{"pebblenook-desktop"};
    std::vector<std::unique_ptr<QProcess>> launched;
};

TEST_F(Desktop, WithoutATrayTheShortcutWorksALaterLaunchHandsOverAndClosingQuits) {
    QProcess& first = launch();
    ASSERT_TRUE(waitFor([&] { return library().has_value(); })) << errors(first);

    // The default shortcut is free under openbox's own bindings: it opens the panel.
    ASSERT_TRUE(tool({"key", "ctrl+alt+space"}));
    EXPECT_TRUE(waitFor([&] { return !windows("Quick Search").empty(); })) << "the quick-search panel opened";
    ASSERT_TRUE(tool({"key", "ctrl+alt+space"}));
    EXPECT_TRUE(waitFor([&] { return windows("Quick Search").empty(); }));

    // A second launch shows the first copy's library window and ends.
    ASSERT_TRUE(tool({"windowminimize", "--sync", *library()}));
    QProcess& second = launch();
    ASSERT_TRUE(second.waitForFinished(answerMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << errors(second);
    EXPECT_TRUE(waitFor([&] { return library().has_value(); })) << "the library window is back";
    EXPECT_EQ(first.state(), QProcess::Running);

    // Closing the last window quits: nothing would be left to reach the process.
    ASSERT_TRUE(tool({"windowactivate", "--sync", *library(), "key", "alt+F4"}));
    ASSERT_TRUE(first.waitForFinished(answerMs)) << "closing the library window quits";
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0) << errors(first);
}

TEST_F(Desktop, WithATrayClosingKeepsItRunningAndTheIconOpensTheMenuBarWindow) {
    if (!server.startTray()) GTEST_SKIP() << "trayer is not installed or did not start";
    QProcess& first = launch();
    ASSERT_TRUE(waitFor([&] { return library().has_value(); })) << errors(first);
    ASSERT_TRUE(tool({"windowactivate", "--sync", *library(), "key", "alt+F4"}));
    EXPECT_TRUE(waitFor([&] { return !library().has_value(); }));

    // The icon sits in trayer's window; a click opens the menu-bar window beside it.
    const auto tray = tool({"search", "--onlyvisible", "--class", "trayer"});
    ASSERT_TRUE(tray && !tray->empty());
    const QString trayWindow = QString::fromStdString(tray->substr(0, tray->find('\n')));
    ASSERT_TRUE(tool({"mousemove", "--window", trayWindow, "12", "12", "click", "1"}));
    EXPECT_TRUE(waitFor([&] {
        const auto shown = windows("Pebblenook");
        return std::any_of(shown.begin(), shown.end(), [&](const QString& id) { return width(id) <= 400; });
    })) << "the menu-bar window opened";
    EXPECT_EQ(first.state(), QProcess::Running) << "still running with its window closed";

    // A later launch brings the library window back.
    QProcess& second = launch();
    ASSERT_TRUE(second.waitForFinished(answerMs));
    EXPECT_EQ(second.exitCode(), 0) << errors(second);
    EXPECT_TRUE(waitFor([&] { return library().has_value(); }));
}

} // namespace
} // namespace pebblenook::test
