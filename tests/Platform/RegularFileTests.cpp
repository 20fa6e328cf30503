#include "PebblenookCore/Platform/RegularFile.hpp"

#include "Support/SpecialFiles.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace pebblenook::test {
namespace {

using platform::RegularFile;

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RegularFile, OpensAFileAndItsLinkWithTheirSize) {
    const TempDirectory folder;
    const auto file = folder.write("notes.txt", "twelve bytes");
    std::filesystem::create_symlink(file, folder / "link.txt");
    for (const auto& path : {file, folder / "link.txt"}) {
        const RegularFile opened(path);
        EXPECT_EQ(opened.size(), 12);
        EXPECT_EQ(readAll(opened.reopenPath()), "twelve bytes");
        EXPECT_TRUE(RegularFile::isRegular(path));
    }
}

// The check the tests of pipes rely on: it tells an open that waits for a writer from
// one that does not, whatever either takes.
TEST(PipeWriterCheck, TellsAnOpenThatWaitsForAWriterFromOneThatDoesNot) {
    const TempDirectory folder;
    const auto pipe = folder / "pipe.txt";
    makePipe(pipe);
    for (const int flags : {O_RDONLY, O_RDONLY | O_NONBLOCK}) {
        const bool unaided = returnsWithoutPipeWriter(
            [&] {
                const int fd = ::open(pipe.c_str(), flags | O_CLOEXEC);
                if (fd >= 0) ::close(fd);
            },
            {pipe});
        EXPECT_EQ(unaided, (flags & O_NONBLOCK) != 0) << flags;
    }
}

// Opening a pipe without a writer would wait for ever; the test would hang, not fail,
// were it waited on.
TEST(RegularFile, RefusesPipesSocketsDevicesAndFoldersWithoutWaiting) {
    const TempDirectory folder;
    makePipe(folder / "pipe.txt");
    makeSocket(folder / "socket.m4a");
    std::filesystem::create_directories(folder / "folder.jpg");
    // A link to a device: the same refusal as a device node on a drive, without root.
    std::filesystem::create_symlink("/dev/zero", folder / "zero.bin");
    std::vector<std::filesystem::path> special = {folder / "pipe.txt", folder / "socket.m4a", folder / "folder.jpg",
                                                  folder / "zero.bin"};
    if (makeDevice(folder / "device.mp4")) special.push_back(folder / "device.mp4");
    const bool unaided = returnsWithoutPipeWriter(
        [&] {
            for (const auto& path : special) {
                EXPECT_THROW(RegularFile{path}, RegularFile::NotRegular) << path;
                EXPECT_FALSE(RegularFile::isRegular(path)) << path;
            }
        },
        {folder / "pipe.txt"});
    EXPECT_TRUE(unaided) << "the open waited for a writer";
}

TEST(RegularFile, AMissingFileIsASystemError) {
    const TempDirectory folder;
    try {
        const RegularFile opened(folder / "missing.txt");
        FAIL() << "opened";
    } catch (const RegularFile::NotRegular&) {
        FAIL() << "a missing file is no special file";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

// A file replaced under its name while it is read: the reader goes on with the file
// it opened, and the name it hands a library opens that same file.
TEST(RegularFile, AReplacedFileIsReadAsOpened) {
    const TempDirectory folder;
    const auto file = folder.write("live.txt", "first version");
    const RegularFile opened(file);
    const auto replacement = folder.write("new.txt", "second, longer version");
    std::filesystem::rename(replacement, file);
    EXPECT_EQ(readAll(opened.reopenPath()), "first version");
    EXPECT_EQ(opened.size(), 13);
    EXPECT_EQ(readAll(file), "second, longer version");
}

} // namespace
} // namespace pebblenook::test
