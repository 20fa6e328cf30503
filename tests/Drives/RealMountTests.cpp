// Tests on a real ext4 image, loop-mounted inside a private mount namespace so
// nothing is visible outside the test. They need root; CTest labels them
// "realmount". Each test runs its body in a copy of this program started under
// `unshare -m --propagation private`.
#include "PebblenookCore/Drives/Fingerprint.hpp"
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

} // namespace
} // namespace pebblenook
