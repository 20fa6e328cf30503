/*
 * Tests SingleInstance::claim, which, for one catalogue folder, makes this process the running
 * copy, hands over to a copy already running, or refuses with a message. The fixture points
 * XDG_RUNTIME_DIR at a private folder inside a temporary directory, so each test has its own
 * socket folder. launchAgain makes a second claim on another thread while qWaitFor keeps this
 * thread's events flowing, so the first instance can serve the handover. Other tests build a
 * socket left by a crash, a symlink planted under TMPDIR, a lock held without a listener, and a
 * catalogue path that cannot be made.
 */
#include "Pebblenook/PebblenookApp/SingleInstance.hpp"
#include "PebblenookCore/Platform/FolderLock.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/TempDirectory.hpp"

#include <QTest>
#include <gtest/gtest.h>

#include <cstdio>
#include <future>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pebblenook::test {
namespace {

using app::SingleInstance;
using Outcome = SingleInstance::Outcome;

class SingleInstanceTest : public ::testing::Test {
protected:
    TempDirectory dir{"pebblenook-instance"};
    // Members are built in declaration order: dir must exist before runtime is made in it, and
    // runtime before runtimeVariable points the environment at it.
    std::filesystem::path runtime = [this] {
        const auto folder = dir.path() / "runtime";
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), 0700);
        return folder;
    }();
    // Set for the whole test, so every socketPath and claim in it sees this folder unless a test
    // overrides it.
    ScopedEnvironment runtimeVariable{"XDG_RUNTIME_DIR", runtime.c_str()};
    std::filesystem::path root = dir.path() / "catalogue";

    // A later launch, on a thread of its own while this one serves the running copy.
    SingleInstance::Claim launchAgain() {
        // std::launch::async forces a real thread; run here, claim would block the very loop the
        // running copy needs in order to answer.
        auto later = std::async(std::launch::async, [this] { return SingleInstance::claim(root); });
        // qWaitFor processes events for up to 30 seconds while polling the future. A plain get()
        // would freeze this thread and the instance it serves.
        EXPECT_TRUE(QTest::qWaitFor([&] { return later.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                    30'000));
        return later.get();
    }
};

TEST_F(SingleInstanceTest, ALaterLaunchHandsOverToTheRunningCopy) {
    auto first = SingleInstance::claim(root);
    ASSERT_EQ(first.outcome, Outcome::first) << first.message.toStdString();
    ASSERT_TRUE(first.instance->listening());
    int reopened = 0;
    QObject::connect(first.instance.get(), &SingleInstance::reopenRequested, [&] { ++reopened; });

    const auto second = launchAgain();
    EXPECT_EQ(second.outcome, Outcome::handedOver);
    EXPECT_EQ(second.instance, nullptr);
    EXPECT_EQ(reopened, 1);
    // The lock file still names this process as its holder after the handover.
    EXPECT_EQ(platform::FolderLock::holder(root / SingleInstance::lockFileName), long(::getpid()));

    // Only its user reaches the socket.
    const auto socket = SingleInstance::socketPath(root);
    EXPECT_EQ(socket.parent_path(), runtime / "pebblenook");
    struct stat folder {};
    ASSERT_EQ(::stat(socket.parent_path().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // Socket paths depend on the catalogue folder, so two catalogues never share one.
    EXPECT_NE(SingleInstance::socketPath(dir.path() / "other"), socket) << "one socket per catalogue";

    // Quitting lets the next launch be the running copy.
    first.instance.reset();
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_EQ(SingleInstance::claim(root).outcome, Outcome::first);
}

TEST_F(SingleInstanceTest, TheSocketOfACrashedRunIsTakenOver) {
    // A socket file with no one listening, as a killed process leaves it.
    const auto socket = SingleInstance::socketPath(root);
    std::filesystem::create_directories(socket.parent_path());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf cuts the path to sun_path's size instead of writing past it.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket.c_str());
    // bind alone creates the socket file. Closing without listen leaves a file that no one
    // answers.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::exists(socket));

    auto first = SingleInstance::claim(root);
    ASSERT_EQ(first.outcome, Outcome::first);
    EXPECT_TRUE(first.instance->listening());
    EXPECT_EQ(launchAgain().outcome, Outcome::handedOver);
}

// Without $XDG_RUNTIME_DIR no name in the shared temporary folder is safe to count
// on: anyone can make it first. Here the old fixed name leads elsewhere.
TEST_F(SingleInstanceTest, WithoutARuntimeFolderTheSocketIsInAFolderNoOneElseCouldHaveMade) {
    const auto temporary = dir.path() / "tmp";
    const auto elsewhere = dir.path() / "someone-elses";
    std::filesystem::create_directories(temporary);
    std::filesystem::create_directories(elsewhere);
    // The planted link sits at the fixed per-user name under the temporary folder and points at
    // another folder; the socket folder must not go through it.
    std::filesystem::create_directory_symlink(elsewhere, temporary / ("pebblenook-" + std::to_string(::geteuid())));
    const ScopedEnvironment noRuntime{"XDG_RUNTIME_DIR", nullptr};
    const ScopedEnvironment tmp{"TMPDIR", temporary.c_str()};

    auto first = SingleInstance::claim(root);
    ASSERT_EQ(first.outcome, Outcome::first) << first.message.toStdString();
    ASSERT_TRUE(first.instance->listening());
    const auto socket = SingleInstance::socketPath(root);
    EXPECT_EQ(socket.parent_path().parent_path(), temporary);
    struct stat folder {};
    // lstat, not stat, so a symlink shows as itself and fails S_ISDIR.
    ASSERT_EQ(::lstat(socket.parent_path().c_str(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // Nothing was written through the planted link.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));

    EXPECT_EQ(launchAgain().outcome, Outcome::handedOver);

    // Quitting takes the folder and its record away.
    first.instance.reset();
    EXPECT_FALSE(std::filesystem::exists(socket.parent_path()));
    EXPECT_FALSE(std::filesystem::exists(root / SingleInstance::socketRecordName));
    // In this mode socketPath reads the record in the catalogue; with it gone, it returns an empty
    // path.
    EXPECT_TRUE(SingleInstance::socketPath(root).empty());
}

TEST_F(SingleInstanceTest, AHeldCatalogueThatDoesNotAnswerIsRefusedWithTheReason) {
    // Held by a copy that never listens (another session's, or one that hangs).
    auto held = platform::FolderLock::tryTake(root / SingleInstance::lockFileName);
    ASSERT_TRUE(held);
    // true asks claim to try a handover. It waits 300 ms for an answer and then refuses, naming
    // the catalogue path and the lock holder's process, here this one.
    const auto refused = SingleInstance::claim(root, true, std::chrono::milliseconds(300));
    EXPECT_EQ(refused.outcome, Outcome::refused);
    EXPECT_EQ(refused.instance, nullptr);
    const QString where = QString::fromStdString(root.string());
    EXPECT_EQ(refused.message, QStringLiteral("Pebblenook is already running with the catalogue at %1 (process %2), but it "
                                              "does not answer. Quit it, then open Pebblenook again.")
                                   .arg(where)
                                   .arg(::getpid()));
    // The screenshot tool does not hand over; it only says the catalogue is taken.
    const auto screenshots = SingleInstance::claim(root, false);
    EXPECT_EQ(screenshots.outcome, Outcome::refused);
    EXPECT_TRUE(screenshots.message.endsWith(QStringLiteral("(process %1). Quit it first.").arg(::getpid())))
        << screenshots.message.toStdString();
}

TEST_F(SingleInstanceTest, ACatalogueFolderThatCannotBeMadeSaysSo) {
    // A plain file named blocker sits where a folder is needed, so no catalogue folder can be made
    // below it.
    dir.write("blocker");
    const auto refused = SingleInstance::claim(dir.path() / "blocker" / "root");
    EXPECT_EQ(refused.outcome, Outcome::refused);
    EXPECT_TRUE(refused.message.startsWith(QStringLiteral("Pebblenook can't open its catalogue at "))) << refused.message.toStdString();
}

} // namespace
} // namespace pebblenook::test
