/*
 * Tests ChildProcess::run and its Result by running /bin/sh scripts and /usr/bin/yes. It checks
 * that output, error and exit status come back separately and that arguments reach the program
 * untouched. It covers a signal death, programs that cannot start, a mebibyte on each stream, the
 * output cap and timeouts, and checks that a timed-out child and what it started are killed and
 * reaped. The helpers build an sh -c command line, read pids that scripts wrote into files, and
 * look in /proc for a dead process.
 */
#include "PebblenookCore/Platform/ChildProcess.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include <sys/types.h>

using pebblenook::platform::ChildProcess;
using pebblenook::test::TempDirectory;
using namespace std::chrono_literals;

namespace {

std::optional<ChildProcess::Result> shell(const std::string& script, std::vector<std::string> extra = {},
                                          std::chrono::milliseconds timeout = 10s) {
    // With sh -c, the word after the script becomes $0, so "sh" fills $0 and the extra arguments
    // become $1, $2 and so on; with extra {"a", "b"} the script sees "$@" as a and b.
    std::vector<std::string> arguments{"-c", script, "sh"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return ChildProcess::run("/bin/sh", arguments, timeout);
}

pid_t readPid(const std::filesystem::path& file) {
    std::ifstream in(file);
    // The pid stays 0 if the file is missing or empty, which the callers' ASSERT_GT(..., 0)
    // catches.
    pid_t pid = 0;
    in >> pid;
    return pid;
}

// Dead and reaped, or at least dead (a zombie waiting for its new parent).
bool isDead(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    // No stat file means there is no such process, so it counts as dead.
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    // The process name sits in parentheses and may itself hold ')' or spaces, so the last ')' is
    // searched.
    const auto close = line.rfind(')');
    // The state letter is two characters past the ')'. For "123 (sh) Z 1", close is 7 and line[9]
    // is 'Z'.
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(ChildProcess, KeepsOutputErrorAndExitStatusApart) {
    const auto result = shell("printf out; printf err >&2; exit 3");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitStatus, 3);
    EXPECT_EQ(result->standardOutput, "out");
    EXPECT_EQ(result->standardError, "err");
}

TEST(ChildProcess, PassesArgumentsAsTheyAreWithoutAShell) {
    TempDirectory dir;
    const auto touch = "$(touch " + (dir / "x").string() + ")";
    // printf '%s|' repeats its format for each argument, so the empty last one shows as "||". If
    // any argument were parsed by a shell, the $(touch) would create x, the * would glob and ";
    // echo no" would run.
    const auto result = shell(R"(printf '%s|' "$@")", {"a b", touch, "*", "; echo no", ""});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->standardOutput, "a b|" + touch + "|*|; echo no||");
    EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

TEST(ChildProcess, ReportsASignalDeathAsOneHundredTwentyEightPlusTheSignal) {
    // $$ is the shell itself, so it kills itself with signal 9; the expected status is 128 + 9 =
    // 137.
    const auto result = shell("kill -9 $$");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitStatus, 128 + SIGKILL);
}

TEST(ChildProcess, GivesNothingForAProgramThatCannotStart) {
    TempDirectory dir;
    // run gives an empty optional both for a path that does not exist and for a script that has a
    // shebang line but no execute permission.
    EXPECT_FALSE(ChildProcess::run(dir / "missing", {}, 10s));
    const auto notExecutable = dir.write("plain.txt", "#!/bin/sh\necho hi\n");
    EXPECT_FALSE(ChildProcess::run(notExecutable, {}, 10s));
}

TEST(ChildProcess, DrainsAMebibyteOnEachStream) {
    // A mebibyte goes to error first and then to output, so the child only finishes if both pipes
    // are read while it runs. The closing "done\n" adds 5 bytes to error.
    const auto result = shell("head -c 1048576 /dev/zero >&2; head -c 1048576 /dev/zero; echo done >&2");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exitStatus, 0);
    EXPECT_EQ(result->standardOutput.size(), 1048576u);
    EXPECT_EQ(result->standardError.size(), 1048576u + 5);
}

TEST(ChildProcess, KillsAChildWhoseOutputPassesTheCapAndKeepsItsStart) {
    // Without the cap this would write forever.
    const auto endless = ChildProcess::run("/usr/bin/yes", {"word"}, 10s, 4096);
    ASSERT_TRUE(endless);
    EXPECT_TRUE(endless->outputCut);
    // Output is cut at exactly the 4096-byte cap, and the bytes kept are the first ones.
    EXPECT_EQ(endless->standardOutput.size(), 4096u);
    EXPECT_EQ(endless->standardOutput.substr(0, 10), "word\nword\n");

    // "fits\n" is exactly 5 bytes, equal to the cap, so output that reaches the cap without
    // passing it is not cut.
    const auto small = ChildProcess::run("/bin/echo", {"fits"}, 10s, 5);
    ASSERT_TRUE(small);
    EXPECT_FALSE(small->outputCut);
    EXPECT_EQ(small->exitStatus, 0);
    EXPECT_EQ(small->standardOutput, "fits\n");
}

TEST(ChildProcess, KillsAChildThatOutlivesItsTimeOutWithWhatItStarted) {
    TempDirectory dir;
    const auto started = std::chrono::steady_clock::now();
    // The script records its own pid and that of a background sleep, prints partial output, then
    // waits. The 1 s timeout fires long before the 30 s sleep ends.
    const auto result = shell(R"(sleep 30 & echo $! > "$1/grandchild"; echo $$ > "$1/child"; echo partial; wait)",
                              {dir.path().string()}, 1s);
    // A timeout gives no result at all, even though "partial" was already written.
    EXPECT_FALSE(result);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

    const pid_t child = readPid(dir / "child");
    ASSERT_GT(child, 0);
    // Signal 0 only checks that the pid exists. ESRCH shows the child was reaped, since a zombie
    // would still answer.
    EXPECT_EQ(::kill(child, 0), -1);  // reaped, not left a zombie
    EXPECT_EQ(errno, ESRCH);

    const pid_t grandchild = readPid(dir / "grandchild");
    ASSERT_GT(grandchild, 0);
    // The grandchild may die a little after run returns, so this polls up to 500 × 10 ms = 5 s.
    // isDead accepts a zombie here because this process is not its parent.
    for (int i = 0; i < 500 && !isDead(grandchild); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(isDead(grandchild));
}

TEST(ChildProcess, TimesOutAChildThatClosedItsOutputButKeepsRunning) {
    const auto started = std::chrono::steady_clock::now();
    // The shell closes its stdout and stderr, so both pipes end while it keeps running; the
    // timeout must still apply.
    EXPECT_FALSE(shell("exec >&- 2>&-; sleep 30", {}, 1s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

} // namespace
