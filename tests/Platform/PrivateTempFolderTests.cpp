/*
 * Tests the private temporary folder: a folder named pebblenook in XDG_RUNTIME_DIR with mode 0700,
 * holding files of mode 0600 and folders of mode 0700 whose names are a prefix and a UUID. When
 * the runtime variable is unset or a link sits at that place, a folder under TMPDIR serves
 * instead. Those cases run in a fresh process, because the fallback is made once per process. The
 * fixture points both variables into its own temporary folder.
 */
#include "PebblenookCore/Platform/PrivateTempFolder.hpp"

#include "Support/ScopedEnvironment.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;
using platform::PrivateTempFolder;

// lstat reports a link's own mode, not its target's. The mask keeps the permission and special
// bits and drops the file type.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

class PrivateTemp : public ::testing::Test {
protected:
    TempDirectory dir{"pebblenook-private"};
    // The runtime folder is made by writing a placeholder inside it and taking its parent. It is
    // declared before the environment member that reads it, so it is set first.
    fs::path runtimeDir = dir.write("runtime/.keep").parent_path();
    // A fallback folder, when made, lands in the test's own folder.
    ScopedEnvironment tmp{"TMPDIR", (dir.path() / "tmp").c_str()};
    ScopedEnvironment runtime{"XDG_RUNTIME_DIR", runtimeDir.c_str()};

    // TMPDIR must exist before a fallback folder can be made in it.
    void SetUp() override { fs::create_directories(dir.path() / "tmp"); }
};

TEST_F(PrivateTemp, LivesInTheRuntimeFolderClosedToOthers) {
    const auto folder = PrivateTempFolder::path();
    EXPECT_EQ(folder, runtimeDir / "pebblenook");
    EXPECT_EQ(modeOf(folder), 0700u);

    const auto file = PrivateTempFolder::createFile("pn-model-");
    EXPECT_TRUE(file.fd.isOpen());
    EXPECT_EQ(file.path.parent_path(), folder);
    EXPECT_TRUE(file.path.filename().string().starts_with("pn-model-"));
    // The nine characters of the prefix plus a 36-character UUID, with nothing else.
    EXPECT_EQ(file.path.filename().string().size(), 9u + 36u);
    EXPECT_EQ(modeOf(file.path), 0600u);

    const auto unpack = PrivateTempFolder::createFolder("pn-faces-");
    EXPECT_EQ(modeOf(unpack), 0700u);
    // Two folders with the same prefix get different names.
    EXPECT_NE(PrivateTempFolder::createFolder("pn-faces-"), unpack);
}

TEST_F(PrivateTemp, ALooseFolderOfOursIsTightened) {
    fs::create_directory(runtimeDir / "pebblenook");
    ::chmod((runtimeDir / "pebblenook").c_str(), 0777);
    EXPECT_EQ(PrivateTempFolder::path(), runtimeDir / "pebblenook");
    EXPECT_EQ(modeOf(runtimeDir / "pebblenook"), 0700u);
}

// The fallback folder is made once per process, perhaps by an earlier test of the program:
// the tests of it run in a process of their own (the test program started again for them).
#define IN_A_FRESH_PROCESS(body)                                                                          \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                                                       \
    EXPECT_EXIT(                                                                                          \
        {                                                                                                 \
            body;                                                                                         \
            std::exit(::testing::Test::HasFailure() ? 1 : 0);                                             \
        },                                                                                                \
        ::testing::ExitedWithCode(0), "")

TEST_F(PrivateTemp, ALinkInItsPlaceIsNotFollowed) {
    // The link at the folder's place is not used: the path falls back under TMPDIR, and a file
    // made afterwards does not appear in the link's target.
    IN_A_FRESH_PROCESS({
        const auto elsewhere = dir.path() / "elsewhere";
        fs::create_directory(elsewhere);
        fs::create_directory_symlink(elsewhere, runtimeDir / "pebblenook");

        const auto folder = PrivateTempFolder::path();
        EXPECT_EQ(folder.parent_path(), dir.path() / "tmp");
        EXPECT_EQ(modeOf(folder), 0700u);
        PrivateTempFolder::createFile("pn-model-");
        EXPECT_TRUE(fs::is_empty(elsewhere));
    });
}

// With the runtime variable unset, the fallback is used, and a second call returns the same
// folder.
TEST_F(PrivateTemp, WithoutARuntimeFolderOneFolderServesTheProcess) {
    IN_A_FRESH_PROCESS({
        ScopedEnvironment none("XDG_RUNTIME_DIR", nullptr);
        const auto folder = PrivateTempFolder::path();
        EXPECT_EQ(folder.parent_path(), dir.path() / "tmp");
        EXPECT_EQ(modeOf(folder), 0700u);
        EXPECT_EQ(PrivateTempFolder::path(), folder);
    });
}

TEST(PrivateTempNames, UUIDsAreVersionFourInLowerCase) {
    // Checks the version 4 layout: hyphens at 8, 13, 18 and 23, the version digit 4 at 14, a
    // variant digit from 8, 9, a or b at 19, and lower-case hex throughout. Two calls differ.
    const auto id = PrivateTempFolder::uuid();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '4');
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
    for (std::size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[i], '-');
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos);
    EXPECT_NE(PrivateTempFolder::uuid(), id);
}

} // namespace
} // namespace pebblenook::test
