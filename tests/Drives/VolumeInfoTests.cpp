#include "PebblenookCore/Drives/ShareAddress.hpp"
#include "PebblenookCore/Drives/VolumeInfo.hpp"
#include "PebblenookCore/Drives/VolumeList.hpp"
#include "PebblenookCore/Drives/VolumeMonitor.hpp"

#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

namespace pebblenook {
namespace {

using platform::MountTable;
using test::TempDirectory;

// A mount table fixture line: `mountPoint` is escaped the way the kernel writes it.
std::string line(int id, const std::string& devices, const std::string& mountPoint, const std::string& type,
                 const std::string& source, const std::string& options = "rw,relatime") {
    return std::to_string(id) + " 1 " + devices + " / " + mountPoint + " " + options + " shared:1 - " + type + " " +
           source + " rw\n";
}

std::string escaped(const std::filesystem::path& path) {
    std::string out;
    for (const char c : path.string()) out += c == ' ' ? std::string("\\040") : std::string(1, c);
    return out;
}

TEST(ShareAddress, StripUserRemovesCredentialsAndLowersTheHost) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"smb://bob:s3cret@NAS.Local/Photos", "smb://nas.local/Photos"},
        {"smb://bob@NAS/Photos%20Old", "smb://nas/Photos%20Old"},
        {"nfs://Host:2049/export", "nfs://host:2049/export"},
        {"sftp://me@[FE80::1]:22/home", "sftp://[fe80::1]:22/home"},
        {"smb://nas", "smb://nas"},
        {"mailto:someone", "mailto:someone"},
        {"smb://bad host/share", std::nullopt},
        {"no scheme", std::nullopt},
        {"", std::nullopt},
        {"1smb://nas/x", std::nullopt},
    };
    for (const auto& [url, expected] : cases) EXPECT_EQ(ShareAddress::stripUser(url), expected) << url;
}

TEST(ShareAddress, RemountAddressesFromMountSources) {
    struct Case {
        const char* type;
        const char* source;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"cifs", "//NAS/My Photos", "smb://NAS/My%20Photos"},
        {"smb3", "\\\\nas\\share\\sub", "smb://nas/share/sub"},
        {"cifs", "//bob:pa%ss@nas/share", "smb://bob:pa%25ss@nas/share"},
        {"nfs4", "Server:/export/media", "nfs://Server/export/media"},
        {"nfs", "[fe80::1]:/srv", "nfs://[fe80::1]/srv"},
        {"nfs", "[fe80::1%eth0]:/export", "nfs://[fe80::1%25eth0]/export"},
        {"fuse.sshfs", "me@host:/data", "sftp://me@host/data"},
        {"fuse.sshfs", "host:projects", "sftp://host/~/projects"},
        {"fuse.sshfs", "host:", "sftp://host/~/"},
        {"fuse.sshfs", "host:/", "sftp://host/"},
        {"cifs", "nas/share", std::nullopt},
        {"nfs", "no-colon", std::nullopt},
        {"ext4", "/dev/sda1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ShareAddress::fromMountSource(c.type, c.source), c.expected) << c.source;
}

class MountTableFixture : public ::testing::Test {
protected:
    TempDirectory dir{"pebblenook-volumes"};
    std::filesystem::path share = dir / "Team Share";

    void SetUp() override { std::filesystem::create_directories(share); }
};

TEST_F(MountTableFixture, AShareWithUserAndPasswordGivesAnAddressWithoutThem) {
    const auto table = MountTable::parse(line(22, "254:0", "/", "ext4", "/dev/vda") +
                                         line(90, "0:60", escaped(share), "cifs", "//bob:secret@NAS.Example/Photos"));
    const auto volume = VolumeInfo::probe(share, table);
    ASSERT_TRUE(volume);
    EXPECT_TRUE(volume->isNetwork);
    EXPECT_EQ(volume->remoteURL, "smb://nas.example/Photos");
    EXPECT_EQ(volume->uuid, "net:smb://nas.example/photos");
    EXPECT_EQ(volume->filesystem, "SMB");
    EXPECT_EQ(volume->name, "Team Share");
    EXPECT_FALSE(volume->isInternal);
    EXPECT_FALSE(volume->isRoot);
    EXPECT_FALSE(volume->isInstallerImage);
    EXPECT_TRUE(volume->isExternal());
    EXPECT_GT(volume->totalBytes, 0);

    // The same share mounted by someone else is the same drive.
    const auto other = VolumeInfo::probe(
        share, MountTable::parse(line(91, "0:61", escaped(share), "smb3", "//alice@nas.example/Photos", "ro")));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->uuid, volume->uuid);
    EXPECT_FALSE(other->isInstallerImage);
}

