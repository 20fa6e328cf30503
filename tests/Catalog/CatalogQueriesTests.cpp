/*
 * Checks the catalog's read queries (folder listings and their paging, drive and file lookup,
 * per-drive statistics) and its writes for updating and removing drives and for the queue of
 * pending opens. Most tests add rows through the shared fixture and compare what the catalog
 * returns. One reads SQLite's query plan to hold folder listings to the files_folder_order index
 * with no sort and no scan. A second fixture fills a drive with more rows than DriveRemoval
 * deletes per transaction, so removal is checked across several transactions, including a run cut
 * short by a trigger.
 */
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/DriveRemoval.hpp"
#include "PebblenookCore/Database/DatabaseError.hpp"
#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

using namespace pebblenook;

namespace {

class CatalogQueries : public test::CatalogFixture {
protected:
    // Reduces records to their paths so that a whole listing, order included, compares in one
    // expectation.
    static std::vector<std::string> paths(const std::vector<FileRecord>& files) {
        std::vector<std::string> out;
        for (const auto& file : files) out.push_back(file.path);
        return out;
    }
};

using Paths = std::vector<std::string>;

// Only direct children are listed, folders first and then names ignoring case. "" stands for the
// drive's root, and rows of the other drive never appear even at the same path.
TEST_F(CatalogQueries, ChildrenListOneFolderFoldersFirstThenByNameIgnoringCase) {
    const auto drive = addDrive("Disk");
    const auto other = addDrive("Other");
    for (const char* folder : {"zdir", "a", "a/b", "a/b/c"}) addFile(drive, folder, 0, true);
    for (const char* file : {"Banana.txt", "apple.txt", "a/b/x.jpg", "a/b/Y.jpg", "a/b/c/deep.txt", "a/bc.txt"}) {
        addFile(drive, file);
    }
    addFile(other, "a/b/elsewhere.jpg");

    EXPECT_EQ(paths(catalog->children(drive, "")), (Paths{"a", "zdir", "apple.txt", "Banana.txt"}));
    EXPECT_EQ(paths(catalog->children(drive, "a/b")), (Paths{"a/b/c", "a/b/x.jpg", "a/b/Y.jpg"}));
    // "a/bc.txt" shares the text "a/b" but lists under "a", so children are found by parent folder
    // and not by path prefix.
    EXPECT_EQ(paths(catalog->children(drive, "a")), (Paths{"a/b", "a/bc.txt"}));
    // The parent key of "a/b/" ends in two slashes, which no row has.
    EXPECT_TRUE(catalog->children(drive, "a/b/").empty());
    EXPECT_TRUE(catalog->children(drive, "missing").empty());

    // `folders` keeps only the folder rows of the same listing; a folder with no subfolders gives
    // none.
    EXPECT_EQ(paths(catalog->folders(drive, "a/b")), (Paths{"a/b/c"}));
    EXPECT_EQ(paths(catalog->folders(drive, "")), (Paths{"a", "zdir"}));
    EXPECT_TRUE(catalog->folders(drive, "a/b/c").empty());

    const auto children = catalog->children(drive, "a/b");
    EXPECT_TRUE(children[0].isDir);
    EXPECT_EQ(children[1].name, "x.jpg");
    EXPECT_EQ(children[1].kind, FileKind::image);
}

TEST_F(CatalogQueries, ChildrenComeInOrderFromTheFolderIndexWithoutASort) {
    // The parent key comes from rtrim(path, replace(path, '/', '')): it strips the trailing
    // characters that are not slashes, leaving the path up to its last slash. So "a/b/x.jpg" gives
    // "a/b/", and a top-level "a" gives "".
    const std::string folder = "SELECT * FROM files WHERE drive_id = ?1 AND rtrim(path, replace(path, '/', '')) = ?2";
    // The id ends the order so that rows whose names tie ignoring case still have one fixed order
    // for paging.
    const std::string order = " ORDER BY is_dir DESC, name COLLATE NOCASE, id";
    struct Case {
        std::string condition, limit, range;
        std::vector<DatabaseValue> arguments;
    };
    // Each case is a listing query as paging builds it: the whole folder, the first page, a page
    // resumed after a folder named "n" with id 5, and the step from folders to files (is_dir < 1).
    // The last case adds a filter on is_dir. `range` is the part of the plan that shows how the
    // index is entered.
    const Case cases[] = {
        {"", "", "<expr>=?)", {1, "a/"}},
        {"", " LIMIT 500", "<expr>=?)", {1, "a/"}},
        {" AND is_dir = ?3 AND (name > ?4 COLLATE NOCASE OR (name = ?4 COLLATE NOCASE AND id > ?5))", " LIMIT 500",
         "is_dir=? AND name>?)", {1, "a/", 1, "n", 5}},
        {" AND is_dir < ?3", " LIMIT 500", "is_dir<?)", {1, "a/", 1}},
        {" AND is_dir <> 0", "", "<expr>=?)", {1, "a/"}},
    };
    for (const auto& c : cases) {
        std::string plan;
        catalog->pool().read([&](Connection& db) {
            db.forEach("EXPLAIN QUERY PLAN " + folder + c.condition + order + c.limit, c.arguments,
                       [&](const Row& row) { plan += row.get<std::string>("detail") + "\n"; });
        });
        // The plan must use the folder index and the expected range, and show no temporary B-tree
        // (a sort) and no SCAN (a full pass over a table or index).
        EXPECT_NE(plan.find("USING INDEX files_folder_order"), std::string::npos) << plan;
        EXPECT_NE(plan.find(c.range), std::string::npos) << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
        EXPECT_EQ(plan.find("SCAN"), std::string::npos) << plan;
    }
}

TEST_F(CatalogQueries, ChildrenReadAPageAtATimeGiveTheWholeFolderInOrder) {
    const auto drive = addDrive("Disk");
    const auto other = addDrive("Other");
    // Names equal but for letter case tie, and the id decides between them.
    for (const char* folder : {"Big", "Big/Zed", "Big/dup", "Big/b", "Big/DUP2", "Big/b/inner"}) {
        addFile(drive, folder, 0, true);
    }
    for (const char* file : {"Big/dup.txt", "Big/a.jpg", "Big/DUP.TXT", "Big/Dup.txt", "Big/c.mov", "Big/B.pdf",
                             "Big/b/inner.txt", "Big.txt"}) {
        addFile(drive, file);
    }
    addFile(other, "Big/a.jpg");
    // Folders come first (b, dup, DUP2, Zed), then files. The three names equal to "dup.txt"
    // ignoring case keep the order they were added in. "Big.txt" and "Big/b/inner.txt" lie outside
    // the folder.
    const auto whole = catalog->children(drive, "Big");
    EXPECT_EQ(paths(whole), (Paths{"Big/b", "Big/dup", "Big/DUP2", "Big/Zed", "Big/a.jpg", "Big/B.pdf", "Big/c.mov",
                                   "Big/dup.txt", "Big/DUP.TXT", "Big/Dup.txt"}));
    // The limits include 9 and 10 around the folder's 10 rows: with 10, the first page is full, so
    // one more page is read and comes back empty.
    const std::size_t limits[] = {1, 2, 3, 4, 9, 10, 50, std::numeric_limits<std::size_t>::max()};
    for (const std::size_t limit : limits) {
        std::vector<FileRecord> joined;
        for (int pages = 0; pages < 20; ++pages) {
            // The last row received is the cursor for the next page; nullptr starts from the first
            // row.
            auto page = catalog->children(drive, "Big", joined.empty() ? nullptr : &joined.back(), limit);
            EXPECT_LE(page.size(), limit);
            joined.insert(joined.end(), page.begin(), page.end());
            // A page shorter than the limit is the end; the cap of 20 pages only keeps a paging
            // fault from looping.
            if (page.size() < limit) break;
        }
        EXPECT_EQ(joined, whole) << "pages of " << limit;
    }
    // A limit of 0, a cursor at the folder's last row, and a folder that doesn't exist each give
    // an empty page.
    EXPECT_TRUE(catalog->children(drive, "Big", nullptr, 0).empty());
    EXPECT_TRUE(catalog->children(drive, "Big", &whole.back(), 5).empty());
    EXPECT_TRUE(catalog->children(drive, "missing", nullptr, 5).empty());
}

// Drives are ordered by name ignoring case; `drive` and `file` give an empty optional for an
// unknown id.
TEST_F(CatalogQueries, DrivesAreListedByNameIgnoringCaseAndReadOneByOne) {
    const auto gamma = addDrive("gamma");
    addDrive("alpha");
    addDrive("Beta");
    std::vector<std::string> names;
    for (const auto& drive : catalog->drives()) names.push_back(drive.name);
    EXPECT_EQ(names, (Paths{"alpha", "Beta", "gamma"}));

    ASSERT_TRUE(catalog->drive(gamma));
    EXPECT_EQ(catalog->drive(gamma)->name, "gamma");
    EXPECT_FALSE(catalog->drive(9999));

    const auto file = addFile(gamma, "photo.jpg", 4096);
    ASSERT_TRUE(catalog->file(file));
    EXPECT_EQ(catalog->file(file)->size, 4096);
    EXPECT_EQ(catalog->file(file)->driveId, gamma);
    EXPECT_FALSE(catalog->file(file + 100));
}

// The drive has three files of 100, 200 and 1000 bytes, making 1300, plus three folders; the other
// drive's file is left out.
TEST_F(CatalogQueries, StatsCountFilesFoldersKindsAndPendingWork) {
    const auto drive = addDrive("Disk");
    const auto other = addDrive("Other");
    for (const char* folder : {"a", "b", "c"}) addFile(drive, folder, 0, true);
    const auto pendingImage = addFile(drive, "a/one.jpg", 100);
    const auto doneImage = addFile(drive, "a/two.png", 200);
    const auto video = addFile(drive, "b/clip.mov", 1000);
    addFile(other, "elsewhere.jpg", 5000);
    // These two files have every pass column set, so they count as ready.
    execute("UPDATE files SET pass_thumb = 1, pass_text = 2, pass_ocr = 2, pass_tags = 1, pass_vec = 1 WHERE id IN (?, ?)",
        {doneImage, video});
    // Folders with pending columns must not count as pending work.
    execute("UPDATE files SET pass_thumb = 0 WHERE is_dir = 1");
    (void)pendingImage;

    // Only "a/one.jpg" keeps its pass columns unset, so each of the five pending counts is 1, and
    // folders are not counted.
    const auto stats = catalog->stats(drive);
    EXPECT_EQ(stats.files, 3);
    EXPECT_EQ(stats.folders, 3);
    EXPECT_EQ(stats.bytes, 1300);
    EXPECT_EQ(stats.byKind, (std::map<FileKind::Value, std::int64_t>{{FileKind::image, 2}, {FileKind::video, 1}}));
    EXPECT_EQ(stats.pending, (DriveStats::Pending{1, 1, 1, 1, 1}));
    // Only the video counts as waiting for scenes, and it drops to 0 once its pass_scene is 1.
    EXPECT_EQ(stats.pendingScenes, 1);
    EXPECT_EQ(stats.ready, 2);

    execute("UPDATE files SET pass_scene = 1 WHERE id = ?", {video});
    EXPECT_EQ(catalog->stats(drive).pendingScenes, 0);

    // An unknown drive and a drive with no files both give default statistics.
    EXPECT_EQ(catalog->stats(9999), DriveStats{});
    EXPECT_EQ(catalog->stats(addDrive("Empty")), DriveStats{});
}

TEST_F(CatalogQueries, UpdateDriveChangesExactlyTheGivenValues) {
    const auto drive = addDrive("Disk");
    const auto before = *catalog->drive(drive);

    // With designated initialisers only the named fields are set, so an empty change leaves the
    // drive exactly as it was.
    catalog->updateDrive(drive, {});
    EXPECT_EQ(*catalog->drive(drive), before);

    catalog->updateDrive(drive, {.paused = true});
    auto after = *catalog->drive(drive);
    EXPECT_TRUE(after.paused);
    after.paused = false;
    EXPECT_EQ(after, before);

    catalog->updateDrive(drive, {.name = "Renamed", .color = "teal", .ocr = false, .tags = false, .paused = false});
    const auto changed = *catalog->drive(drive);
    EXPECT_EQ(changed.name, "Renamed");
    EXPECT_EQ(changed.color, "teal");
    EXPECT_FALSE(changed.ocrEnabled);
    EXPECT_FALSE(changed.tagsEnabled);
    EXPECT_FALSE(changed.paused);

    // Updating an unknown id throws nothing and creates no drive.
    EXPECT_NO_THROW(catalog->updateDrive(9999, {.name = "Nobody"}));
    EXPECT_EQ(count("SELECT count(*) FROM drives WHERE name = 'Nobody'"), 0);
}

// Removing a drive takes its drive and file rows, their full-text rows, its pending opens and its
// preview folder under thumbs/<drive id>. The other drive's rows stay.
TEST_F(CatalogQueries, RemoveDriveTakesItsRowsAndPreviewsAndLeavesOtherDrives) {
    const auto drive = addDrive("Disk");
    const auto other = addDrive("Other");
    addFile(drive, "a", 0, true);
    const auto file = addFile(drive, "a/photo.jpg");
    const auto kept = addFile(other, "photo.jpg");
    catalog->queueOpen(file, false);
    const auto previews = catalog->paths().thumbs() / std::to_string(drive);
    std::filesystem::create_directories(previews);
    std::ofstream(previews / "2.jpg") << "jpeg";

    catalog->removeDrive(drive);
    EXPECT_FALSE(catalog->drive(drive));
    EXPECT_FALSE(catalog->file(file));
    EXPECT_FALSE(std::filesystem::exists(previews));
    // Only the kept file's full-text row may remain.
    EXPECT_EQ(count("SELECT count(*) FROM fts WHERE rowid <> " + std::to_string(kept)), 0);
    EXPECT_EQ(count("SELECT count(*) FROM pending_opens"), 0);
    EXPECT_TRUE(catalog->file(kept));

    // No preview folder at all is no failure.
    EXPECT_NO_THROW(catalog->removeDrive(other));
    EXPECT_TRUE(catalog->drives().empty());
}

// A drive of more rows than `removeDrive` deletes in one transaction, beside a small one.
class LargeDriveRemoval : public test::CatalogFixture {
protected:
    // 500 rows more than one transaction deletes, so removal needs at least two transactions.
    static constexpr std::int64_t largeRows = DriveRemoval::rowsPerTransaction + 500;
    std::int64_t large = addDrive("Large");
    std::int64_t small = addDrive("Small");

