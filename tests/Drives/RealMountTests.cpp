// Tests on a real ext4 image, loop-mounted inside a private mount namespace so
// nothing is visible outside the test. They need root; CTest labels them
// "realmount". Each test runs its body in a copy of this program started under
// `unshare -m --propagation private`.
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Drives/Fingerprint.hpp"
#include "PebblenookCore/Drives/Indexer.hpp"
#include "PebblenookCore/Drives/VolumeInfo.hpp"
#include "PebblenookCore/Drives/VolumeMonitor.hpp"

#include "Support/RealMount.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <latch>
#include <mutex>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pebblenook {
namespace {

using test::inPrivateNamespace;
using test::LoopImage;
using test::run;
using test::skipInside;


// Collects the monitor's callbacks so a test can wait for one.
class Events {
public:
    void add(const std::string& what, const std::filesystem::path& url) {
        std::lock_guard lock(mutex_);
        seen_.push_back(what + " " + url.string());
        changed_.notify_all();
    }
    // Waits for the event; the limit only keeps a broken build from hanging.
    bool waitFor(const std::string& what, const std::filesystem::path& url) {
        std::unique_lock lock(mutex_);
        const auto wanted = what + " " + url.string();
        return changed_.wait_for(lock, std::chrono::seconds(60),
                                 [&] { return std::find(seen_.begin(), seen_.end(), wanted) != seen_.end(); });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> seen_;
};

TEST(RealMount, ALoopMountedImageReportsItsIdentityAndItsMountAndUnmountAreNoticed) {
    inPrivateNamespace([](const std::filesystem::path& work) {
        const std::string uuid = "2f1e3c4d-5a6b-4c7d-8e9f-0a1b2c3d4e5f";
        LoopImage image(work, uuid, "Field Disk");
        if (image.device().empty()) return skipInside(work, "no free loop device");

        Events events;
        VolumeMonitor monitor;
        monitor.onMount = [&](const std::filesystem::path& url) { events.add("mount", url); };
        monitor.onUnmount = [&](const std::filesystem::path& url) { events.add("unmount", url); };
        monitor.start();

        const auto point = work / "Field Disk";  // the kernel writes the blank as \040
        std::filesystem::create_directory(point);
        ASSERT_EQ(mount(image.device().c_str(), point.c_str(), "ext4", 0, nullptr), 0) << strerror(errno);
        ASSERT_TRUE(events.waitFor("mount", point));

        const auto volume = VolumeInfo::probe(point);
        ASSERT_TRUE(volume);
        EXPECT_EQ(volume->uuid, uuid);
        EXPECT_EQ(volume->name, "Field Disk");
        EXPECT_EQ(volume->filesystem, "ext4");
        EXPECT_GT(volume->totalBytes, 20 << 20);
        EXPECT_GT(volume->availableBytes, 0);
        EXPECT_FALSE(volume->isRoot);
        EXPECT_FALSE(volume->isInternal);  // an image file counts as external
        EXPECT_FALSE(volume->isNetwork);
        EXPECT_FALSE(volume->isInstallerImage);  // mounted read-write
        EXPECT_FALSE(volume->isTimeMachine);
        EXPECT_TRUE(volume->isExternal());
        EXPECT_TRUE(VolumeInfo::isDiskImage(point));
        EXPECT_TRUE(VolumeInfo::isVolumeRoot(point.string() + "/"));
        EXPECT_FALSE(VolumeInfo::isVolumeRoot(point / "lost+found"));
        const auto urls = VolumeInfo::mountedURLs();
        EXPECT_NE(std::find(urls.begin(), urls.end(), point), urls.end());
        EXPECT_EQ(Fingerprint::topLevel(point), std::vector<std::string>{"lost+found"});

        const auto folder = VolumeInfo::forFolder(point / "lost+found");
        ASSERT_TRUE(folder);
        EXPECT_FALSE(folder->uuid);
        EXPECT_EQ(folder->totalBytes, volume->totalBytes);
        EXPECT_EQ(VolumeInfo::forFolder(point)->uuid, uuid);

        ASSERT_EQ(umount2(point.c_str(), 0), 0) << strerror(errno);
        EXPECT_TRUE(events.waitFor("unmount", point));

        // Mounted read-only, the same image is an installer image.
        ASSERT_EQ(mount(image.device().c_str(), point.c_str(), "ext4", MS_RDONLY, nullptr), 0) << strerror(errno);
        const auto readOnly = VolumeInfo::probe(point);
        ASSERT_TRUE(readOnly);
        EXPECT_TRUE(readOnly->isInstallerImage);
        monitor.stop();
        umount2(point.c_str(), 0);
    });
}

TEST(RealMount, ALabelThatIsNotUTF8IsShownReadably) {
    inPrivateNamespace([](const std::filesystem::path& work) {
        LoopImage image(work, "0c5a8a7e-1111-4222-8333-944455556666", "Caf\xE9 \xFF");
        if (image.device().empty()) return skipInside(work, "no free loop device");
        const auto point = work / "mnt";
        std::filesystem::create_directory(point);
        ASSERT_EQ(mount(image.device().c_str(), point.c_str(), "ext4", MS_RDONLY, nullptr), 0) << strerror(errno);
        const auto volume = VolumeInfo::probe(point);
        umount2(point.c_str(), 0);
        ASSERT_TRUE(volume);
        EXPECT_EQ(volume->name, "Caf\xEF\xBF\xBD \xEF\xBF\xBD");
        EXPECT_EQ(volume->uuid, "0c5a8a7e-1111-4222-8333-944455556666");
    });
}

// A disk that appears is probed by the volume monitor and the drive manager at once.
TEST(RealMount, ProbesOfOneVolumeFromSeveralThreadsAtOnceEachReadItsIdentity) {
    inPrivateNamespace([](const std::filesystem::path& work) {
        const std::string uuid = "6d0c1f2e-3a4b-4c5d-9e6f-7a8b9c0d1e2f";
        LoopImage image(work, uuid, "Twin Probe");
        if (image.device().empty()) return skipInside(work, "no free loop device");
        const auto point = work / "mnt";
        std::filesystem::create_directory(point);
        ASSERT_EQ(mount(image.device().c_str(), point.c_str(), "ext4", MS_RDONLY, nullptr), 0) << strerror(errno);

        constexpr int probes = 4;
        std::latch start(probes);
        std::vector<std::optional<VolumeInfo>> seen(probes);
        std::vector<std::thread> threads;
        for (int i = 0; i < probes; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                seen[i] = VolumeInfo::probe(point);
            });
        }
        for (auto& thread : threads) thread.join();
        umount2(point.c_str(), 0);
        for (const auto& volume : seen) {
            ASSERT_TRUE(volume);
            EXPECT_EQ(volume->uuid, uuid);
            EXPECT_EQ(volume->name, "Twin Probe");
            EXPECT_EQ(volume->filesystem, "ext4");
        }
    });
}