TEST_F(MountTableFixture, NetworkFileSystemsOfEveryKind) {
    for (const auto& [type, source, address] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"nfs4", "Filer:/export", "nfs://filer/export"},
             {"nfs", "filer:/export", "nfs://filer/export"},
             {"fuse.sshfs", "me@Box:/srv/media", "sftp://box/srv/media"},
         }) {
        const auto volume = VolumeInfo::probe(share, MountTable::parse(line(90, "0:60", escaped(share), type, source)));
        ASSERT_TRUE(volume) << type;
        EXPECT_EQ(volume->remoteURL, address);
        EXPECT_EQ(volume->uuid, "net:" + address);
    }
}

TEST_F(MountTableFixture, KernelFileSystemsAndMissingPathsAreNoVolumes) {
    EXPECT_FALSE(VolumeInfo::probe(share, MountTable::parse(line(21, "0:20", escaped(share), "proc", "proc"))));
    EXPECT_FALSE(VolumeInfo::probe(dir / "missing", MountTable::parse(line(22, "254:0", "/", "ext4", "/dev/vda"))));
    EXPECT_FALSE(VolumeInfo::probe(share, MountTable()));
}

TEST_F(MountTableFixture, AMemoryFileSystemHasNoIdentityAndAReadableName) {
    const auto odd = dir / "Caf\xE9";
    std::filesystem::create_directory(odd);
    const auto volume = VolumeInfo::probe(odd, MountTable::parse(line(30, "0:40", escaped(odd), "tmpfs", "tmpfs")));
    ASSERT_TRUE(volume);
    EXPECT_EQ(volume->name, "Caf\xEF\xBF\xBD");
    EXPECT_FALSE(volume->uuid);
    EXPECT_EQ(volume->filesystem, "tmpfs");
    EXPECT_FALSE(volume->isNetwork || volume->isInternal || volume->isRoot || volume->isInstallerImage);
}

TEST(VolumeList, ListsBlockDevicesAndSharesOnceAndSkipsSystemMounts) {
    const auto table = MountTable::parse(
        line(21, "0:20", "/proc", "proc", "proc") + line(22, "254:0", "/", "ext4", "/dev/vda") +
        line(23, "0:6", "/dev", "devtmpfs", "devtmpfs") + line(24, "0:23", "/dev/shm", "tmpfs", "tmpfs") +
        line(25, "8:17", "/media/me/My\\040Disk", "fuseblk", "/dev/sdb1") +
        line(26, "8:17", "/home/me/bound", "fuseblk", "/dev/sdb1") +  // a bind mount of the same disk
        line(27, "0:60", "/mnt/share", "cifs", "//nas/photos") + line(28, "0:61", "/mnt/share", "nfs4", "h:/x") +
        line(29, "8:33", "/run/media/me/STICK", "vfat", "/dev/sdc1") +
        line(30, "7:0", "/run/user/1000/doc", "ext4", "/dev/loop0") + line(31, "0:50", "/srv/ov", "overlay", "overlay"));
    std::vector<std::string> points;
    for (const auto& entry : VolumeList::listed(table)) points.push_back(entry.mountPoint.string());
    EXPECT_EQ(points, (std::vector<std::string>{"/", "/media/me/My Disk", "/mnt/share", "/run/media/me/STICK"}));
    EXPECT_EQ(VolumeList::listed(table)[2].fileSystemType, "nfs4");
}