    // All rows of the large drive go in through one write call. Every hundredth row (i % 100 == 0)
    // is a folder "folder N" holding the next 99 .jpg files. Each row gets a full-text row keyed
    // by its file id.
    void SetUp() override {
        catalog->pool().write([&](Connection& db) {
            for (std::int64_t i = 0; i < largeRows; ++i) {
                const bool folder = i % 100 == 0;
                const std::string path =
                    "folder " + std::to_string(i / 100) + (folder ? "" : "/" + std::to_string(i) + ".jpg");
                db.execute("INSERT INTO files (drive_id, path, name, ext, size, kind, is_dir) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?)",
                           {large, path, path.substr(path.rfind('/') + 1), folder ? "" : "jpg", 1000 + i,
                            folder ? "other" : "image", folder});
                db.execute("INSERT INTO fts (rowid, name, path, content, tags) VALUES (?, ?, ?, '', '')",
                           {db.lastInsertRowId(), path.substr(path.rfind('/') + 1), path});
            }
        });
        addFile(small, "a", 0, true);
        // The small drive's two photos are the hash work checked before and after the large drive
        // is removed.
        addFile(small, "a/photo.jpg", 2 * 1024 * 1024);
        addFile(small, "a/photo copy.jpg", 2 * 1024 * 1024);
    }

