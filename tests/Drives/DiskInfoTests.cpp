/*
 * Checks how disk facts are found for a path: which mount holds it, which whole disk lies behind
 * that mount, and the disk's model, bus, solid-state flag and S.M.A.R.T. verdict. FakeSysfs builds
 * a sysfs tree, a mount table and a scriptable smartctl under a temporary root, and its sources()
 * hand DiskInfo::read those places. The verdict comes from the UDisks daemon for an ordinary user
 * and from smartctl for root, or when no daemon answers. A missing, failing or hanging smartctl
 * leaves only smartStatus empty.
 */
#include "PebblenookCore/Drives/DiskInfo.hpp"
#include "PebblenookCore/Platform/BlockDevices.hpp"
#include "PebblenookCore/Platform/Smartctl.hpp"
#include "PebblenookCore/Platform/UDisksHealth.hpp"
#include "Support/FakeSysfs.hpp"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

using namespace pebblenook;
using namespace std::chrono_literals;
using pebblenook::platform::Smartctl;
using pebblenook::test::FakeSysfs;

namespace {

// Shortened from what smartctl 7.3 prints for a healthy and a failing disk, and
// for a disk it may not open.
constexpr const char* passedJSON = R"({
  "json_format_version": [1, 0],
  "smartctl": {"version": [7, 3], "exit_status": 0},
  "device": {"name": "/dev/sdb", "type": "sat", "protocol": "ATA"},
  "model_name": "Portable SSD T7",
  "smart_support": {"available": true, "enabled": true},
  "smart_status": {"passed": true}
})";
constexpr const char* failedJSON = R"({
  "json_format_version": [1, 0],
  "smartctl": {"version": [7, 3], "exit_status": 8},
  "device": {"name": "/dev/sda", "type": "sat", "protocol": "ATA"},
  "smart_status": {"passed": false}
})";
constexpr const char* absentJSON = R"({
  "json_format_version": [1, 0],
  "smartctl": {"version": [7, 3], "exit_status": 2,
    "messages": [{"string": "Smartctl open device: /dev/sda failed: Permission denied", "severity": "error"}]}
})";

// Only a boolean smart_status.passed inside a top-level object yields a word: true gives
// "Verified", false gives "Failing". Any other shape gives no word, as do non-JSON text and an
// empty string.
TEST(Smartctl, TurnsItsJSONIntoAStatusWord) {
    const struct {
        const char* json;
        std::optional<std::string> word;
    } cases[] = {
        {passedJSON, "Verified"},
        {failedJSON, "Failing"},
        {absentJSON, std::nullopt},
        {R"({"smart_status": {"passed": "yes"}})", std::nullopt},
        {R"({"smart_status": true})", std::nullopt},
        {R"([{"smart_status": {"passed": true}}])", std::nullopt},
        {"smartctl: unrecognized option '--json'", std::nullopt},
        {"", std::nullopt},
    };
    // Streaming the input names the failing case in the test output.
    for (const auto& c : cases) EXPECT_EQ(Smartctl::statusWord(c.json), c.word) << c.json;
}

// Each test starts with sdb at device 8:16, whose partition sdb1 (8:17) is mounted as exFAT at
// media/Photos.
class FakeSysfsDiskInfo : public ::testing::Test {
protected:
    FakeSysfs sys;
    // Initialised from sys, so it must stay declared after sys: members are built in declaration
    // order.
    std::filesystem::path volume = sys.path("media/Photos");
    // The disk's device path runs through a USB host, and reads of sdb report the bus as "USB".
    static constexpr const char* usbPath = "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block";

    void SetUp() override {
        sys.addDisk("sdb", usbPath, 8, 16, "0", "Portable SSD T7");
        sys.addPartition("sdb", "sdb1", 8, 17);
        sys.mount(volume, 8, 17, "exfat", "/dev/sdb1");
    }
};

TEST_F(FakeSysfsDiskInfo, ReadsTheWholeDiskBehindAPartitionAndAsksSmartctlAboutIt) {
    // The fake smartctl runs this as its script, and the heredoc prints the JSON unchanged.
    sys.writeSmartctl(std::string("cat <<'EOF'\n") + passedJSON + "\nEOF");
    const auto info = DiskInfo::read(volume.string(), sys.sources());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mediaName, "Portable SSD T7");
    EXPECT_EQ(info->protocolName, "USB");
    EXPECT_EQ(info->solidState, true);
    EXPECT_EQ(info->smartStatus, "Verified");
    // The fake writes one argument per line. The device is /dev/sdb, the whole disk, not the
    // mounted partition sdb1.
    EXPECT_EQ(sys.smartctlArguments(), "--json\n-H\n-i\n/dev/sdb\n");

    // A folder inside the volume is on the same disk.
    std::filesystem::create_directories(volume / "2024");
    // A subfolder resolves to the same mount, so the whole result compares equal.
    EXPECT_EQ(DiskInfo::read((volume / "2024").string(), sys.sources()), info);
}