// A folder of a disk bound to a mount point of its own is not the disk, mounted before the disk's
// whole mount or after it: the disk is listed at its first whole mount, or not at all.
TEST(VolumeList, AFolderBoundApartIsNoVolume) {
    const auto bound = [](int id, const std::string& folder, const std::string& mountPoint) {
        return std::to_string(id) + " 1 8:17 " + folder + " " + mountPoint + " rw - ext4 /dev/sdb1 rw\n";
    };
    const auto disk = line(40, "8:17", "/media/me/Disk", "ext4", "/dev/sdb1");
    const auto second = line(42, "8:17", "/mnt/disk", "ext4", "/dev/sdb1");
    const auto points = [](const std::string& text) {
        std::vector<std::string> out;
        for (const auto& entry : VolumeList::listed(MountTable::parse(text))) out.push_back(entry.mountPoint.string());
        return out;
    };
    EXPECT_EQ(points(bound(41, "/Photos", "/home/me/Photos")), std::vector<std::string>{});
    EXPECT_EQ(points(bound(41, "/Photos", "/home/me/Photos") + disk), std::vector<std::string>{"/media/me/Disk"});
    EXPECT_EQ(points(disk + bound(41, "/Photos", "/home/me/Photos") + second),
              std::vector<std::string>{"/media/me/Disk"});
    EXPECT_EQ(points(bound(41, "/Photos", "/home/me/Photos") + second), std::vector<std::string>{"/mnt/disk"});
    // Mounted over the disk's own mount point, the folder hides the disk there.
    EXPECT_EQ(points(disk + bound(43, "/Photos", "/media/me/Disk")), std::vector<std::string>{});
}

TEST(VolumeMonitor, DiffReportsVolumesThatCameAndWent) {
    const auto root = line(22, "254:0", "/", "ext4", "/dev/vda");
    const auto disk = line(40, "8:17", "/media/me/Disk", "ext4", "/dev/sdb1");
    const auto share = line(41, "0:60", "/mnt/share", "cifs", "//nas/x");
    const auto noise = line(42, "0:70", "/run/user/1000", "tmpfs", "tmpfs");

    auto changes = VolumeMonitor::diff(MountTable::parse(root + share), MountTable::parse(root + disk + noise));
    EXPECT_EQ(changes.mounted, std::vector<std::filesystem::path>{"/media/me/Disk"});
    EXPECT_EQ(changes.unmounted, std::vector<std::filesystem::path>{"/mnt/share"});

    // Unmounted and mounted again between two readings: a new mount id.
    const auto again = line(43, "8:17", "/media/me/Disk", "ext4", "/dev/sdb1");
    changes = VolumeMonitor::diff(MountTable::parse(root + disk), MountTable::parse(root + again));
    EXPECT_EQ(changes.mounted, std::vector<std::filesystem::path>{"/media/me/Disk"});
    EXPECT_EQ(changes.unmounted, std::vector<std::filesystem::path>{"/media/me/Disk"});

    changes = VolumeMonitor::diff(MountTable::parse(root + disk), MountTable::parse(root + disk));
    EXPECT_TRUE(changes.mounted.empty() && changes.unmounted.empty());
}

TEST(VolumeInfo, TimeMachineRules) {
    struct Case {
        std::string name;
        std::vector<std::string> entries;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"Backups of Laptop", {}, true},
        {"Backups", {}, false},
        {"Disk", {"Backups.backupdb"}, true},
        {"Disk", {".com.apple.TMCheckpoint"}, true},
        {"Disk", {"2024-01-05-101010.inprogress"}, true},
        {"Disk", {"2024-01-05-101010.previous"}, true},
        {"Disk", {"Daily.backup"}, false},
        {"Disk", {".backup"}, false},
        {"Disk", {"Photos", "2024.jpg"}, false},
    };
    for (const auto& c : cases) {
        TempDirectory root;
        for (const auto& entry : c.entries) root.write(entry, "x");
        EXPECT_EQ(VolumeInfo::looksLikeTimeMachine(root.path(), c.name), c.expected) << c.name;
    }
    EXPECT_TRUE(VolumeInfo::looksLikeTimeMachine("/Volumes/x/.timemachine/y/z", "z"));
    EXPECT_FALSE(VolumeInfo::looksLikeTimeMachine("/nonexistent", "Disk"));
}

