/*
 * Tests how the autostart entry quotes a program path into its Exec value, which program the entry
 * should start, and how switching autostart writes and removes the desktop entry. Each test works
 * in a temporary directory of its own. The last test also points XDG_CONFIG_HOME there for the
 * test's length through a scoped environment variable.
 */
#include "Pebblenook/PebblenookApp/AutostartEntry.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace pebblenook::test {
namespace {

using app::AutostartEntry;

TEST(AutostartEntry, TheProgramPathIsQuotedSoItStaysOneArgument) {
    // Each pair is a path and the exact Exec text expected. The path is wrapped in double quotes.
    // `$`, backtick and quote are each preceded by a doubled backslash, a backslash becomes four,
    // and `%` is doubled to `%%`.
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/pebblenook", R"("/usr/bin/pebblenook")"},
        {"/opt/My Apps/pebblenook", R"("/opt/My Apps/pebblenook")"},
        {"/x/$HOME`id`\"q\"", R"("/x/\\$HOME\\`id\\`\\"q\\"")"},
        {"/x/back\\slash", R"("/x/back\\\\slash")"},
        {"/x/100%u", R"("/x/100%%u")"},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(AutostartEntry::execValue(path), expected) << path;
    // A newline would start a second line in the entry file, so execValue must refuse the path
    // with std::system_error.
    EXPECT_THROW(AutostartEntry::execValue("/x/line\nExec=rm"), std::system_error);
}

TEST(AutostartEntry, AnInstalledProgramIsStartedRatherThanABuildFolders) {
    TempDirectory dir("pebblenook-autostart-program");
    const auto installed = dir.write("usr/bin/pebblenook", "#!/bin/sh\n");
    const auto build = dir.path() / "build" / "Pebblenook" / "Pebblenook";
    const auto missing = dir.path() / "nowhere" / "bin" / "pebblenook";
    // The installed copy was written as a plain file without the execute bit, so it does not count
    // yet and the running program's own path is kept.
    EXPECT_EQ(AutostartEntry::program(build, installed), build) << "not executable: no program";
    std::filesystem::permissions(installed, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    EXPECT_EQ(AutostartEntry::program(build, installed), installed);
    EXPECT_EQ(AutostartEntry::program(build, missing), build) << "nothing installed";
    const auto other = dir.path() / "opt" / "bin" / "pebblenook";
    // A running program outside the build folder is returned as it is, even though an executable
    // installed copy exists.
    EXPECT_EQ(AutostartEntry::program(other, installed), other) << "an installed copy starts itself";
}

TEST(AutostartEntry, SwitchingWritesAndRemovesTheEntry) {
    TempDirectory config("pebblenook-autostart");
    ScopedEnvironment home("XDG_CONFIG_HOME", config.path().c_str());
    // The entry's location follows XDG_CONFIG_HOME, under autostart/pebblenook.desktop.
    EXPECT_EQ(AutostartEntry::path(), config.path() / "autostart" / "pebblenook.desktop");
    EXPECT_FALSE(AutostartEntry::isEnabled());
    AutostartEntry::setEnabled(true, "/usr/bin/pebblenook");
    EXPECT_TRUE(AutostartEntry::isEnabled());
    std::ifstream in(AutostartEntry::path());
    std::stringstream text;
    text << in.rdbuf();
    // The newlines on both sides make this match a whole Exec line, not part of a longer one.
    EXPECT_NE(text.str().find("\nExec=\"/usr/bin/pebblenook\"\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("Type=Application"), std::string::npos);

    AutostartEntry::setEnabled(false, "/usr/bin/pebblenook");
    EXPECT_FALSE(std::filesystem::exists(AutostartEntry::path()));
    AutostartEntry::setEnabled(false, "/usr/bin/pebblenook");  // already off: no error

    // The file exists but says Hidden=true, so isEnabled must read what the entry says, not only
    // check that the file exists.
    config.write("autostart/pebblenook.desktop", "[Desktop Entry]\nExec=pebblenook\nHidden=true\n");
    EXPECT_FALSE(AutostartEntry::isEnabled()) << "an entry the user switched off";
}

} // namespace
} // namespace pebblenook::test
