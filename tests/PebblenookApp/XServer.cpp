/*
 * Starts a private Xvfb for window tests, either on the fixed display :81, where readiness is
 * polled through its socket and xdpyinfo, or on any free display, which Xvfb reports through a
 * -displayfd pipe. Child processes are forked by spawn with argv and environment prepared
 * beforehand, and stop sends SIGTERM and reaps them. openbox and trayer are later spawned on the
 * same display, and the destructor stops them before the server. runTool and runTestChild run
 * helper programs, or this test binary again, with an environment built by sessionOn for the
 * chosen display.
 */
#include "XServer.hpp"

#include "PebblenookCore/Drives/FolderVolumeSource.hpp"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pebblenook::test {

namespace {

// `keep` stays open in the child (Xvfb writes its display number to it).
// Everything the child needs is made before the fork: a lock another thread held as it
// happened (the allocator's, the environment's) would stop the child before its exec.
pid_t spawn(const std::string& program, const std::vector<std::string>& arguments, const std::string& display,
            int keep = -1) {
    // The pointers borrow the callers' strings, which stay alive through the exec. The const_cast
    // is needed only because execvpe takes char*.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string displayVariable = "DISPLAY=" + display;
    std::vector<char*> envp;
    // With a display given, any inherited DISPLAY= entry is dropped so the child sees exactly one;
    // 8 is the length of "DISPLAY=". With an empty display the environment passes through
    // unchanged.
    for (char** entry = environ; *entry; ++entry) {
        if (display.empty() || std::string_view(*entry).substr(0, 8) != "DISPLAY=") envp.push_back(*entry);
    }
    if (!display.empty()) envp.push_back(const_cast<char*>(displayVariable.c_str()));
    envp.push_back(nullptr);
    // The parent returns the child's pid, or −1 if fork fails, which stop then treats as nothing
    // to end.
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    // Setting the descriptor flags to 0 clears close-on-exec, which pipe2 set, so only this
    // descriptor survives into Xvfb.
    if (keep >= 0) ::fcntl(keep, F_SETFD, 0);
    ::execvpe(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

void stop(pid_t& pid) {
    // A pid of 0 or less was never started or is already stopped. Resetting to −1 makes a second
    // stop, such as the destructor's after a failed constructor, do nothing.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

// The display number Xvfb wrote once it takes connections; none after 20 s.
std::optional<std::string> readDisplay(int fd) {
    std::string text;
    // Each round polls for 100 ms, and 200 rounds make the 20 s. The loop ends at the first line
    // feed.
    for (int waited = 0; waited < 200 && text.find('\n') == std::string::npos; ++waited) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        char buffer[16];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // Zero means end of file: no writer holds the pipe any more, so no number can still come.
        if (got <= 0) break;
        text.append(buffer, std::size_t(got));
    }
    if (text.find('\n') == std::string::npos) return std::nullopt;
    // For example, "5\n" becomes ":5".
    return ":" + text.substr(0, text.find('\n'));
}

QProcessEnvironment sessionOn(const std::string& display) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(display));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    // Dropping WAYLAND_DISPLAY leaves DISPLAY, with the xcb platform, as the only display the
    // process is pointed at.
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("LSAN_OPTIONS", QStringLiteral("suppressions=") + PEBBLENOOK_LSAN_SUPPRESSIONS);
    // No session bus of its own: without one, libdbus would fork dbus-launch for
    // the display from a thread, which a sanitised process may not survive.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pebblenook-test-bus");
    // The machine's own disks never reach the program under test (a new-drive prompt
    // would stand beside its windows).
    environment.insert(FolderVolumeSource::variable, "1");
    return environment;
}

} // namespace

