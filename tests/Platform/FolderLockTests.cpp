#include "PebblenookCore/Platform/FolderLock.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <system_error>

#include <sys/wait.h>
#include <unistd.h>

namespace pebblenook::test {
namespace {

using platform::FolderLock;

TEST(FolderLock, OneHolderAtATimeWhoseProcessIdIsWrittenDown) {
    TempDirectory dir("pebblenook-lock");
    const auto file = dir.path() / "new folder" / "catalog.lock";
    auto first = FolderLock::tryTake(file);
    ASSERT_TRUE(first) << "the file and its folder are made";
    EXPECT_EQ(FolderLock::holder(file), long(::getpid()));
    // Another open of the file is another holder, even in the same process.
    EXPECT_FALSE(FolderLock::tryTake(file));
    first.reset();
    EXPECT_TRUE(FolderLock::tryTake(file)) << "free once let go";
    EXPECT_EQ(FolderLock::holder(dir.path() / "missing.lock"), std::nullopt);
    dir.write("garbage.lock", "not a number");
    EXPECT_EQ(FolderLock::holder(dir.path() / "garbage.lock"), std::nullopt);
}

TEST(FolderLock, ALockOfAKilledProcessIsFreeAgain) {
    TempDirectory dir("pebblenook-lock-crash");
    const auto file = dir.path() / "catalog.lock";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // A lock another thread held at the fork could stop the child before it answers:
        // it ends itself, and the read below sees the pipe close instead of waiting.
        ::alarm(60);
        const auto held = FolderLock::tryTake(file);
        if (held && ::write(ready[1], "1", 1) == 1) ::pause();
        ::_exit(1);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child took the lock";
    EXPECT_FALSE(FolderLock::tryTake(file));
    EXPECT_EQ(FolderLock::holder(file), long(child));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    EXPECT_TRUE(FolderLock::tryTake(file)) << "the kernel let go with the process";
}

TEST(FolderLock, AFolderThatCannotHoldTheFileIsAnError) {
    TempDirectory dir("pebblenook-lock-blocked");
    dir.write("blocker");
    EXPECT_THROW(FolderLock::tryTake(dir.path() / "blocker" / "catalog.lock"), std::filesystem::filesystem_error);
}

} // namespace
} // namespace pebblenook::test