TEST(VolumeInfo, ComputedFacts) {
    VolumeInfo v;
    v.totalBytes = 100;
    v.availableBytes = 150;
    EXPECT_EQ(v.usedBytes(), 0);
    v.availableBytes = 40;
    EXPECT_EQ(v.usedBytes(), 60);

    EXPECT_TRUE(v.isExternal());
    v.isInternal = true;
    EXPECT_FALSE(v.isExternal());
    v.isNetwork = true;
    EXPECT_TRUE(v.isExternal());
    v.isRoot = true;
    EXPECT_FALSE(v.isExternal());
    EXPECT_NE(std::hash<VolumeInfo>{}(v), std::hash<VolumeInfo>{}(VolumeInfo{}));
}

TEST(VolumeInfo, FolderInsideAVolumeBecomesAFolderDrive) {
    TempDirectory dir;
    const auto folder = dir / "My Projects";
    std::filesystem::create_directories(folder / "sub");
    const auto volume = VolumeInfo::probe(folder);
    ASSERT_TRUE(volume);
    const auto drive = VolumeInfo::forFolder(folder / "sub" / ".." / "");
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->url, folder);
    EXPECT_EQ(drive->name, "My Projects");
    EXPECT_FALSE(drive->uuid || drive->isInternal || drive->isRoot || drive->isNetwork || drive->remoteURL ||
                 drive->isTimeMachine);
    EXPECT_EQ(drive->filesystem, volume->filesystem);
    EXPECT_EQ(drive->totalBytes, volume->totalBytes);
    EXPECT_FALSE(VolumeInfo::forFolder(dir / "missing"));

    EXPECT_FALSE(VolumeInfo::isVolumeRoot(folder));
    EXPECT_TRUE(VolumeInfo::isVolumeRoot("/"));
    EXPECT_FALSE(VolumeInfo::isVolumeRoot(dir / "missing"));
}

TEST(VolumeInfo, TheRootFileSystemIsTheStartupVolume) {
    const auto root = VolumeInfo::probe("/");
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->isRoot);
    EXPECT_FALSE(root->isExternal());
    const auto asFolder = VolumeInfo::forFolder("/");  // a volume root stays the volume
    ASSERT_TRUE(asFolder);
    EXPECT_TRUE(asFolder->isRoot);
    EXPECT_EQ(asFolder->uuid, root->uuid);
    EXPECT_EQ(asFolder->name, root->name);
    EXPECT_EQ(asFolder->isInternal, root->isInternal);
    const auto urls = VolumeInfo::mountedURLs();
    EXPECT_NE(std::find(urls.begin(), urls.end(), std::filesystem::path("/")), urls.end());
}

TEST_F(MountTableFixture, MountedProbesEveryListedVolumeOfOneReadingAndLeavesOutTheUnreadable) {
    const auto disk = dir / "Disk";
    std::filesystem::create_directories(disk);
    const auto table = MountTable::parse(
        line(22, "254:0", "/", "ext4", "/dev/vda") + line(40, "8:17", escaped(disk), "ext4", "/dev/sdz1") +
        line(41, "0:60", escaped(share), "cifs", "//nas/photos") + line(42, "0:70", "/run/user/1000", "tmpfs", "tmpfs") +
        line(43, "8:33", escaped(dir / "unplugged"), "vfat", "/dev/sdy1"));
    std::vector<std::string> names;
    for (const auto& volume : VolumeInfo::mounted(table)) names.push_back(volume.url.string());
    EXPECT_EQ(names, (std::vector<std::string>{"/", disk.string(), share.string()}));
}

} // namespace
} // namespace pebblenook
