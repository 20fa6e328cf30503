#include "PebblenookCore/Work/MetaWorker.hpp"
#include "PebblenookCore/Work/Scheduler.hpp"
#include "PebblenookCore/Work/TextWorker.hpp"

#include "Support/FakeClock.hpp"
#include "Support/FakeSysfs.hpp"
#include "Support/SpecialFiles.hpp"
#include "Work/FakeWork.hpp"
#include "Work/WorkerFixture.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A read the kernel does not return from, as on a share whose server went away: a
// stand-in media reader opens a named pipe no one writes to for one file (our own
// readers refuse pipes), and reads the others at once.
class StuckRead : public WorkerFixture {
protected:
    BatchPatience patience{0.3};
    FakeSysfs sysfs;  // on mains power, never too hot
    TempDirectory elsewhere{"pebblenook-stuck"};
    fs::path hang = elsewhere / "hang";

    void SetUp() override {
        WorkerFixture::SetUp();
        makePipe(hang);
    }
    void TearDown() override {
        release();
        EXPECT_TRUE(Scheduler::waitForBatches(60s)) << "the stuck batch did not end once its read returned";
    }
    // Opens the pipe's other end, so the stuck open returns.
    void release() {
        const int fd = ::open(hang.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    MetaWorker::Reader reader() const {
        return [hang = hang](const fs::path& file, FileKind) -> std::optional<MediaInfo> {
            if (file.filename() == "stuck.mp4") {
                const int fd = ::open(hang.c_str(), O_RDONLY | O_CLOEXEC);  // waits for a writer
                if (fd >= 0) ::close(fd);
            }
            MediaInfo facts;
            facts.make = "Maker";
            return facts;
        };
    }
    // Waits up to a minute for `sql` to count `expected`.
    bool reaches(const std::string& sql, std::int64_t expected) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (count(sql) != expected) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
};

TEST_F(StuckRead, HoldsUpOnlyItsOwnFileAndQuittingStillEnds) {
    const auto stuck = addFile(drive, "stuck.mp4");
    disk.write("stuck.mp4", "x");
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"}) {
        addFile(drive, name);
        disk.write(name, "x");
    }
    execute("UPDATE files SET pass_thumb = 2, pass_text = 2");
    addFile(drive, "notes.txt");
    disk.write("notes.txt", "words to read");

    auto meta = std::make_shared<MetaWorker>(catalog, reader());
    meta->concurrency = 1;  // the stuck file holds the batch's only reader
    auto scheduler = std::make_unique<Scheduler>(catalog, Scheduler::Workers{meta, std::make_shared<TextWorker>(catalog)},
                                                 Clock::system(), platform::PowerState(sysfs.root()));
    scheduler->start();
    EXPECT_TRUE(reaches("SELECT COUNT(*) FROM files WHERE pass_text = 0", 0)) << "another pass waited";
    EXPECT_TRUE(reaches("SELECT COUNT(*) FROM files WHERE pass_meta <> 0", 4)) << "other files of the pass waited";
    EXPECT_EQ(count("SELECT pass_meta FROM files WHERE id = " + std::to_string(stuck)), 0);

    // Quitting ends though the read never returns.
    auto quit = std::async(std::launch::async, [&] { scheduler.reset(); });
    if (quit.wait_for(60s) != std::future_status::ready) {
        ADD_FAILURE() << "quitting waited on the stuck read";
        release();
        quit.wait();
    }
}

// The loop's clock never moves, so it never ends an idle rest by itself: the files a left
// batch had not begun are read without one, though no other pass has work.
TEST_F(StuckRead, TheFilesALeftBatchHadNotBegunAreReadWithoutARest) {
    addFile(drive, "stuck.mp4");
    disk.write("stuck.mp4", "x");
    for (const char* name : {"a.mp4", "b.mp4"}) {
        addFile(drive, name);
        disk.write(name, "x");
    }
    execute("UPDATE files SET pass_thumb = 2, pass_text = 2");
    auto meta = std::make_shared<MetaWorker>(catalog, reader());
    meta->concurrency = 1;
    const auto loopClock = std::make_shared<FakeClock>();
    auto scheduler = std::make_unique<Scheduler>(catalog, Scheduler::Workers{meta}, loopClock,
                                                 platform::PowerState(sysfs.root()));
    scheduler->start();
    EXPECT_TRUE(reaches("SELECT COUNT(*) FROM files WHERE pass_meta <> 0", 2)) << "the loop rested first";
    scheduler.reset();
}

// A second batch of the pass is left too, reading a slow file, so the pass rests until one
// returns. When the slow read ends, the files that batch had not begun are read at once:
// the loop's clock never moves here, so only that return can end the loop's idle rest.
TEST_F(StuckRead, ALeftBatchThatReturnsWakesTheLoopForTheFilesItHadNotBegun) {
    addFile(drive, "stuck.mp4");
    disk.write("stuck.mp4", "x");
    for (const char* name : {"slow.mp4", "a.mp4", "b.mp4"}) {
        addFile(drive, name);
        disk.write(name, "x");
    }
    execute("UPDATE files SET pass_thumb = 2, pass_text = 2");
    addFile(drive, "notes.txt");
    disk.write("notes.txt", "words to read");

    std::promise<void> letSlowThrough;
    const auto slowBegun = std::make_shared<std::atomic<bool>>(false);  // outlives a batch left reading
    auto meta = std::make_shared<MetaWorker>(
        catalog, [stuckRead = reader(), slowGate = letSlowThrough.get_future().share(),
                  slowBegun](const fs::path& file, FileKind kind) -> std::optional<MediaInfo> {
            if (file.filename() == "slow.mp4") {
                *slowBegun = true;
                slowGate.wait();
            }
            return stuckRead(file, kind);
        });
    meta->concurrency = 1;
    const auto loopClock = std::make_shared<FakeClock>();
    loopClock->patience = 60s;
    auto scheduler = std::make_unique<Scheduler>(catalog, Scheduler::Workers{meta, std::make_shared<TextWorker>(catalog)},
                                                 loopClock, platform::PowerState(sysfs.root()));
    scheduler->start();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!*slowBegun && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(*slowBegun);
    loopClock->waitForSleepers(1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM files WHERE pass_meta <> 0"), 0) << "the pass did not rest";

    letSlowThrough.set_value();
    EXPECT_TRUE(reaches("SELECT COUNT(*) FROM files WHERE pass_meta <> 0", 3)) << "the loop slept on";
    scheduler.reset();
}

// The stuck file is deleted and a new one catalogued: the new file is read at once, not
// held up as the stuck file's id, and the stuck read's late result lands on no row.
TEST_F(StuckRead, ANewFileIsNotHeldByTheStuckReadOfADeletedOneNorGetsItsResult) {
    const auto stuck = addFile(drive, "stuck.mp4");
    disk.write("stuck.mp4", "x");
    execute("UPDATE files SET pass_thumb = 2, pass_text = 2");
    std::atomic<bool> entered{false};
    auto meta = std::make_shared<MetaWorker>(
        catalog, [hang = hang, &entered](const fs::path& file, FileKind) -> std::optional<MediaInfo> {
            if (file.filename() == "stuck.mp4") {
                entered = true;
                const int fd = ::open(hang.c_str(), O_RDONLY | O_CLOEXEC);  // waits for a writer
                if (fd >= 0) ::close(fd);
            }
            MediaInfo facts;
            facts.make = file.filename().string();
            return facts;
        });
    meta->concurrency = 1;
    auto scheduler = std::make_unique<Scheduler>(catalog, Scheduler::Workers{meta}, Clock::system(),
                                                 platform::PowerState(sysfs.root()));
    scheduler->start();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!entered && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(entered);

    fs::remove(onDisk("stuck.mp4"));
    execute("DELETE FROM files WHERE id = ?", {stuck});
    const auto fresh = addFile(drive, "fresh.mp4");
    disk.write("fresh.mp4", "y");
    execute("UPDATE files SET pass_thumb = 2, pass_text = 2");
    scheduler->poke();
    EXPECT_NE(fresh, stuck) << "the id was given again";
    EXPECT_TRUE(reaches("SELECT COUNT(*) FROM files WHERE pass_meta = 1", 1)) << "the new file waited on the stuck read";

    release();
    EXPECT_TRUE(Scheduler::waitForBatches(60s));
    scheduler.reset();
    EXPECT_EQ(catalog->mediaInfo(fresh).value_or(MediaInfo{}).make, std::optional<std::string>("fresh.mp4"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM media_info"), 1);
}

} // namespace
} // namespace pebblenook::test
