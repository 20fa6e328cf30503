#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Database/DatabaseError.hpp"
#include "Support/CatalogFixture.hpp"
#include "Support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <set>
#include <sys/resource.h>
#include <sqlite3.h>

using namespace pebblenook;

namespace {

using ScopedEnv = pebblenook::test::ScopedEnvironment;

TEST(CatalogPaths, DerivedPaths) {
    const CatalogPaths paths("/root");
    EXPECT_EQ(paths.database(), "/root/catalog.sqlite");
    EXPECT_EQ(paths.thumbURL(3, 42), "/root/thumbs/3/42.jpg");
    EXPECT_EQ(paths.frameURL(3, 42, 0), "/root/thumbs/3/42_0.jpg");
    EXPECT_EQ(paths.sceneURL(3, 42, 12.3456), "/root/thumbs/3/42_s12346.jpg");
    EXPECT_EQ(paths.sceneURL(3, 42, 0.0005), "/root/thumbs/3/42_s1.jpg");  // halves away from zero
    EXPECT_EQ(paths.faceURL(7), "/root/faces/7.jpg");
}

TEST(CatalogPaths, DefaultRootFollowsTheEnvironment) {
    {
        ScopedEnv catalog("PEBBLENOOK_CATALOG", "/tmp/elsewhere");
        EXPECT_EQ(CatalogPaths::defaultPaths().root(), "/tmp/elsewhere");
    }
    ScopedEnv catalog("PEBBLENOOK_CATALOG", "");
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/data/home");
        EXPECT_EQ(CatalogPaths::defaultPaths().root(), "/data/home/Pebblenook");
    }
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(CatalogPaths::defaultPaths().root(), "/home/someone/.local/share/Pebblenook");
}

TEST(CatalogOpening, CreatesAMissingRootWithItsThumbsFolder) {
    test::TempDirectory dir;
    const auto root = dir / "a" / "b" / "root";
    Catalog catalog{CatalogPaths(root)};
    EXPECT_TRUE(std::filesystem::is_directory(root / "thumbs"));
    EXPECT_TRUE(std::filesystem::exists(root / "catalog.sqlite"));
}

TEST(CatalogOpening, FailsClearlyOnBadRoots) {
    test::TempDirectory dir;
    // A file stands where the root should be.
    dir.write("blocked", "x");
    EXPECT_THROW(Catalog(CatalogPaths(dir / "blocked" / "root")), std::filesystem::filesystem_error);

    // The database file is not a database: the error says so and the file is left alone.
    dir.write("junk/catalog.sqlite", std::string(8192, 'j'));
    try {
        Catalog catalog{CatalogPaths(dir / "junk")};
        FAIL() << "opened a file that is not a database";
    } catch (const DatabaseError& e) {
        EXPECT_EQ(e.code(), SQLITE_NOTADB);
        EXPECT_NE(std::string(e.what()).find("not a database"), std::string::npos);
    }
    EXPECT_EQ(std::filesystem::file_size(dir / "junk" / "catalog.sqlite"), 8192u);
}

// Each connection's memory is bounded: the writer keeps a 16 MiB cache, each reader
// 8 MiB, and none maps the file (each mapping would count the pages it touches once more).
TEST(CatalogOpening, BoundsEachConnectionsMemory) {
    test::TempDirectory dir;
    Catalog catalog{CatalogPaths(dir / "root")};
    catalog.pool().write([](Connection& db) {
        EXPECT_EQ(db.fetchScalar<std::int64_t>("PRAGMA cache_size"), -16384);
        EXPECT_EQ(db.fetchScalar<std::int64_t>("PRAGMA mmap_size"), 0);
        EXPECT_EQ(db.fetchScalar<std::int64_t>("PRAGMA synchronous"), 1);
        EXPECT_EQ(db.fetchScalar<std::int64_t>("PRAGMA temp_store"), 2);
    });
    catalog.pool().read([](Connection& db) {
        EXPECT_EQ(db.fetchScalar<std::int64_t>("PRAGMA cache_size"), -8192);
        EXPECT_EQ(db.fetchScalar<std::int64_t>("PRAGMA mmap_size"), 0);
        EXPECT_EQ(db.fetchScalar<std::int64_t>("PRAGMA synchronous"), 1);
    });
}

