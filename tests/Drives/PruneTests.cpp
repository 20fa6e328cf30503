#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace pebblenook;

namespace {

class PruneTest : public test::CatalogFixture {
protected:
    std::set<std::string> paths(std::int64_t driveId) {
        std::set<std::string> out;
        catalog->pool().read([&](Connection& db) {
            db.forEach("SELECT path FROM files WHERE drive_id = ?", {driveId},
                       [&](const Row& row) { out.insert(row.get<std::string>("path")); });
        });
        return out;
    }
    void folders(std::int64_t driveId, std::initializer_list<const char*> list) {
        for (const char* path : list) addFile(driveId, path, 0, true);
    }
};

TEST_F(PruneTest, WindowsSystemFoldersGoOnlyFromWindowsVolumes) {
    const auto windows = addDrive("C");
    folders(windows, {"Windows", "Windows/System32", "Program Files", "Windows.old", "WindowsApps", "Users",
                      "Users/ann", "Users/ann/AppData", "Users/ann/AppData/Local", "Users/ann/Documents", "Users/bob",
                      "Users/bob/AppData"});
    for (int i = 0; i < 4500; ++i) addFile(windows, "Windows/System32/f" + std::to_string(i) + ".dll");
    addFile(windows, "pagefile.sys");
    addFile(windows, "Users/ann/Documents/letter.docx");
    addFile(windows, "Users/ann/AppData/Local/cache.bin");

    const auto halfWindows = addDrive("D");
    folders(halfWindows, {"Windows", "Windows/System32"});
    addFile(halfWindows, "pagefile.sys");
    catalog->pool().write([](Connection& db) { db.execute("UPDATE drives SET file_count = 777"); });

    EXPECT_EQ(catalog->pruneWindowsSystemFiles(), 3 + 4500 + 1 + 4);  // folders, dlls, pagefile, AppData
    EXPECT_EQ(paths(windows), (std::set<std::string>{"Windows.old", "WindowsApps", "Users", "Users/ann",
                                                     "Users/ann/Documents", "Users/ann/Documents/letter.docx",
                                                     "Users/bob"}));
    EXPECT_EQ(paths(halfWindows).size(), 3u);
    EXPECT_EQ(count("SELECT file_count FROM drives WHERE id = " + std::to_string(windows)), 1);
    EXPECT_EQ(count("SELECT file_count FROM drives WHERE id = " + std::to_string(halfWindows)), 777);
    EXPECT_EQ(count("SELECT count(*) FROM fts WHERE fts MATCH 'pagefile'"), 1);
}

TEST_F(PruneTest, GeneratedFilesAndProjectCachesGo) {
    const auto drive = addDrive("Work");
    folders(drive, {"Games", "Games/Demo", "Games/Demo/ProjectSettings", "Games/Demo/Library", "Games/Demo/Temp",
                    "Games/Demo/Logs", "Games/Demo/obj", "Games/Demo/Assets", "Games/Demo/Library/deep", "Thumbs.db",
                    "ProjectSettings", "Library"});
    addFile(drive, "Games/Demo/Library/deep/artifact.bin");
    addFile(drive, "Games/Demo/Assets/hero.png");
    addFile(drive, "Games/Demo/Assets/hero.png.meta");
    addFile(drive, "Photos/THUMBS.DB");
    addFile(drive, "Code/x.pyc");
    addFile(drive, "Library/cache.db");  // a project at the drive root owns this Library

    EXPECT_EQ(catalog->pruneGeneratedFiles(), 6 + 2 + 3);  // Demo caches, root Library, junk files
    EXPECT_EQ(paths(drive), (std::set<std::string>{"Games", "Games/Demo", "Games/Demo/ProjectSettings",
                                                   "Games/Demo/Assets", "Games/Demo/Assets/hero.png", "Thumbs.db",
                                                   "ProjectSettings"}));
    EXPECT_EQ(count("SELECT file_count FROM drives"), 1);
}

TEST_F(PruneTest, NothingToPruneRewritesNothing) {
    const auto drive = addDrive("Clean");
    addFile(drive, "a.jpg");
    catalog->pool().write([](Connection& db) { db.execute("UPDATE drives SET file_count = 42"); });
    EXPECT_EQ(catalog->pruneWindowsSystemFiles(), 0);
    EXPECT_EQ(catalog->pruneGeneratedFiles(), 0);
    EXPECT_EQ(count("SELECT file_count FROM drives"), 42);
}

} // namespace
