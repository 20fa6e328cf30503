/*
 * Tests the parser of the kernel's mountinfo lines: mount id, parent, major:minor, the root within
 * the file system, the mount point and options, then optional fields ended by a lone dash, then
 * type, source and super options. Text goes through parse, and the entries are checked directly
 * and through the path lookups: entryAt for a mount point and entryContaining for the deepest
 * mount holding a path. The tests also cover read-only detection, telling a whole file system from
 * a bound folder, and mapping a path back to its file system's folder. read() is tried on the live
 * table and on a missing file.
 */
#include "PebblenookCore/Platform/MountTable.hpp"

#include <gtest/gtest.h>

using pebblenook::platform::MountTable;

namespace {

// Mount 80 has two optional fields, so the dash is not at a fixed place. Its point escapes a space
// as \040. Mounts 81 and 82 share a mount point, the later one stacked on top. The garbage line is
// dropped.
constexpr const char* sample =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
    "25 22 0:5 / /dev rw,nosuid - devtmpfs udev rw,size=8k\n"
    "80 22 8:17 / /media/me/My\\040Disk rw,nosuid,nodev shared:40 master:2 - fuseblk /dev/sdb1 rw,user_id=0\n"
    "81 22 0:60 / /mnt/share rw - cifs //nas/photos rw,vers=3.1.1,username=bob\n"
    "garbage line\n"
    "82 22 0:61 / /mnt/share rw - nfs4 host:/export rw\n";

TEST(MountTable, ParsesFieldsAndEscapes) {
    const auto table = MountTable::parse(sample);
    // Six lines, less the garbage one.
    ASSERT_EQ(table.entries().size(), 5u);
    // The third valid line: two optional fields and an escaped space.
    const auto& disk = table.entries()[2];
    EXPECT_EQ(disk.mountId, 80);
    EXPECT_EQ(disk.major, 8u);
    EXPECT_EQ(disk.minor, 17u);
    // \040 is octal 32, a space.
    EXPECT_EQ(disk.mountPoint, "/media/me/My Disk");
    EXPECT_EQ(disk.fileSystemType, "fuseblk");
    EXPECT_EQ(disk.source, "/dev/sdb1");
    EXPECT_EQ(disk.superOptions, "rw,user_id=0");
}

TEST(MountTable, FindsTheTopmostMountAtAPathAndTheMountHoldingAPath) {
    const auto table = MountTable::parse(sample);
    EXPECT_EQ(table.entryAt("/mnt/share")->fileSystemType, "nfs4");  // mounted over the cifs share
    // A trailing slash names the same mount point.
    EXPECT_EQ(table.entryAt("/mnt/share/")->fileSystemType, "nfs4");
    // Mounts lie beneath /mnt, but none is mounted at it.
    EXPECT_FALSE(table.entryAt("/mnt").has_value());
    EXPECT_EQ(table.entryContaining("/media/me/My Disk/a/b.jpg")->source, "/dev/sdb1");
    // Matching goes by whole path components: "My Diskette" is not inside "My Disk", so the root
    // mount holds it.
    EXPECT_EQ(table.entryContaining("/media/me/My Diskette")->mountPoint, "/");
    EXPECT_EQ(table.entryContaining("/home/me")->mountPoint, "/");
}

TEST(MountTable, ReadsTheRunningSystemsTableAndToleratesAMissingFile) {
    // Expects this machine's own table to list at least one mount.
    EXPECT_FALSE(MountTable::read().entries().empty());
    // A missing file gives an empty table rather than an exception.
    EXPECT_TRUE(MountTable::read("/nonexistent/mountinfo").entries().empty());
}

} // namespace

namespace {

TEST(MountTable, OddEscapesNeverBreakALine) {
    // Only a backslash followed by three octal digits is decoded: \011 becomes a tab and \134 a
    // backslash. A short escape, a non-octal digit and a trailing backslash stay as written, and
    // so does a byte above 127.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/media/a\\040b", "/media/a b"},
        {"/media/tab\\011x", "/media/tab\tx"},
        {"/media/back\\134slash", "/media/back\\slash"},
        {"/media/short\\04", "/media/short\\04"},
        {"/media/not\\9octal", "/media/not\\9octal"},
        {"/media/end\\", "/media/end\\"},
        {"/media/Caf\xE9", "/media/Caf\xE9"},
    };
    for (const auto& [written, expected] : cases) {
        // Each point is wrapped in a minimal valid line, so only the escape decides whether the
        // line survives.
        const auto table = MountTable::parse("40 1 8:17 / " + written + " rw - ext4 /dev/sdb1 rw\n");
        ASSERT_EQ(table.entries().size(), 1u) << written;
        EXPECT_EQ(table.entries()[0].mountPoint.string(), expected);
    }
}

