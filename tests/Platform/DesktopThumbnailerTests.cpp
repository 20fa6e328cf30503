/*
 * Tests DesktopThumbnailer on a desktop made of temporary folders. XDG_DATA_HOME and XDG_DATA_DIRS
 * point into the test directory, a globs2 file maps extensions to MIME types, and the .thumbnailer
 * entries name shell scripts. preview goes from a file and its extension to a type, an entry and a
 * shrunk picture. forType picks the entry for a type, and run executes one entry under a time
 * limit and throws when its result cannot be used. The scripts record the arguments they got,
 * separated by NUL bytes, so the expansion of %u, %i, %o, %s and %% can be checked exactly.
 */
#include "PebblenookCore/Platform/DesktopThumbnailer.hpp"

#include "PebblenookCore/Platform/ImageFiles.hpp"
#include "PebblenookCore/Platform/PrivateTempFolder.hpp"

#include "Support/ScopedEnvironment.hpp"
#include "Support/SolidPicture.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;
using platform::DesktopThumbnailer;

// A desktop of the test's own: a MIME type for ".pebbledoc" and thumbnailers that
// are shell scripts, so what they were given and what they leave is the test's.
class DesktopThumbnailerTest : public ::testing::Test {
protected:
    TempDirectory dir{"pebblenook-thumbnailers"};
    // For the fixture's life, the lookup reads only the test's user and system folders.
    ScopedEnvironment dataHome{"XDG_DATA_HOME", (dir.path() / "user").c_str()};
    ScopedEnvironment dataDirs{"XDG_DATA_DIRS", (dir.path() / "system").c_str()};
    fs::path red = dir / "red.jpg";

    void SetUp() override {
        // Each globs2 line is weight:type:pattern. text/x-nothing is given a type but no
        // thumbnailer.
        dir.write("system/mime/globs2", "50:application/x-pebbledoc:*.pebbledoc\n50:text/x-nothing:*.nothing\n");
        // A solid red 64x32 JPEG. Its 2:1 shape shows in the shrunk size that the aspect ratio is
        // kept.
        platform::ImageFiles::writeJPEG(solidPicture(64, 32, 255, 0, 0), red, 0.9);
    }
    // An executable script whose body runs with the thumbnailer's arguments.
    fs::path script(const std::string& name, const std::string& body) {
        const auto file = dir.write("bin/" + name, "#!/bin/sh\n" + body + "\n");
        // owner_all adds execute permission so the script can run.
        fs::permissions(file, fs::perms::owner_all);
        return file;
    }
    DesktopThumbnailer::Entry entry(const fs::path& program) {
        // The fixed arguments put %o second after -i and -o, so the scripts find the output path
        // in "$4".
        return {program, {"-i", "%i", "-o", "%o", "-s", "%s"}, {"application/x-pebbledoc"}};
    }
    std::vector<std::string> argumentsSeen() {
        std::ifstream in(dir / "arguments", std::ios::binary);
        std::vector<std::string> seen;
        // Splitting on '\0' matches the scripts' printf '%s\0', so an argument holding a space
        // stays whole.
        for (std::string argument; std::getline(in, argument, '\0');) seen.push_back(argument);
        return seen;
    }
};

TEST_F(DesktopThumbnailerTest, TheTypesThumbnailerGetsItsArgumentsAsAListAndItsPictureIsShrunk) {
    // Records every argument, then copies the red JPEG to $6, which is where %o falls in the Exec
    // line below.
    const auto program = script("maker", "printf '%s\\0' \"$@\" > '" + (dir / "arguments").string() + "'\ncp '" +
                                             red.string() + "' \"$6\"");
    // Exec gives nine arguments: "first word", the %u URI, -i, file, -o, output, -s, size and
    // "100%". The wanted type is the second entry in MimeType.
    dir.write("system/thumbnailers/maker.thumbnailer",
              "[Thumbnailer Entry]\nTryExec=" + program.string() + "\nExec=" + program.string() +
                  " \"first word\" %u -i %i -o %o -s %s 100%%\nMimeType=application/x-other;application/x-pebbledoc;\n");
    // The name holds a space, $(...) and quotes. It must reach the thumbnailer as one argument; a
    // shell that expanded it would create pwned.
    const auto file = dir.write("drive/odd $(touch pwned) 'name'.pebbledoc", "document");

    const auto picture = DesktopThumbnailer::preview(file, "pebbledoc", 16);
    ASSERT_TRUE(picture);
    // A 64x32 picture shrunk to a longest side of 16 gives 16x8.
    EXPECT_EQ(picture->width, 16);
    EXPECT_EQ(picture->height, 8);
    const auto seen = argumentsSeen();
    ASSERT_EQ(seen.size(), 9u);
    EXPECT_EQ(seen[0], "first word");
    // %u becomes a file URI with the space, $, parentheses and quotes percent-encoded.
    EXPECT_EQ(seen[1], "file://" + (dir / "drive").string() + "/odd%20%24%28touch%20pwned%29%20%27name%27.pebbledoc");
    EXPECT_EQ(seen[3], file.string());
    const fs::path output = seen[5];
    // The output path lies in a fresh subfolder of the private temporary folder, and that
    // subfolder is gone after the run.
    EXPECT_EQ(output.parent_path().parent_path(), platform::PrivateTempFolder::path()) << "a folder of our own";
    EXPECT_FALSE(fs::exists(output.parent_path())) << "removed after the run";
    EXPECT_EQ(seen[7], "16");
    // %% becomes a single literal %.
    EXPECT_EQ(seen[8], "100%");
    EXPECT_FALSE(fs::exists(dir / "drive" / "pwned"));
    // A relative check looks in the current directory, where an expanded $(touch) would also have
    // written.
    EXPECT_FALSE(fs::exists("pwned"));

    // text/x-nothing has a type, but no entry lists it.
    EXPECT_EQ(DesktopThumbnailer::preview(file, "nothing", 16), std::nullopt) << "no thumbnailer for the type";
    EXPECT_EQ(DesktopThumbnailer::preview(file, "unknown", 16), std::nullopt) << "no type for the extension";
}

