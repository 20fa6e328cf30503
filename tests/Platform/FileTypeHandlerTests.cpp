/*
 * Tests that an extension maps to a MIME type through globs2 files and that a default application
 * is picked from mimeapps.list sections and mimeinfo.cache. The fixture points the four XDG
 * variables into a temporary folder, so every lookup sees only the files the test wrote there.
 * Files written partway through a test are seen by the next call.
 */
#include "PebblenookCore/Platform/FileTypeHandler.hpp"

#include "Support/ScopedEnvironment.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

namespace pebblenook::test {
namespace {

using platform::FileTypeHandler;

// A desktop of the test's own: user and system folders for the MIME database and the applications.
class FileTypeHandlerTest : public ::testing::Test {
protected:
    // Declared first, so it is built before the environment members that take its path and is
    // destroyed after they put the variables back.
    TempDirectory dir{"pebblenook-filetype"};
    ScopedEnvironment dataHome{"XDG_DATA_HOME", (dir.path() / "user").c_str()};
    ScopedEnvironment dataDirs{"XDG_DATA_DIRS", (dir.path() / "system").c_str()};
    ScopedEnvironment configHome{"XDG_CONFIG_HOME", (dir.path() / "config").c_str()};
    ScopedEnvironment configDirs{"XDG_CONFIG_DIRS", (dir.path() / "etc").c_str()};

    void SetUp() override {
        // Each globs2 line reads weight:type:pattern. The comment line must be passed over, and
        // both types get weight 50.
        dir.write("system/mime/globs2", "# comment\n50:text/plain:*.txt\n50:application/x-fcpxml:*.fcpxml\n");
        // A bare header is enough: the desktop files only need to exist for an application to
        // count as installed.
        dir.write("system/applications/viewer.desktop", "[Desktop Entry]\n");
        dir.write("system/applications/editor.desktop", "[Desktop Entry]\n");
    }
};

TEST_F(FileTypeHandlerTest, TheTypeComesFromTheGlobOfTheExtension) {
    EXPECT_EQ(FileTypeHandler::mimeType("fcpxml"), "application/x-fcpxml");
    EXPECT_EQ(FileTypeHandler::mimeType("FCPXML"), "application/x-fcpxml") << "globs ignore case unless marked";
    // No glob names this extension, so there is no type.
    EXPECT_EQ(FileTypeHandler::mimeType("edl"), std::nullopt);
    // A heavier glob of the user's wins.
    dir.write("user/mime/globs2", "80:application/vnd.editor-project:*.fcpxml\n");
    EXPECT_EQ(FileTypeHandler::mimeType("fcpxml"), "application/vnd.editor-project");
}

TEST_F(FileTypeHandlerTest, AnInstalledDefaultWinsThenAssociationsThenTheCache) {
    EXPECT_EQ(FileTypeHandler::defaultApplication("fcpxml"), std::nullopt) << "no application claims the type";

    // With only the cache, the cache's entry is the answer.
    dir.write("system/applications/mimeinfo.cache", "[MIME Cache]\napplication/x-fcpxml=viewer.desktop;\n");
    EXPECT_EQ(FileTypeHandler::defaultApplication("fcpxml"), "viewer.desktop");

    // Added Associations in the system configuration outrank the cache, so editor replaces viewer.
    dir.write("etc/mimeapps.list", "[Added Associations]\napplication/x-fcpxml=editor.desktop;\n");
    EXPECT_EQ(FileTypeHandler::defaultApplication("fcpxml"), "editor.desktop");

    // A default whose desktop file is gone is passed over for the next one.
    dir.write("config/mimeapps.list",
              "[Default Applications]\napplication/x-fcpxml=removed.desktop;../../bin/sh;viewer.desktop;\n");
    // The user's default list is tried in order: removed.desktop has no file and the path-like
    // entry is passed over, so viewer.desktop wins over the associated editor.
    EXPECT_EQ(FileTypeHandler::defaultApplication("fcpxml"), "viewer.desktop");
    // text/plain is known, but no source names an application for it.
    EXPECT_EQ(FileTypeHandler::defaultApplication("txt"), std::nullopt);
}

} // namespace
} // namespace pebblenook::test