TEST(MountTable, ReadOnlyFromEitherOptionList) {
    // ro counts in either list: the mount options of the first line, the super options of the
    // second. In the third, errors=ro and errors=remount-ro are option values, not the ro item.
    const auto table = MountTable::parse("1 0 8:1 / /a ro,relatime - ext4 /dev/sda1 rw\n"
                                         "2 0 8:2 / /b rw - iso9660 /dev/sr0 ro,nojoliet\n"
                                         "3 0 8:3 / /c rw,errors=ro - ext4 /dev/sda3 rw,errors=remount-ro\n");
    ASSERT_EQ(table.entries().size(), 3u);
    EXPECT_TRUE(table.entries()[0].isReadOnly());
    EXPECT_TRUE(table.entries()[1].isReadOnly());
    EXPECT_FALSE(table.entries()[2].isReadOnly());
}

// The fourth field tells a file system mounted whole from one of its folders bound apart. A btrfs
// subvolume mounted apart (subvol=) is such a folder: its line is the line of the subvolume's folder
// bound by hand.
TEST(MountTable, AFolderBoundApartIsNoWholeFileSystem) {
    struct Case {
        const char* line;
        bool whole;
    };
    // In every case here, whole is true exactly where the fourth field is "/". A subvol= option
    // changes nothing: /@data is a folder even on ext4, and subvol=/ with root "/" is whole.
    const Case cases[] = {
        {"40 1 8:17 / /media/STICK rw - ext4 /dev/sdb1 rw", true},
        {"41 1 8:17 /sub /mnt/sub rw - ext4 /dev/sdb1 rw", false},
        {"42 1 8:17 /My\\040Photos /mnt/photos rw - vfat /dev/sdb1 rw", false},
        {"43 1 0:60 / /mnt/share rw - cifs //nas/photos rw", true},
        {"44 1 0:60 /2024 /mnt/2024 rw - cifs //nas/photos rw", false},
        {"45 1 0:40 /@data /media/DATA rw - btrfs /dev/sdc1 rw,space_cache=v2,subvolid=256,subvol=/@data", false},
        {"46 1 0:40 /@my\\040data /media/D rw - btrfs /dev/sdc1 rw,subvolid=257,subvol=/@my\\040data", false},
        {"49 1 0:40 / /media/POOL rw - btrfs /dev/sdc1 rw,subvolid=5,subvol=/", true},
        {"47 1 0:40 /@data/sub /mnt/sub rw - btrfs /dev/sdc1 rw,subvolid=256,subvol=/@data", false},
        {"48 1 0:40 /@data /mnt/d rw - ext4 /dev/sdc1 rw,subvol=/@data", false},
    };
    for (const Case& c : cases) {
        const auto table = MountTable::parse(std::string(c.line) + "\n");
        ASSERT_EQ(table.entries().size(), 1u) << c.line;
        EXPECT_EQ(table.entries()[0].mountsWholeFileSystem(), c.whole) << c.line;
    }
}

// Where a path beneath a mount point leads in its file system: the same folder whichever mount it is
// reached through, and another folder through a mount of another root.
TEST(MountTable, APathLeadsToTheFolderOfItsFileSystemBelowTheMountsRoot) {
    // The top of a btrfs file system, one of its subvolumes bound at /mnt/vol, and an ext4 folder
    // whose root has an escaped space.
    const auto table = MountTable::parse("40 1 0:40 / /media/POOL rw - btrfs /dev/sdc1 rw,subvolid=5,subvol=/\n"
                                         "41 1 0:40 /vol /mnt/vol rw - btrfs /dev/sdc1 rw,subvolid=256,subvol=/vol\n"
                                         "42 1 8:17 /My\\040Photos /home/me/Photos rw - ext4 /dev/sdb1 rw\n");
    const auto& e = table.entries();
    ASSERT_EQ(e.size(), 3u);
    // The mount point is stripped and the mount's root put in front. For /media/POOL/vol/inner
    // that is "/" plus "vol/inner", giving /vol/inner. Through mount 41, /mnt/vol/inner gives
    // "/vol" plus "/inner": the same folder.
    EXPECT_EQ(e[0].folderOf("/media/POOL"), "/");
    EXPECT_EQ(e[0].folderOf("/media/POOL/"), "/");
    EXPECT_EQ(e[0].folderOf("/media/POOL/vol/inner"), "/vol/inner");
    EXPECT_EQ(e[1].folderOf("/mnt/vol"), "/vol");
    EXPECT_EQ(e[1].folderOf("/mnt/vol/inner/"), "/vol/inner");
    // The root /My\040Photos is decoded to "/My Photos", then /2024 is appended.
    EXPECT_EQ(e[2].folderOf("/home/me/Photos/2024"), "/My Photos/2024");
    // /mnt/volume only shares a prefix, not a component, and /mnt lies above the mount point:
    // neither is inside the mount.
    EXPECT_EQ(e[1].folderOf("/mnt/volume"), std::nullopt);
    EXPECT_EQ(e[1].folderOf("/mnt"), std::nullopt);
}

} // namespace