TEST_F(DesktopThumbnailerTest, TheUsersThumbnailerComesFirstAndUninstalledOnesAreLeftOut) {
    // These scripts are never run: forType only chooses an entry.
    const auto mine = script("mine", "true");
    const auto theirs = script("theirs", "true");
    const auto entryFile = [](const std::string& tryExec, const fs::path& program) {
        return "[Thumbnailer Entry]\nTryExec=" + tryExec + "\nExec=" + program.string() +
               " %i %o\nMimeType=application/x-pebbledoc;\n";
    };
    dir.write("system/thumbnailers/a.thumbnailer", entryFile(theirs.string(), theirs));
    // The user's entry has a TryExec that names no installed program, so the system entry is used.
    dir.write("user/thumbnailers/b.thumbnailer", entryFile("no-such-thumbnailer-here", mine));
    EXPECT_EQ(DesktopThumbnailer::forType("application/x-pebbledoc")->program, theirs)
        << "the user's entry names a program that is not installed";
    dir.write("user/thumbnailers/b.thumbnailer", entryFile(mine.string(), mine));
    // Once its TryExec exists, the user's entry wins over the system one.
    EXPECT_EQ(DesktopThumbnailer::forType("application/x-pebbledoc")->program, mine);
    EXPECT_EQ(DesktopThumbnailer::forType("application/x-other"), std::nullopt);
    // An entry without Exec is left out.
    dir.write("user/thumbnailers/b.thumbnailer", "[Thumbnailer Entry]\nMimeType=application/x-pebbledoc;\n");
    EXPECT_EQ(DesktopThumbnailer::forType("application/x-pebbledoc")->program, theirs) << "no Exec, no entry";
}

TEST_F(DesktopThumbnailerTest, AThumbnailerThatHangsFailsOrLeavesTooMuchGivesNoPicture) {
    const auto file = dir.write("drive/report.pebbledoc", "document");
    const struct {
        const char* name;
        std::string body;
    } cases[] = {
        {"hangs", "sleep 60"},
        {"fails", "cp '" + red.string() + "' \"$4\"; exit 1"},
        {"silent", "true"},
        {"huge", "head -c " + std::to_string(DesktopThumbnailer::maxPictureBytes + 1) + " /dev/zero > \"$4\""},
        {"links", "ln -s '" + red.string() + "' \"$4\""},
        {"chatty", "head -c 200000 /dev/zero; cp '" + red.string() + "' \"$4\""},
        {"garbage", "echo 'not a picture' > \"$4\""},
    };
    for (const auto& c : cases) {
        // Each case runs under a 500 ms limit and must throw. One hangs, one exits 1 after writing
        // a picture and one writes nothing. One writes one byte over maxPictureBytes, one leaves a
        // symlink, one prints 200000 bytes to stdout first and one writes text that is not a
        // picture.
        EXPECT_THROW(DesktopThumbnailer::run(entry(script(c.name, c.body)), file, 16, std::chrono::milliseconds(500)),
                     std::runtime_error)
            << c.name;
    }
    const auto works = entry(script("works", "cp '" + red.string() + "' \"$4\""));
    // The same command shape with a real copy and a 5000 ms limit gives a picture 16 wide.
    EXPECT_EQ(DesktopThumbnailer::run(works, file, 16, std::chrono::milliseconds(5000)).width, 16);
}

// A stand-in thumbnailer fed a crafted file: it means to write 200 MB into its output
// (and a second file beside it) before it exits, then notes how large they grew.
TEST_F(DesktopThumbnailerTest, AThumbnailerCannotWritePastTheCapWhileItRuns) {
    const auto file = dir.write("drive/crafted.pebbledoc", "document");
    const auto sizes = dir / "sizes";
    // Tries to write 209715200 bytes to $4 and as many to a second file, then records both sizes.
    // The run must throw, and stat shows how far the writes got while the script was running.
    const auto program =
        script("flood", "head -c 209715200 /dev/zero > \"$4\"\nhead -c 209715200 /dev/zero > \"$4.more\"\n"
                        "stat -c %s \"$4\" \"$4.more\" > '" + sizes.string() + "'\nexit 0");
    EXPECT_THROW(DesktopThumbnailer::run(entry(program), file, 16, std::chrono::milliseconds(60000)),
                 std::runtime_error);
    std::ifstream in(sizes);
    std::uintmax_t largest = 0;
    int files = 0;
    // Each size read counts one file, and largest keeps the biggest.
    for (std::uintmax_t size = 0; in >> size; ++files) largest = std::max(largest, size);
    // Two sizes mean the script went on to its stat line instead of being stopped by the cap.
    EXPECT_EQ(files, 2) << "the thumbnailer ran to its end";
    EXPECT_LE(largest, DesktopThumbnailer::maxPictureBytes);
}

} // namespace
} // namespace pebblenook::test
