#include "PebblenookCore/Drives/UsualMountPoint.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

namespace pebblenook {
namespace {

using platform::FileSystemTable;

TEST(UsualMountPoint, AnAwayDriveIsWhereTheDesktopPutsSuchADrive) {
    test::TempDirectory dir("pebblenook-usual");
    UsualMountPoint::Surroundings around;
    around.user = "ann";
    around.runtimeFolder = "/run/user/1000";
    around.sharesFolder = "/home/ann/.local/share/Pebblenook/Shares";
    around.fstab = FileSystemTable::read(dir.write("fstab", "//NAS/Media /mnt/media cifs noauto,user 0 0\n"));

    const auto drive = [](const char* name) {
        Drive d;
        d.name = name;
        return d;
    };
    Drive mounted = drive("Card");
    mounted.isMounted = true;
    mounted.mountPath = "/media/ann/CARD1";
    Drive folder = drive("Music");
    folder.folderPath = "/home/ann/Music";
    Drive listed = drive("Media");
    listed.remoteURL = "smb://me@nas/Media";
    Drive smb = drive("Studio");
    smb.remoteURL = "smb://Nas/studio/clips";
    Drive sftp = drive("Box");
    sftp.remoteURL = "sftp://me@box/srv/footage";
    Drive nfs = drive("Filer");
    nfs.remoteURL = "nfs://filer/export";
    const struct {
        const Drive& drive;
        const char* place;
    } cases[] = {
        {drive("Card"), "/media/ann/Card"},
        {mounted, "/media/ann/CARD1"},
        {folder, "/home/ann/Music"},
        {listed, "/mnt/media"},
        {smb, "/run/user/1000/gvfs/smb-share:server=nas,share=studio/clips"},
        {sftp, "/home/ann/.local/share/Pebblenook/Shares/footage"},
        {nfs, "Filer"},
    };
    for (const auto& c : cases) EXPECT_EQ(UsualMountPoint::of(c.drive, around), c.place) << c.drive.name;
}

TEST(UsualMountPoint, ThisComputersSurroundingsNameTheUser) {
    const auto around = UsualMountPoint::Surroundings::current();
    EXPECT_FALSE(around.user.empty());
    EXPECT_TRUE(around.runtimeFolder.is_absolute());
    Drive disk;
    disk.name = "Card";
    EXPECT_EQ(UsualMountPoint::of(disk, around), std::filesystem::path("/media") / around.user / "Card");
}

} // namespace
} // namespace pebblenook