// No reader maps the file, not even during a long read of pages that are in the file
// rather than the log: the pages one scan touched would stay counted in the process's memory.
TEST(CatalogOpening, ReadersReadWithoutMappingTheFile) {
    test::TempDirectory dir;
    Catalog catalog{CatalogPaths(dir / "root")};
    const auto database = catalog.paths().database().string();
    const auto mapped = [&] {
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line)) {
            if (line.size() >= database.size() && line.compare(line.size() - database.size(), database.size(), database) == 0) {
                return true;
            }
        }
        return false;
    };
    catalog.pool().write([](Connection& db) {
        db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen) VALUES ('fp', 'D', 0, 0)");
        for (int i = 0; i < 500; ++i) {
            db.execute("INSERT INTO files (drive_id, path, name, ext, kind, is_dir) VALUES (1, ?, ?, 'txt', 'document', 0)",
                       {"folder/file " + std::to_string(i) + ".txt", "file " + std::to_string(i) + ".txt"});
        }
    });
    // Pages are read through the mapping once they are in the file rather than the log.
    catalog.pool().writeWithoutTransaction([](Connection& db) { db.executeScript("PRAGMA wal_checkpoint(TRUNCATE)"); });
    bool mappedWhileReading = false;
    const auto rows = catalog.pool().read([&](Connection& db) {
        const auto count = db.fetchScalar<std::int64_t>("SELECT count(*) FROM files WHERE name LIKE 'file%'");
        mappedWhileReading = mapped();
        return count;
    });
    EXPECT_EQ(rows, 500);
    EXPECT_FALSE(mappedWhileReading);
    EXPECT_FALSE(mapped());
}

using CatalogTest = test::CatalogFixture;

TEST_F(CatalogTest, SettingsRoundTrip) {
    EXPECT_EQ(catalog->setting("speech_enabled"), std::nullopt);
    catalog->setSetting("speech_enabled", "1");
    catalog->setSetting("speech_enabled", "0");
    EXPECT_EQ(catalog->setting("speech_enabled"), "0");
    EXPECT_EQ(count("SELECT count(*) FROM settings"), 1);
}

TEST_F(CatalogTest, ScanBookkeepingCountsOverlappingWalks) {
    EXPECT_EQ(catalog->notScanningSQL("d.id"), "");
    catalog->beginScan(3);
    catalog->beginScan(7);
    const auto both = catalog->notScanningSQL("d.id");
    EXPECT_TRUE(both == "AND d.id NOT IN (3,7)" || both == "AND d.id NOT IN (7,3)") << both;
    catalog->endScan(3);
    catalog->endScan(7);

    catalog->beginScan(5);
    catalog->beginScan(5);
    catalog->endScan(5);
    EXPECT_EQ(catalog->notScanningSQL("d.id"), "AND d.id NOT IN (5)");
    catalog->endScan(5);
    EXPECT_EQ(catalog->notScanningSQL("d.id"), "");
    catalog->endScan(5);
    EXPECT_EQ(catalog->notScanningSQL("d.id"), "");
}

TEST_F(CatalogTest, ClearingOneDrivesPreviewsMarksThemToBeMadeAgain) {
    const auto nine = addDrive("Nine");
    const auto other = addDrive("Other");
    const auto a = addFile(nine, "a.jpg");
    const auto b = addFile(nine, "b.jpg");
    const auto c = addFile(other, "c.jpg");
    catalog->pool().write([&](Connection& db) {
        db.execute("UPDATE files SET pass_thumb = 1 WHERE id IN (?, ?)", {a, c});
        db.execute("UPDATE files SET pass_thumb = 2 WHERE id = ?", {b});
    });
    dir.write("root/thumbs/" + std::to_string(other) + "/" + std::to_string(c) + ".jpg", "jpeg bytes");

    // The drive has no preview folder: clearing still succeeds and resets its flags.
    catalog->clearThumbnailCache(nine);
    EXPECT_EQ(count("SELECT pass_thumb FROM files WHERE id = " + std::to_string(a)), 0);
    EXPECT_EQ(count("SELECT pass_thumb FROM files WHERE id = " + std::to_string(b)), 2);
    EXPECT_EQ(count("SELECT pass_thumb FROM files WHERE id = " + std::to_string(c)), 1);
    EXPECT_EQ(catalog->thumbnailCacheSize(other), 10);
    EXPECT_EQ(catalog->thumbnailCacheSize(nine), 0);
    EXPECT_EQ(catalog->thumbnailCacheSize(std::nullopt), 10);

    catalog->clearThumbnailCache(std::nullopt);
    EXPECT_EQ(count("SELECT pass_thumb FROM files WHERE id = " + std::to_string(c)), 0);
    EXPECT_EQ(catalog->thumbnailCacheSize(std::nullopt), 0);
    EXPECT_TRUE(std::filesystem::is_directory(catalog->paths().thumbs()));
}

