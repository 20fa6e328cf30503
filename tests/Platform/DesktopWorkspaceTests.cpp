#include "PebblenookCore/Platform/ChildProcess.hpp"
#include "PebblenookCore/Platform/DesktopWorkspace.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <algorithm>
#include <functional>
#include <mutex>
#include <thread>

#include <unistd.h>

using pebblenook::platform::ChildProcess;
using pebblenook::platform::DesktopWorkspace;
using pebblenook::test::ScopedEnvironment;
using pebblenook::test::TempDirectory;
using namespace std::chrono_literals;

namespace {

// The limit only keeps a broken build from hanging.
bool eventually(const std::function<bool()>& condition) {
    // 6000 tries of 10 ms give up after about 60 s.
    for (int i = 0; i < 6000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One last check, so a condition met during the final sleep still counts.
    return condition();
}

std::string firstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Signal 0 sends nothing, and ESRCH means no process at all. A zombie would still answer, so this
// means reaped.
bool isGone(pid_t pid) { return ::kill(pid, 0) == -1 && errno == ESRCH; }

bool isRunning(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    // Unlike the zombie check in the ChildProcess tests, a zombie counts as not running here. The
    // state letter is two characters after the last ')'.
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// A launcher like xdg-open in a bare session: it starts a viewer and stays in the
// foreground until the test lets it go. It notes its pid, its session, the viewer's
// pid and its arguments in the folder it is given.
class FakeLauncher {
public:
    TempDirectory dir{"pebblenook-launcher"};

    std::filesystem::path write(const std::string& name) const {
        // The pid goes to launcher.tmp and is then renamed, so started() never sees a half-written
        // file. Field 6 of /proc/$$/stat is the session id.
        const auto script = dir.write(
            "bin/" + name,
            "#!/bin/sh\n"
            "d='" + dir.path().string() + "'\n"
            "sleep 300 & echo $! > \"$d/viewer\"\n"
            "printf '%s\\n' \"$@\" > \"$d/arguments\"\n"
            "cut -d' ' -f6 /proc/$$/stat > \"$d/session\"\n"
            "echo $$ > \"$d/launcher.tmp\" && mv \"$d/launcher.tmp\" \"$d/launcher\"\n"
            "while [ ! -e \"$d/release\" ]; do sleep 0.05; done\n");
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        return script;
    }
    pid_t launcher() const { return pid("launcher"); }
    pid_t viewer() const { return pid("viewer"); }
    bool started() const { return std::filesystem::exists(dir / "launcher"); }
    std::string session() const { return firstLine(dir / "session"); }
    std::string firstArgument() const { return firstLine(dir / "arguments"); }
    void release() const { dir.write("release"); }

    ~FakeLauncher() {
        // Releasing lets the launcher end, and the viewer's 300 s sleep is killed so it does not
        // outlive the test.
        release();
        // The p > 0 check matters: kill(0, ...) would signal this whole process group.
        if (const pid_t p = viewer(); p > 0) ::kill(p, SIGKILL);
    }

private:
    pid_t pid(const std::string& file) const {
        std::ifstream in(dir / file);
        // value stays 0 when the file does not exist yet.
        pid_t value = 0;
        in >> value;
        return value;
    }
};

TEST(ChildProcess, ALaunchedProgramGetsItsOwnSessionNoInheritedDescriptorsAndIsReapedAlone) {
    FakeLauncher fake;
    const auto program = fake.write("launcher");
    int leaked[2];
    ASSERT_EQ(::pipe(leaked), 0);  // without close-on-exec, as a careless library would open it

    // Launched while both pipe ends are open in this process, so they are inherited unless launch
    // closes them.
    ASSERT_TRUE(ChildProcess::launch(program, {"one"}));
    ::close(leaked[0]);
    ::close(leaked[1]);
    ASSERT_TRUE(eventually([&] { return fake.started(); }));
    const pid_t launcher = fake.launcher();
    // A session leader's session id equals its own pid, so the launcher was put in a new session.
    EXPECT_EQ(fake.session(), std::to_string(launcher));
    // Standard streams on /dev/null; beyond them only the shell's own script.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(launcher) + "/fd")) {
        const auto fd = std::stoi(entry.path().filename().string());
        const auto target = std::filesystem::read_symlink(entry.path());
        // Descriptors 0 to 2 must be /dev/null, and any higher one must be the script sh is
        // reading; the leaked pipe ends would show up here otherwise.
        if (fd <= 2) EXPECT_EQ(target, "/dev/null") << fd;
        else EXPECT_EQ(target, program) << fd;
    }

    fake.release();
    // The launcher must be reaped, not left a zombie, without the test waiting on it.
    EXPECT_TRUE(eventually([&] { return isGone(launcher); })) << "the launcher was not reaped";
    // The viewer keeps running after its launcher is gone.
    EXPECT_TRUE(isRunning(fake.viewer())) << "what the launcher started must live on";
    // A program that does not exist makes launch give false.
    EXPECT_FALSE(ChildProcess::launch(fake.dir / "missing", {}));
}

TEST(DesktopWorkspace, OpeningAFileNeitherWaitsForNorOutlivesItsViewer) {
    FakeLauncher fake;
    fake.write("xdg-open");
    // The fake xdg-open comes first on PATH.
    ScopedEnvironment path("PATH", ((fake.dir / "bin").string() + ":/usr/bin:/bin").c_str());
    {
        DesktopWorkspace workspace;
        // The file name starts with "-"; it must reach the launcher unchanged as its first
        // argument.
        workspace.open("/media/Photos/-x.jpg");
        ASSERT_TRUE(eventually([&] { return fake.started(); }));
    }
    // The workspace is gone while the launcher still waits for its viewer.
    EXPECT_TRUE(isRunning(fake.launcher()));
    EXPECT_TRUE(isRunning(fake.viewer()));
    EXPECT_EQ(fake.firstArgument(), "/media/Photos/-x.jpg");
    fake.release();
    // Once released, the launcher is reaped, even though the workspace no longer exists.
    EXPECT_TRUE(eventually([&] { return isGone(fake.launcher()); }));
}

// Stand-ins for the desktop's dbus-send and xdg-open, which a test run has no
// session for: the file manager answers only for paths with "managed" in them,
// and xdg-open opens only paths with "good" in them. Both note their last argument.
TEST(DesktopWorkspace, WithoutAFileManagerTheFolderOpensAndWhatNothingOpensIsTold) {
    TempDirectory dir("pebblenook-desktop");
    const auto log = dir.path() / "log";
    const auto script = [&](const std::string& name, const std::string& answers) {
        const auto file = dir.write("bin/" + name, "#!/bin/sh\n"
                                                   "for last; do :; done\n"
                                                   "echo \"" + name + " $last\" >> '" + log.string() + "'\n"
                                                   "case \"$*\" in *" + answers + "*) exit 0;; esac\n"
                                                   "exit 3\n");
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    };
    script("dbus-send", "managed");
    script("xdg-open", "good");
    ScopedEnvironment path("PATH", (dir.path() / "bin").c_str());

    std::mutex lock;
    std::vector<std::string> failures;
    DesktopWorkspace workspace;
    // The handler may be called from other threads, so failures is guarded by lock.
    workspace.setFailureHandler([&](const DesktopWorkspace::Failure& failure) {
        std::lock_guard held(lock);
        failures.push_back((failure.reveal ? "reveal " : "open ") + failure.file.string());
    });
    // Every reveal first tries dbus-send; a refused one falls back to xdg-open on the folder.
    // managed stops at dbus-send, good opens /d/good, bad fails both and is reported.
    workspace.reveal("/d/managed/a.jpg");
    workspace.reveal("/d/good/b.jpg");
    workspace.reveal("/d/bad/c.jpg");
    // Open goes straight to xdg-open, so d.txt opens and e.xyz is reported.
    workspace.open("/d/good/d.txt");
    workspace.open("/d/bad/e.xyz");
    const auto lines = [&] {
        std::ifstream in(log);
        std::vector<std::string> all;
        for (std::string line; std::getline(in, line);) all.push_back(line);
        std::sort(all.begin(), all.end());
        return all;
    };
    // The work runs off this thread, so this waits for the two failures and 3 + 4 = 7 log lines.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard held(lock);
        return failures.size() == 2 && lines().size() == 7;
    }));
    // Threads may finish in any order, so both lists are sorted before comparing.
    std::sort(failures.begin(), failures.end());
    EXPECT_EQ(failures, (std::vector<std::string>{"open /d/bad/e.xyz", "reveal /d/bad/c.jpg"}));
    EXPECT_EQ(lines(), (std::vector<std::string>{"dbus-send string:", "dbus-send string:", "dbus-send string:",
                                                  "xdg-open /d/bad", "xdg-open /d/bad/e.xyz", "xdg-open /d/good",
                                                  "xdg-open /d/good/d.txt"}));

    // Nothing to start at all: told at once.
    std::filesystem::remove(dir.path() / "bin" / "xdg-open");
    // With no xdg-open to start, the failure is reported before open returns, so there is no
    // waiting.
    workspace.open("/d/good/f.txt");
    std::lock_guard held(lock);
    EXPECT_EQ(failures.back(), "open /d/good/f.txt");
}

} // namespace
