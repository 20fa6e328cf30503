#include "XServer.hpp"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <filesystem>

#include <sys/wait.h>
#include <unistd.h>

namespace pebblenook::test {

namespace {

pid_t spawn(const std::string& program, const std::vector<std::string>& arguments, bool onDisplay) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (onDisplay) setenv("DISPLAY", XServer::display, 1);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execvp(program.c_str(), argv.data());
    ::_exit(127);
}

void stop(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

} // namespace

XServer::XServer() {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) {
        absent_ = "Xvfb is not installed";
        return;
    }
    const std::filesystem::path socket = "/tmp/.X11-unix/X81";
    if (std::filesystem::exists("/tmp/.X81-lock")) {
        absent_ = "display :81 is taken by another X server";
        return;
    }
    server_ = spawn("Xvfb", {display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, false);
    const bool ready = QTest::qWaitFor([&] {
        int status = 0;
        if (::waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            return true;
        }
        return std::filesystem::exists(socket) && runTool("xdpyinfo", {}).has_value();
    }, 20000);
    if (!ready || server_ < 0) {
        stop(server_);
        absent_ = "Xvfb did not start on :81";
    }
}

XServer::~XServer() {
    stop(windowManager_);
    stop(server_);
}

bool XServer::startWindowManager() {
    if (absent_ || QStandardPaths::findExecutable("openbox").isEmpty()) return false;
    windowManager_ = spawn("openbox", {"--sm-disable"}, true);
    // Ready once it has claimed the screen's window-manager selection.
    return QTest::qWaitFor([] {
        const auto owner = runTool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
        return owner && owner->find("window id") != std::string::npos;
    }, 20000);
}

QProcessEnvironment XServer::environment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", display);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("LSAN_OPTIONS", QStringLiteral("suppressions=") + PEBBLENOOK_LSAN_SUPPRESSIONS);
    // No session bus of its own: without one, libdbus would fork dbus-launch for
    // the display from a thread, which a sanitised process may not survive.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pebblenook-test-bus");
    return environment;
}

std::optional<std::string> runTool(const QString& program, const QStringList& arguments,
                                   const QProcessEnvironment& environment) {
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        if (tool.state() != QProcess::NotRunning) {
            tool.kill();
            tool.waitForFinished();
        }
        return std::nullopt;
    }
    return tool.readAllStandardOutput().toStdString();
}

} // namespace pebblenook::test