// A clear whose write fails throws and leaves every preview in place with its row; one
// that goes through removes previews and frames, and keeps the scene pictures, which no
// preview pass makes again while the scenes stay.
TEST_F(CatalogTest, ClearingPreviewsTakesOnlyWhatIsMadeAgainAndOnlyOnceItIsAskedFor) {
    const auto drive = addDrive("Disk");
    const auto clip = addFile(drive, "clip.mp4");
    execute("UPDATE files SET pass_thumb = 1, pass_scene = 1 WHERE id = ?", {clip});
    execute("INSERT INTO scenes(file_id, t, tags, text) VALUES (?, 1.5, 'sea', '')", {clip});
    const auto& paths = catalog->paths();
    const std::vector<std::filesystem::path> previews{paths.thumbURL(drive, clip), paths.frameURL(drive, clip, 0),
                                                      paths.frameURL(drive, clip, 1), paths.frameURL(drive, clip, 2)};
    const auto scene = paths.sceneURL(drive, clip, 1.5);
    for (const auto& picture : previews) dir.write(std::filesystem::relative(picture, dir.path()), "jpeg");
    dir.write(std::filesystem::relative(scene, dir.path()), "scene");

    execute("CREATE TRIGGER failing BEFORE UPDATE OF pass_thumb ON files BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    for (const auto& driveId : {std::optional(drive), std::optional<std::int64_t>()}) {
        EXPECT_THROW(catalog->clearThumbnailCache(driveId), std::exception);
        EXPECT_EQ(count("SELECT pass_thumb FROM files WHERE id = " + std::to_string(clip)), 1);
        for (const auto& picture : previews) EXPECT_TRUE(std::filesystem::exists(picture)) << picture;
    }

    execute("DROP TRIGGER failing");
    catalog->clearThumbnailCache(std::nullopt);
    EXPECT_EQ(count("SELECT pass_thumb FROM files WHERE id = " + std::to_string(clip)), 0);
    for (const auto& picture : previews) EXPECT_FALSE(std::filesystem::exists(picture)) << picture;
    EXPECT_TRUE(std::filesystem::exists(scene));
    EXPECT_EQ(catalog->scenes(clip).size(), 1u);
}

// Caps the process's file descriptors for one scope so that only `spare` more can be opened.
class DescriptorBudget {
public:
    explicit DescriptorBudget(int spare) {
        ::getrlimit(RLIMIT_NOFILE, &old_);
        std::set<int> open;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            open.insert(std::stoi(entry.path().filename().string()));
        }
        rlimit capped = old_;
        capped.rlim_cur = 0;
        for (int free = 0; free < spare; ++capped.rlim_cur) {
            if (!open.contains(int(capped.rlim_cur))) ++free;
        }
        ::setrlimit(RLIMIT_NOFILE, &capped);
    }
    ~DescriptorBudget() { ::setrlimit(RLIMIT_NOFILE, &old_); }
    DescriptorBudget(const DescriptorBudget&) = delete;
    DescriptorBudget& operator=(const DescriptorBudget&) = delete;

private:
    rlimit old_{};
};

TEST_F(CatalogTest, PreviewCacheSizeGoesOnPastAFolderItCannotOpen) {
    // Two drive folders, each with a preview beside a chain of nested folders deeper
    // than the descriptors left: a walk holding one descriptor per level cannot open
    // the deep end of the first chain and must still count everything it can.
    for (const std::string top : {"1", "2"}) {
        std::filesystem::path folder = std::filesystem::path("root/thumbs") / top;
        dir.write(folder / "preview.jpg", "12345");
        for (int level = 0; level < 16; ++level) folder /= "f";
        dir.write(folder / "deep.jpg", "1234567");
    }
    std::int64_t size = 0;
    {
        const DescriptorBudget budget(4);
        size = catalog->thumbnailCacheSize(std::nullopt);
    }
    EXPECT_EQ(size, 24);
}

TEST_F(CatalogTest, AccentedNameIsFoundByItsPlainSpelling) {
    const auto drive = addDrive("D");
    addFile(drive, "Fotos/Café Crème.jpg");
    addFile(drive, "Fotos/Zürich Übersicht.pdf");
    catalog->pool().read([](Connection& db) {
        EXPECT_EQ(db.fetchScalar<std::int64_t>("SELECT count(*) FROM fts WHERE fts MATCH ?", {"cafe creme"}), 1);
        EXPECT_EQ(db.fetchScalar<std::int64_t>("SELECT count(*) FROM fts WHERE fts MATCH ?", {"zurich"}), 1);
        EXPECT_EQ(db.fetchScalar<std::int64_t>("SELECT count(*) FROM fts WHERE fts MATCH ?", {"ub*"}), 1);
        EXPECT_EQ(db.fetchScalar<std::int64_t>("SELECT count(*) FROM fts WHERE fts MATCH ?", {"fotos"}), 2);
    });
}

} // namespace