XServer::XServer(Display choice) {
    if (QStandardPaths::findExecutable("Xvfb").isEmpty()) {
        absent_ = "Xvfb is not installed";
        return;
    }
    if (choice == Display::anyFree) {
        int pipe[2];
        // Close-on-exec keeps this pipe out of every other child; spawn reopens only the write
        // end, and only for Xvfb.
        if (::pipe2(pipe, O_CLOEXEC) != 0) {
            absent_ = "no pipe for Xvfb";
            return;
        }
        server_ = spawn("Xvfb", {"-displayfd", std::to_string(pipe[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                        "", pipe[1]);
        ::close(pipe[1]);
        const auto taken = readDisplay(pipe[0]);
        ::close(pipe[0]);
        if (!taken) {
            stop(server_);
            absent_ = "Xvfb took no display";
            return;
        }
        name_ = *taken;
        return;
    }
    const std::filesystem::path socket = "/tmp/.X11-unix/X81";
    // An existing lock file means another server already holds :81, so none is started over it.
    if (std::filesystem::exists("/tmp/.X81-lock")) {
        absent_ = "display :81 is taken by another X server";
        return;
    }
    server_ = spawn("Xvfb", {display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, "");
    const bool ready = QTest::qWaitFor([&] {
        int status = 0;
        // Xvfb exited early: it is marked gone and true ends the wait at once, and the check below
        // reports the failure.
        if (::waitpid(server_, &status, WNOHANG) == server_) {
            server_ = -1;
            return true;
        }
        // runTool's default environment targets :81, so xdpyinfo succeeds only once the server
        // answers there.
        return std::filesystem::exists(socket) && runTool("xdpyinfo", {}).has_value();
    }, 20000);
    if (!ready || server_ < 0) {
        stop(server_);
        absent_ = "Xvfb did not start on :81";
    }
}

// Clients are stopped before the server they run on.
XServer::~XServer() {
    stop(tray_);
    stop(windowManager_);
    stop(server_);
}

bool XServer::startWindowManager() {
    if (absent_ || QStandardPaths::findExecutable("openbox").isEmpty()) return false;
    windowManager_ = spawn("openbox", {"--sm-disable"}, name_);
    // Ready once it has claimed the screen's window-manager selection. On a loaded
    // machine openbox has now and then quit at once, unable to open the display: it is
    // started again.
    return QTest::qWaitFor([this] {
        // An openbox that quit is reaped and spawned again; false keeps waiting within the same 20
        // s.
        if (::waitpid(windowManager_, nullptr, WNOHANG) == windowManager_) {
            windowManager_ = spawn("openbox", {"--sm-disable"}, name_);
            return false;
        }
        const auto owner = runTool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}, session());
        // xprop prints "window id" only once the root window carries the property.
        return owner && owner->find("window id") != std::string::npos;
    }, 20000);
}

bool XServer::startTray() {
    if (absent_ || QStandardPaths::findExecutable("trayer").isEmpty()) return false;
    tray_ = spawn("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                             "--SetDockType", "true", "--expand", "true", "--transparent", "false", "--tint", "0x303030"},
                  name_);
    // Ready once its window shows.
    return QTest::qWaitFor([this] {
        const auto owner = runTool("xdotool", {"search", "--onlyvisible", "--class", "trayer"}, session());
        return owner && !owner->empty();
    }, 20000);
}

bool XServer::repeatHeldKeys() {
    if (absent_) return false;
    // The rate is set only if turning repeat on succeeded.
    return runTool("xset", {"r", "on"}, session()) && runTool("xset", {"r", "rate", "250", "30"}, session());
}

QProcessEnvironment XServer::session() const { return sessionOn(name_); }

// Unlike session, this always targets :81, whatever display an instance took.
QProcessEnvironment XServer::environment() { return sessionOn(display); }

std::optional<std::string> runTool(const QString& program, const QStringList& arguments,
                                   const QProcessEnvironment& environment) {
    QProcess tool;
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    // Any of a 20 s timeout, a crash or a nonzero exit code yields no output.
    if (!tool.waitForFinished(20000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        // A tool still running after the timeout is killed and waited for before the QProcess is
        // destroyed.
        if (tool.state() != QProcess::NotRunning) {
            tool.kill();
            tool.waitForFinished();
        }
        return std::nullopt;
    }
    // Only standard output is returned; standard error is not read.
    return tool.readAllStandardOutput().toStdString();
}

TestChild runTestChild(const QProcessEnvironment& environment, const QString& test, int limitMs) {
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same executable, limited to one test; merged channels put its standard error into
    // the output too.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + test});
    TestChild run;
    run.finished = child.waitForFinished(limitMs);
    if (!run.finished) {
        child.kill();
        child.waitForFinished();
    }
    run.output = QString::fromLocal8Bit(child.readAll()).toStdString();
    // Requiring gtest's "1 test" passed line means a filter matching nothing, or a skipped test,
    // fails here even though both exit with 0.
    run.passed = run.finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
                 run.output.find("[  PASSED  ] 1 test") != std::string::npos;
    return run;
}

} // namespace pebblenook::test
