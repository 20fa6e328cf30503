#include "PebblenookCore/Drives/ShareAddress.hpp"
#include "PebblenookCore/Drives/ShareMount.hpp"
#include "PebblenookCore/Platform/FileSystemTable.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

namespace pebblenook {
namespace {

using platform::FileSystemTable;
using test::TempDirectory;

class ShareMountPlan : public ::testing::Test {
protected:
    TempDirectory dir{"pebblenook-shares"};
    std::filesystem::path shares = dir / "Shares";
    std::vector<FileSystemTable::Entry> fstab = FileSystemTable::read(dir.write(
        "fstab", "# the administrator's shares\n"
                 "UUID=1234 / ext4 defaults 0 1\n"
                 "//NAS/My\\040Photos /mnt/photos cifs credentials=/root/.nas,noauto,user 0 0\n"
                 "me@Box:/srv/media /home/me/box fuse.sshfs noauto,user,IdentityFile=/home/me/.ssh/box 0 0\n"
                 "sshfs#me@old:/data /mnt/old fuse noauto 0 0\n"
                 "filer:/export relative nfs4 noauto 0 0\n"));

    std::optional<ShareMount> plan(const std::string& url) { return ShareMount::plan(url, fstab, shares); }
};

TEST_F(ShareMountPlan, ReadsTheAdministratorsTable) {
    ASSERT_EQ(fstab.size(), 5u);
    EXPECT_EQ(fstab[1].source, "//NAS/My Photos");
    EXPECT_EQ(fstab[1].mountPoint, "/mnt/photos");
    EXPECT_EQ(fstab[1].fileSystemType, "cifs");
    EXPECT_TRUE(FileSystemTable::read(dir / "missing").empty());
}

TEST_F(ShareMountPlan, AShareListedInFstabIsMountedByItsMountPoint) {
    const struct {
        const char* url;
        const char* mountPoint;
    } cases[] = {
        {"smb://nas/My%20Photos", "/mnt/photos"},
        {"smb://bob@NAS/My%20Photos", "/mnt/photos"},
        {"sftp://box/srv/media", "/home/me/box"},
        {"sftp://old/data", "/mnt/old"},
    };
    for (const auto& c : cases) {
        const auto mount = plan(c.url);
        ASSERT_TRUE(mount) << c.url;
        EXPECT_EQ(mount->program, "mount") << c.url;
        EXPECT_EQ(mount->arguments, std::vector<std::string>{c.mountPoint}) << c.url;
        EXPECT_FALSE(mount->folder) << c.url;
    }
}

TEST_F(ShareMountPlan, AnSftpShareFstabDoesNotListGetsSshfsInAFolderOfItsOwn) {
    const struct {
        const char* url;
        std::vector<std::string> arguments;
        const char* folder;
    } cases[] = {
        {"sftp://box/srv/photos", {"box:/srv/photos"}, "photos"},
        {"sftp://box:2222/srv/photos/", {"-p", "2222", "box:/srv/photos/"}, "photos"},
        {"sftp://box/~/", {"box:"}, "box"},
        {"sftp://box/~/projects", {"box:projects"}, "projects"},
        {"sftp://box/", {"box:/"}, "box"},
        {"sftp://[fe80::1]:22/data", {"-p", "22", "[fe80::1]:/data"}, "data"},
        {"sftp://box/My%20Files/.hidden", {"box:/My Files/.hidden"}, "hidden"},
    };
    for (const auto& c : cases) {
        const auto mount = plan(c.url);
        ASSERT_TRUE(mount) << c.url;
        EXPECT_EQ(mount->program, "sshfs");
        auto arguments = c.arguments;
        arguments.push_back((shares / c.folder).string());
        EXPECT_EQ(mount->arguments, arguments) << c.url;
        EXPECT_EQ(mount->folder, shares / c.folder) << c.url;
    }
}

TEST_F(ShareMountPlan, ATakenFolderIsNotReused) {
    dir.write("Shares/photos/someone-elses.txt");
    std::filesystem::create_directories(shares / "photos 2");  // empty: free
    EXPECT_EQ(plan("sftp://box/srv/photos")->folder, shares / "photos 2");
}

TEST_F(ShareMountPlan, ALinkLocalShareIsConnectedAgainThroughTheAddressItsMountGave) {
    // The address a drive keeps from its mount, as the volume probe makes it.
    const auto address = [](const char* type, const char* source) {
        const auto remount = ShareAddress::fromMountSource(type, source);
        return remount ? ShareAddress::stripUser(*remount) : std::nullopt;
    };
    const auto nfsAddress = address("nfs", "[fe80::1%eth0]:/export");
    ASSERT_EQ(nfsAddress, "nfs://[fe80::1%25eth0]/export");
    const auto table = FileSystemTable::read(dir.write("fstab.local", "[fe80::1%eth0]:/export /mnt/local nfs noauto 0 0\n"));
    const auto nfs = ShareMount::plan(*nfsAddress, table, shares);
    ASSERT_TRUE(nfs);
    EXPECT_EQ(nfs->arguments, std::vector<std::string>{"/mnt/local"});

    const auto sftpAddress = address("fuse.sshfs", "me@[fe80::2%eth0]:/data");
    ASSERT_EQ(sftpAddress, "sftp://[fe80::2%25eth0]/data");
    const auto sftp = plan(*sftpAddress);
    ASSERT_TRUE(sftp);
    EXPECT_EQ(sftp->arguments, (std::vector<std::string>{"[fe80::2%eth0]:/data", (shares / "data").string()}));
}

TEST_F(ShareMountPlan, NothingForOtherSharesOrAddressesThatCouldReadAsOptions) {
    for (const char* url : {"smb://nas/other", "nfs://filer/export", "afp://mac/share", "sftp://-oProxyCommand/x",
                            "sftp://box:22x/y", "sftp://box:/y", "sftp://bad%zz/x", "sftp://box/a%00b", "not a url"}) {
        EXPECT_FALSE(plan(url)) << url;
    }
    EXPECT_FALSE(ShareMount::plan("sftp://box/x", fstab, {}));  // no folder to mount in
}

} // namespace
} // namespace pebblenook