TEST_F(FakeSysfsDiskInfo, AnOrdinaryUserHasTheVerdictFromTheUDisksDaemonAndRootFromSmartctl) {
    using Answer = platform::UDisksHealth::Answer;
    sys.writeSmartctl(std::string("cat <<'EOF'\n") + passedJSON + "\nEOF");
    // Says whether the fake smartctl ran since the last call, and deletes its argument file so the
    // next read starts clean.
    const auto smartctlRan = [&] {
        const bool ran = std::filesystem::exists(sys.path("smartctl-args"));
        std::filesystem::remove(sys.path("smartctl-args"));
        return ran;
    };
    std::vector<dev_t> asked;
    const auto daemon = [&](Answer answer) {
        return [&asked, answer](dev_t device) {
            asked.push_back(device);
            return answer;
        };
    };
    auto sources = sys.sources();
    sources.asRoot = false;
    // Given as the daemon's S.M.A.R.T. data. The tests show only that it yields "Failing".
    const platform::UDisksHealth::Smart failing{true, true, 1'700'000'000, true};

    sources.udisks = daemon({true, failing});
    EXPECT_EQ(DiskInfo::read(volume.string(), sources)->smartStatus, "Failing");
    // makedev(8, 16) is sdb itself. The mount's own device, 8:17, must not be what the daemon is
    // asked about.
    EXPECT_EQ(asked, std::vector<dev_t>{makedev(8, 16)});  // the whole disk, not its partition
    EXPECT_FALSE(smartctlRan());

    // The daemon knows the disk, which has no S.M.A.R.T. to read: no verdict, and smartctl could do no better.
    sources.udisks = daemon({true, std::nullopt});
    EXPECT_EQ(DiskInfo::read(volume.string(), sources)->smartStatus, std::nullopt);
    EXPECT_FALSE(smartctlRan());

    // No daemon on the bus: smartctl is still tried.
    sources.udisks = daemon({false, std::nullopt});
    EXPECT_EQ(DiskInfo::read(volume.string(), sources)->smartStatus, "Verified");
    EXPECT_TRUE(smartctlRan());

    // Root opens the disk itself and asks no daemon.
    asked.clear();
    sources.asRoot = true;
    sources.udisks = daemon({true, failing});
    // The daemon would say "Failing", so "Verified" proves the verdict came from smartctl.
    EXPECT_EQ(DiskInfo::read(volume.string(), sources)->smartStatus, "Verified");
    EXPECT_TRUE(smartctlRan());
    EXPECT_TRUE(asked.empty());
}

TEST_F(FakeSysfsDiskInfo, AFailingVerdictCountsEvenThoughSmartctlExitsNonZero) {
    // The verdict is taken from the printed JSON whatever the exit status; here the status is 8.
    sys.writeSmartctl(std::string("cat <<'EOF'\n") + failedJSON + "\nEOF\nexit 8");
    EXPECT_EQ(DiskInfo::read(volume.string(), sys.sources())->smartStatus, "Failing");
}

TEST_F(FakeSysfsDiskInfo, WithoutSmartctlOrItsPermissionTheOtherFactsRemain) {
    // No script is written, so no smartctl can run.
    const auto withoutProgram = DiskInfo::read(volume.string(), sys.sources());
    ASSERT_TRUE(withoutProgram);
    EXPECT_EQ(withoutProgram->smartStatus, std::nullopt);
    EXPECT_EQ(withoutProgram->mediaName, "Portable SSD T7");

    // Exit 2 with only an error message in the JSON gives no verdict. The sysfs facts are still
    // filled in.
    sys.writeSmartctl(std::string("cat <<'EOF'\n") + absentJSON + "\nEOF\nexit 2");
    const auto denied = DiskInfo::read(volume.string(), sys.sources());
    ASSERT_TRUE(denied);
    EXPECT_EQ(denied->smartStatus, std::nullopt);
    EXPECT_EQ(denied->solidState, true);
}

TEST_F(FakeSysfsDiskInfo, FakeSmartctlThatHangsIsKilledAndGivesNothing) {
    sys.writeSmartctl("sleep 30");
    const auto started = std::chrono::steady_clock::now();
    // With a 1-second limit the 30-second sleep must be killed. The 10-second bound leaves room
    // for a slow machine without hiding a wait for the script to end by itself.
    const auto info = DiskInfo::read(volume.string(), sys.sources(1s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->smartStatus, std::nullopt);
    EXPECT_EQ(info->protocolName, "USB");
}

TEST_F(FakeSysfsDiskInfo, FakeSmartctlWithAMebibyteOnItsErrorStreamStillFinishes) {
    // A mebibyte is far more than a pipe buffer holds. A child writing this much blocks unless its
    // error stream is drained or discarded while the reader waits.
    sys.writeSmartctl(std::string("head -c 1048576 /dev/zero | tr '\\0' x >&2\ncat <<'EOF'\n") + passedJSON + "\nEOF");
    EXPECT_EQ(DiskInfo::read(volume.string(), sys.sources(30s))->smartStatus, "Verified");
}

TEST_F(FakeSysfsDiskInfo, FollowsDeviceMapperAndLoopDevicesToTheirDisk) {
    const std::string nvmePath = "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0";
    sys.addDisk("nvme0n1", nvmePath, 259, 0, "0", "WD Blue SN570");
    sys.addPartition("nvme0n1", "nvme0n1p2", 259, 2);
    // Making dm-0 stacked on nvme0n1p2 means the lookup must go through the mapper device down to
    // nvme0n1.
    sys.addStacked("dm-0", 253, 0, {"nvme0n1p2"});  // an encrypted partition
    const auto encrypted = sys.path("media/Secret");
    sys.mount(encrypted, 253, 0, "ext4", "/dev/mapper/secret");

    // In these tests the fifth argument "1" ends as solidState false, and "0" as true.
    sys.addDisk("sda", "pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/block", 8, 0, "1", "ST2000DM008");
    sys.addPartition("sda", "sda1", 8, 1);
    const auto archive = sys.path("media/Archive");
    sys.mount(archive, 8, 1, "ext4", "/dev/sda1");
    // loop3's backing file lies on sda1, so reading the image's mount must follow the file to the
    // mount that holds it, and so to sda.
    sys.addLoop("loop3", 7, 3, (archive / "images/old.iso").string());
    const auto image = sys.path("media/Old");
    sys.mount(image, 7, 3, "iso9660", "/dev/loop3");

    const auto nvme = DiskInfo::read(encrypted.string(), sys.sources());
    ASSERT_TRUE(nvme);
    EXPECT_EQ(nvme->protocolName, "NVMe");
    EXPECT_EQ(nvme->mediaName, "WD Blue SN570");
    EXPECT_EQ(nvme->solidState, true);

    const auto spinning = DiskInfo::read(image.string(), sys.sources());
    ASSERT_TRUE(spinning);
    EXPECT_EQ(spinning->protocolName, "SATA");
    EXPECT_EQ(spinning->solidState, false);
}

TEST_F(FakeSysfsDiskInfo, AnEMMCIsBuiltInWhileCardsAndUSBDisksAreNot) {
    // Both sit behind an MMC host; only the card's type tells them apart.
    const std::string host = "platform/fe310000.mmc/mmc_host/";
    sys.addDisk("mmcblk0", host + "mmc0/mmc0:0001/block", 179, 0, "0", "BJTD4R");
    sys.attribute("mmcblk0", "device/type", "MMC");
    sys.addDisk("mmcblk1", host + "mmc1/mmc1:aaaa/block", 179, 32, "0", "SD64G");
    sys.attribute("mmcblk1", "device/type", "SD");
    sys.addDisk("sda", "pci0000:00/0000:00:17.0/ata3/host2/target2:0:0/2:0:0:0/block", 8, 0, "0", "SSD");
    // The sdb case reuses the disk made in SetUp. The sda added here replaces nothing, because the
    // fixture has no sda.
    const struct {
        const char* disk;
        unsigned major, minor;
        const char* bus;
        bool builtIn;
    } cases[] = {
        {"mmcblk0", 179, 0, "eMMC", true}, {"mmcblk1", 179, 32, "SD", false},
        {"sdb", 8, 16, "USB", false},      {"sda", 8, 0, "SATA", true},
    };
    // BlockDevices is pointed at the fake root directly, bypassing DiskInfo::read and smartctl.
    const platform::BlockDevices devices(sys.root());
    for (const auto& c : cases) {
        // Only the device number is filled in, so diskBehind must work from major and minor alone.
        platform::MountTable::Entry mount;
        mount.major = c.major;
        mount.minor = c.minor;
        const auto disk = devices.diskBehind(mount, {});
        ASSERT_TRUE(disk) << c.disk;
        EXPECT_EQ(disk->bus, c.bus) << c.disk;
        EXPECT_EQ(disk->isBuiltIn(), c.builtIn) << c.disk;
    }
}

TEST_F(FakeSysfsDiskInfo, GivesNothingWhereNoDiskStandsBehindThePath) {
    // Network and memory filesystems have major number 0 and no disk in sysfs.
    sys.mount(sys.path("mnt/share"), 0, 60, "cifs", "//nas/photos");
    sys.mount(sys.path("run/user"), 0, 45, "tmpfs", "tmpfs");
    // A device number that the table lists but sysfs lacks must also give nothing rather than
    // fail.
    sys.mount(sys.path("mnt/gone"), 8, 33, "ext4", "/dev/sdc1");  // not in sysfs
    for (const auto* path : {"mnt/share", "run/user", "mnt/gone"}) {
        EXPECT_EQ(DiskInfo::read(sys.path(path).string(), sys.sources()), std::nullopt) << path;
    }
    // The fake table has no root mount: an outside path belongs to no mount.
    EXPECT_EQ(DiskInfo::read("/somewhere/else", sys.sources()), std::nullopt);
}

// Runs against the real machine's sysfs, mounts and smartctl, so only the absence of a throw is
// checked.
TEST(DiskInfo, ReadsTheRunningSystemWithoutFailing) {
    // The facts depend on the machine; reading them must not throw or hang.
    EXPECT_NO_THROW(DiskInfo::read(std::filesystem::temp_directory_path().string()));
}

} // namespace
