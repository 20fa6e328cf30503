// Tests on a real ext4 image, loop-mounted inside a private mount namespace so
// nothing is visible outside the test. They need root; CTest labels them
// "realmount". Each test runs its body in a copy of this program started under
// `unshare -m --propagation private`.
#include "PebblenookCore/Drives/Fingerprint.hpp"
#include "PebblenookCore/Drives/VolumeInfo.hpp"
#include "PebblenookCore/Drives/VolumeMonitor.hpp"

#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pebblenook {
namespace {

constexpr const char* workVariable = "PEBBLENOOK_REALMOUNT_WORK";
constexpr const char* skipFile = "skipped";

struct Output {
    int status = -1;
    std::string text;
};

// Runs a program with an argument list (no shell) and collects its standard output.
Output run(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        for (const auto& assignment : environment) putenv(const_cast<char*>(assignment.c_str()));
        std::vector<char*> argv;
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipeFds[1]);
    Output out;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.text.append(buffer, std::size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    while (!out.text.empty() && out.text.back() == '\n') out.text.pop_back();
    return out;
}

bool available(const std::string& program) { return run({"sh", "-c", "command -v \"$0\"", program}).status == 0; }

void skipInside(const std::filesystem::path& work, const std::string& why) { std::ofstream(work / skipFile) << why; }

// Runs `body` with a work folder inside a private mount namespace, or skips.
void inPrivateNamespace(const std::function<void(const std::filesystem::path&)>& body) {
    if (const char* work = std::getenv(workVariable)) {
        body(work);
        return;
    }
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make loop devices and mounts (CI runs as root)";
    for (const auto* program : {"unshare", "losetup", "mkfs.ext4"}) {
        if (!available(program)) GTEST_SKIP() << program << " is not installed";
    }
    if (access("/dev/loop-control", R_OK | W_OK) != 0) GTEST_SKIP() << "no loop devices here (/dev/loop-control)";

    test::TempDirectory work("pebblenook-realmount");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto result = run({"unshare", "-m", "--propagation", "private", self, filter},
                            {std::string(workVariable) + "=" + work.path().string()});
    // Loop devices outlive the namespace; detach whatever still holds the image.
    const auto image = (work / "disk.img").string();
    const auto leftovers = run({"losetup", "-j", image, "-O", "NAME", "-n"});
    std::istringstream lines(leftovers.text);
    for (std::string loop; std::getline(lines, loop);) {
        if (!loop.empty()) run({"losetup", "-d", loop});
    }
    std::cout << result.text << "\n";
    if (std::filesystem::exists(work / skipFile)) {
        std::ifstream in(work / skipFile);
        std::string why;
        std::getline(in, why);
        GTEST_SKIP() << why;
    }
    EXPECT_EQ(result.status, 0) << "the test failed inside its mount namespace (see above)";
}

// A loop-attached ext4 image; detached when it goes away.
class LoopImage {
public:
    LoopImage(const std::filesystem::path& work, const std::string& uuid, const std::string& label) {
        image_ = work / "disk.img";
        { std::ofstream(image_).close(); }
        std::filesystem::resize_file(image_, 32 << 20);
        const auto made = run({"mkfs.ext4", "-q", "-F", "-U", uuid, "-L", label, image_.string()});
        if (made.status != 0) throw std::runtime_error("mkfs.ext4 failed");
        const auto attached = run({"losetup", "-f", "--show", image_.string()});
        if (attached.status == 0) device_ = attached.text;
    }
    ~LoopImage() {
        if (!device_.empty()) run({"losetup", "-d", device_});
    }
    const std::string& device() const { return device_; }

private:
    std::filesystem::path image_;
    std::string device_;
};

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

} // namespace
} // namespace pebblenook
