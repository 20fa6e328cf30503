/*
 * Tests DirectoryReader, which lists folders beneath a root without following symbolic links and
 * opens them through the virtual openBeneath. InjectedOpenat2Reader makes openBeneath fail with a
 * chosen errno. This checks that ENOSYS and EPERM lead to opening one component at a time and that
 * other errors are returned. InjectedFactsFailureReader makes reading a child's facts fail. The
 * fixture builds real/sub/file.txt and real/top.txt, plus the links link to real and real/sublink
 * to real/sub. probeRoot is checked against a deleted folder and a detached tmpfs mount.
 */
#include "PebblenookCore/Platform/DirectoryReader.hpp"
#include "Support/InjectedFactsFailureReader.hpp"
#include "Support/RealMount.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <map>
#include <set>

using pebblenook::platform::DirectoryReader;
using pebblenook::test::InjectedFactsFailureReader;
using pebblenook::test::TempDirectory;

namespace {

// A real reader whose openat2 is turned down the way an old kernel (ENOSYS) or a
// container's system-call filter (EPERM) does, or fails like a real folder (EACCES).
class InjectedOpenat2Reader : public DirectoryReader {
public:
    InjectedOpenat2Reader(const std::filesystem::path& root, int error) : DirectoryReader(root), error_(error) {}

protected:
    // Every call fails with the stored errno and returns -1, as the system call would.
    int openBeneath(int, const char*) const override {
        errno = error_;
        return -1;
    }

private:
    int error_;
};

// A set makes the checks independent of listing order.
std::set<std::string> names(const std::vector<DirectoryReader::Entry>& entries) {
    std::set<std::string> out;
    for (const auto& entry : entries) out.insert(entry.name);
    return out;
}

class DirectoryReaderTest : public ::testing::Test {
protected:
    TempDirectory tree{"pebblenook-reader"};

    void SetUp() override {
        tree.write("real/sub/file.txt", "text");
        tree.write("real/top.txt");
        std::filesystem::create_directory_symlink(tree / "real", tree / "link");
        std::filesystem::create_directory_symlink(tree / "real/sub", tree / "real/sublink");
    }
};

TEST_F(DirectoryReaderTest, WithoutOpenat2FoldersAreOpenedOneComponentAtATimeWithoutFollowingLinks) {
    // Both refusals must lead to the one-component-at-a-time path and still list.
    for (const int refusal : {ENOSYS, EPERM}) {
        SCOPED_TRACE(refusal);
        const InjectedOpenat2Reader reader(tree.path(), refusal);
        std::error_code error;
        // The link itself is listed as an entry; only following it is refused.
        EXPECT_EQ(names(reader.list("", error)), (std::set<std::string>{"real", "link"}));
        EXPECT_FALSE(error);
        EXPECT_EQ(names(reader.list("real/sub", error)), (std::set<std::string>{"file.txt"}));
        EXPECT_FALSE(error);
        // A link is never followed, whether last or in the middle of the path.
        for (const char* through : {"link", "link/sub", "real/sublink", "real/../real", "real//sub"}) {
            reader.list(through, error);
            EXPECT_TRUE(error) << through;
        }
    }
}

TEST_F(DirectoryReaderTest, OtherOpenat2FailuresAreTheFolders) {
    // EACCES is a failure of the folder itself, not a refusal of openat2, so there is no fallback:
    // the list is empty and the error is returned.
    const InjectedOpenat2Reader reader(tree.path(), EACCES);
    std::error_code error;
    EXPECT_TRUE(reader.list("real", error).empty());
    EXPECT_EQ(error, std::errc::permission_denied);
}

TEST_F(DirectoryReaderTest, AChildWhoseFactsCannotBeReadKeepsTheListingsType) {
    tree.write("real/vanished.txt");
    const InjectedFactsFailureReader reader(tree.path() / "real",
                                            {{"sub", EIO}, {"top.txt", EIO}, {"sublink", EIO}, {"vanished.txt", ENOENT}});
    std::error_code error;
    const auto entries = reader.list("", error);
    ASSERT_FALSE(error);
    std::map<std::string, DirectoryReader::Entry> byName;
    for (const auto& entry : entries) byName[entry.name] = entry;
    ASSERT_EQ(byName.size(), 3u);
    // The type comes from the listing itself, so it survives the failure to read facts.
    EXPECT_EQ(byName["sub"].type, DirectoryReader::Type::directory);
    EXPECT_EQ(byName["top.txt"].type, DirectoryReader::Type::regular);
    EXPECT_EQ(byName["sublink"].type, DirectoryReader::Type::symlink);
    for (auto& [name, entry] : byName) {
        EXPECT_FALSE(entry.factsRead) << name;
        // factsRead false and modified 0 mark facts that could not be read.
        EXPECT_EQ(entry.modified, 0) << name;
    }

    const DirectoryReader plain(tree.path());
    const auto read = plain.list("real/sub", error);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_TRUE(read[0].factsRead);
    // "text" is 4 bytes.
    EXPECT_EQ(read[0].size, 4);
}

TEST_F(DirectoryReaderTest, TheRootProbeSaysWhetherTheDriveIsStillThere) {
    const DirectoryReader reader(tree.path() / "real");
    // An empty error_code, which tests false, means the root is still there.
    EXPECT_FALSE(reader.probeRoot(tree.path() / "real"));
    // A folder drive whose folder was deleted is gone.
    std::filesystem::remove_all(tree.path() / "real");
    EXPECT_EQ(reader.probeRoot(tree.path() / "real"), std::errc::no_such_file_or_directory);
}

TEST(RealMount, TheRootProbeNoticesThatTheDrivesMountIsGone) {
    pebblenook::test::inPrivateNamespace([](const std::filesystem::path& work) {
        const auto root = work / "drive";
        std::filesystem::create_directories(root);
        // Mounts a 1 MiB tmpfs over the drive folder; strerror explains a failed mount.
        ASSERT_EQ(::mount("pebblenook-test", root.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
        std::filesystem::create_directories(root / "Photos");
        const DirectoryReader reader(root);
        EXPECT_FALSE(reader.probeRoot(root));
        // Unmounted while the walk holds it open: the mount point that stays behind is another file system.
        ASSERT_EQ(::umount2(root.c_str(), MNT_DETACH), 0) << std::strerror(errno);
        // After MNT_DETACH, the path leads to the folder underneath, which is on another file
        // system and is reported as no_such_device.
        EXPECT_EQ(reader.probeRoot(root), std::errc::no_such_device);
    });
}

} // namespace