// A walk of a stick's drive whose root is a folder of the stick bound to a mount point of its own,
// there or where the stick's own mount was: on the stick's device, yet not the stick. It keeps every
// row and writes none; a folder drive of that folder is read as ever.
TEST(RealMount, AWalkOfAStickThroughAFolderOfItBoundApartKeepsEveryRow) {
    inPrivateNamespace([](const std::filesystem::path& work) {
        LoopImage image(work, "1e2d3c4b-5a69-4788-97a6-b5c4d3e2f101", "HALF");
        if (image.device().empty()) return skipInside(work, "no free loop device");
        const auto point = work / "HALF";
        const auto bound = work / "sub";
        for (const auto& folder : {point, bound}) std::filesystem::create_directory(folder);
        ASSERT_EQ(mount(image.device().c_str(), point.c_str(), "ext4", 0, nullptr), 0) << strerror(errno);
        std::filesystem::create_directory(point / "sub");
        for (const char* name : {"a.txt", "b.txt", "sub/c.txt"}) std::ofstream(point / name) << "x";

        auto catalog = std::make_shared<Catalog>(CatalogPaths(work / "catalog"));
        const auto rows = [&](std::int64_t driveId) {
            return catalog->pool().read([&](Connection& db) {
                std::vector<std::string> out;
                db.forEach("SELECT id, path FROM files WHERE drive_id = ? ORDER BY id", {driveId}, [&](const Row& row) {
                    out.push_back(std::to_string(row.at<std::int64_t>(0)) + " " + row.at<std::string>(1));
                });
                return out;
            });
        };
        const auto stickVolume = VolumeInfo::probe(point);
        ASSERT_TRUE(stickVolume && stickVolume->device);
        const Drive stick = catalog->addDrive(*stickVolume, "Half", "green", std::nullopt);
        Indexer indexer(catalog);
        ASSERT_TRUE(indexer.fastLane(stick.id, point, {}, {}, stickVolume->device).finished);
        const auto read = rows(stick.id);
        ASSERT_EQ(read.size(), 4u);

        ASSERT_EQ(mount((point / "sub").c_str(), bound.c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
        ASSERT_EQ(umount2(point.c_str(), 0), 0) << strerror(errno);
        ASSERT_EQ(mount(bound.c_str(), point.c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
        for (const auto& root : {bound, point}) {
            SCOPED_TRACE(root.string());
            const auto report = indexer.fastLane(stick.id, root, {}, {}, stickVolume->device);
            EXPECT_FALSE(report.finished);
            EXPECT_EQ(report.removed, 0);
            EXPECT_EQ(rows(stick.id), read);
        }

        const auto folderVolume = VolumeInfo::forFolder(bound);
        ASSERT_TRUE(folderVolume);
        EXPECT_FALSE(folderVolume->uuid);
        EXPECT_FALSE(VolumeInfo::isVolumeRoot(bound));
        const Drive folder = catalog->addDrive(*folderVolume, "Sub", "purple", bound.string());
        EXPECT_TRUE(indexer.fastLane(folder.id, bound, {}, {}, folderVolume->device).finished);
        const auto folderRows = rows(folder.id);
        ASSERT_EQ(folderRows.size(), 1u);
        EXPECT_TRUE(folderRows[0].ends_with(" c.txt"));
        umount2(point.c_str(), 0);
        umount2(bound.c_str(), 0);
    });
}

} // namespace
} // namespace pebblenook