    std::int64_t rowsOf(std::int64_t drive) {
        return count("SELECT count(*) FROM files WHERE drive_id = " + std::to_string(drive));
    }

    // The size of SQLite's write-ahead log beside the database file; a log that doesn't exist
    // counts as 0 bytes.
    std::int64_t logBytes() {
        std::error_code missing;
        const auto size = std::filesystem::file_size(catalog->pool().path().string() + "-wal", missing);
        return missing ? 0 : std::int64_t(size);
    }

    // Every row whole: the database, its keys, the full-text index and the kept counts.
    void expectWhole() {
        EXPECT_EQ(catalog->pool().read(
                      [](Connection& db) { return db.fetchScalar<std::string>("PRAGMA integrity_check"); }),
                  "ok");
        EXPECT_EQ(count("SELECT count(*) FROM pragma_foreign_key_check"), 0);
        // The FTS5 'integrity-check' command raises an error when the index doesn't match its
        // stored content.
        EXPECT_NO_THROW(execute("INSERT INTO fts(fts) VALUES ('integrity-check')"));
        EXPECT_EQ(count("SELECT count(*) FROM fts WHERE rowid NOT IN (SELECT id FROM files)"), 0);
        EXPECT_EQ(count("SELECT count(*) FROM files WHERE id NOT IN (SELECT rowid FROM fts)"), 0);
        for (const auto drive : {large, small}) {
            const auto stats = catalog->stats(drive);
            // The statistics' files plus folders must equal the rows actually left for each drive.
            EXPECT_EQ(stats.files + stats.folders, rowsOf(drive)) << "drive " << drive;
        }
    }
};

// The small drive's statistics and background work must be unchanged, and the large drive must
// vanish from the background work. The log must be 0 bytes afterwards.
TEST_F(LargeDriveRemoval, TakesTheWholeDriveLeavesTheOtherAndEmptiesTheLog) {
    const auto smallStats = catalog->stats(small);
    const auto smallWork = catalog->backgroundWork().at(small);
    ASSERT_EQ(smallWork.hashes, 2);
    catalog->removeDrive(large);

    EXPECT_FALSE(catalog->drive(large));
    EXPECT_EQ(rowsOf(large), 0);
    EXPECT_EQ(catalog->stats(large), DriveStats{});
    EXPECT_EQ(rowsOf(small), 3);
    EXPECT_EQ(catalog->stats(small), smallStats);
    EXPECT_EQ(catalog->backgroundWork().at(small), smallWork);
    EXPECT_FALSE(catalog->backgroundWork().contains(large));
    expectWhole();
    EXPECT_EQ(logBytes(), 0);
}

TEST_F(LargeDriveRemoval, CutShortLeavesAWholeCatalogueKeepsWhatWentAndCanBeDoneAgain) {
    // The writer fails part-way through the second transaction, as on a full disk.
    catalog->pool().write([&](Connection& db) {
        // A temporary table counts deletes, and the cut_short trigger aborts any delete once
        // rowsPerTransaction + 100 rows have gone, which falls inside the second transaction.
        db.executeScript("CREATE TEMP TABLE removed (n INTEGER NOT NULL); INSERT INTO removed VALUES (0);"
                         "CREATE TEMP TRIGGER removed_count AFTER DELETE ON files BEGIN\n"
                         "  UPDATE removed SET n = n + 1;\n"
                         "END;"
                         "CREATE TEMP TRIGGER cut_short BEFORE DELETE ON files WHEN (SELECT n FROM removed) >= " +
                         std::to_string(DriveRemoval::rowsPerTransaction + 100) +
                         " BEGIN SELECT RAISE(ABORT, 'cut short'); END;");
    });
    EXPECT_THROW(catalog->removeDrive(large), DatabaseError);

    ASSERT_TRUE(catalog->drive(large));
    // The first transaction's deletes stay and the whole second one is undone, leaving exactly 500
    // rows on the large drive. The drive row itself is still there.
    EXPECT_EQ(rowsOf(large), largeRows - DriveRemoval::rowsPerTransaction);
    EXPECT_EQ(rowsOf(small), 3);
    expectWhole();

    catalog->pool().write([](Connection& db) { db.executeScript("DROP TRIGGER temp.cut_short"); });
    // With the trigger dropped, running the same removal again finishes the drive off.
    catalog->removeDrive(large);
    EXPECT_FALSE(catalog->drive(large));
    EXPECT_EQ(rowsOf(large), 0);
    EXPECT_EQ(rowsOf(small), 3);
    expectWhole();
}

// Queueing a file again replaces its entry, so "first" ends with reveal true. `pendingOpens` with
// a drive lists only that drive's files, and nullopt lists all.
TEST_F(CatalogQueries, PendingOpensAreQueuedReplacedListedAndTakenOnce) {
    const auto drive = addDrive("Disk");
    const auto other = addDrive("Other");
    const auto first = addFile(drive, "first.pdf");
    const auto second = addFile(other, "second.pdf");

    catalog->queueOpen(first, false);
    catalog->queueOpen(first, true);
    catalog->queueOpen(second, false);

    const auto mine = catalog->pendingOpens(drive);
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].file.id, first);
    EXPECT_EQ(mine[0].file.path, "first.pdf");
    EXPECT_TRUE(mine[0].reveal);
    EXPECT_EQ(catalog->pendingOpens(std::nullopt).size(), 2u);

    // Clearing removes only the cleared file's entry; the other drive's open stays with reveal
    // false.
    for (const auto& open : catalog->pendingOpens(drive)) catalog->clearPendingOpen(open.file.id);
    EXPECT_TRUE(catalog->pendingOpens(drive).empty());
    ASSERT_EQ(catalog->pendingOpens(std::nullopt).size(), 1u);
    EXPECT_FALSE(catalog->pendingOpens(std::nullopt)[0].reveal);

    // A file deleted by a later walk takes its pending open with it.
    execute("DELETE FROM files WHERE id = ?", {second});
    EXPECT_TRUE(catalog->pendingOpens(std::nullopt).empty());
}

} // namespace
