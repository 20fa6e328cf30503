/*
 * Checks that the work counts and drive statistics the catalogue keeps agree with counts made from
 * scratch over the files table. Drive A is backed by one temporary tree and drive B is walked from
 * another. The test then changes passes, hashes and packages, switches drive features, unmounts,
 * rescans, moves rows, removes a drive and deletes every row. After each step, expectCountsAgree
 * compares the kept values with three SQL queries: outstanding work per drive, files waiting on a
 * hash per drive, and per-kind statistics for one drive.
 */
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/DuplicatePolicy.hpp"
#include "PebblenookCore/Drives/Indexer.hpp"
#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace pebblenook;

namespace {

namespace fs = std::filesystem;

// The outstanding work and drive statistics counted file by file over the whole
// files table, as the kept counts must always give them.
constexpr std::string_view fullWorkSQL =
    "SELECT f.drive_id AS id, count(*) AS files, sum(f.kind = 'video') AS videos,\n"
    "       sum(f.pass_thumb = 0) AS t, sum(f.pass_text = 0) AS x,\n"
    "       sum(f.pass_ocr = 0 AND d.ocr_enabled = 1) AS o,\n"
    "       sum(f.pass_tags = 0 AND d.tags_enabled = 1) AS g,\n"
    "       sum(f.pass_vec = 0 AND f.kind <> 'other'\n"
    "           AND (f.pass_ocr <> 0 OR d.ocr_enabled = 1) AND (f.pass_tags <> 0 OR d.tags_enabled = 1)) AS v,\n"
    "       sum(f.pass_scene = 0 AND f.kind = 'video' AND (d.tags_enabled = 1 OR d.ocr_enabled = 1)) AS sc,\n"
    "       sum(f.kind IN ('video', 'audio')) AS av, sum(f.pass_speech = 0 AND f.kind IN ('video', 'audio')) AS sp,\n"
    "       sum(f.kind IN ('video', 'image')) AS mf, sum(f.pass_meta = 0 AND d.is_mounted = 1) AS me,\n"
    "       sum(d.faces_enabled = 1 AND (f.pass_faces = 0 OR (f.pass_faces = 3 AND d.is_mounted = 1))) AS fa,\n"
    "       sum(f.pass_faces = 3 AND d.faces_enabled = 1) AS fp\n"
    "FROM files f JOIN drives d ON d.id = f.drive_id\n"
    "WHERE f.is_dir = 0 GROUP BY f.drive_id";

// A file waits on a hash when it is not a folder, has pkg 0, has no hash and is at least the
// minimum size, and some non-folder of at least that size, on any drive, has the same size. The
// inner size list also counts hashed and packaged files. Both placeholders take the minimum.
constexpr std::string_view fullHashesSQL =
    "SELECT drive_id AS id, count(*) AS c FROM files\n"
    "WHERE is_dir = 0 AND pkg = 0 AND hash IS NULL AND size >= ?\n"
    "  AND size IN (SELECT size FROM files WHERE is_dir = 0 AND size >= ? GROUP BY size HAVING count(*) > 1)\n"
    "GROUP BY drive_id";

// Groups one drive's rows by folder flag and kind. sc counts only videos, and rdy counts rows
// whose five main passes are all non-zero.
constexpr std::string_view fullStatsSQL =
    "SELECT is_dir, kind, count(*) AS c, coalesce(sum(size), 0) AS b,\n"
    "       sum(pass_thumb = 0) AS t, sum(pass_text = 0) AS x, sum(pass_ocr = 0) AS o,\n"
    "       sum(pass_tags = 0) AS g, sum(pass_vec = 0) AS v, sum(pass_scene = 0 AND kind = 'video') AS sc,\n"
    "       sum(pass_thumb <> 0 AND pass_text <> 0 AND pass_ocr <> 0 AND pass_tags <> 0 AND pass_vec <> 0) AS rdy\n"
    "FROM files WHERE drive_id = ? GROUP BY is_dir, kind";

class WorkCounts : public test::CatalogFixture {
protected:
    test::TempDirectory treeA{"pebblenook-drive-a"};
    test::TempDirectory treeB{"pebblenook-drive-b"};
    std::int64_t a = addDrive("A", true, treeA.path().string());
    std::int64_t b = addDrive("B");
    Indexer indexer{catalog};

    void SetUp() override { indexer.walkThreadCount = 2; }

    // Writes one byte and then resizes the file, so the test sets each size exactly.
    static void file(const fs::path& path, std::int64_t size) {
        fs::create_directories(path.parent_path());
        std::ofstream(path).put('x');
        fs::resize_file(path, std::uintmax_t(size));
    }

    void walk(std::int64_t drive, const fs::path& root) { indexer.fastLane(drive, root); }

    // Speech and faces counted as the catalogue would with both switched on.
    std::map<std::int64_t, DriveWork> fullWork() {
        return catalog->pool().read([&](Connection& db) {
            std::map<std::int64_t, DriveWork> work;
            db.forEach(fullWorkSQL, {}, [&](const Row& row) {
                DriveWork drive;
                drive.files = row.get<std::int64_t>("files");
                drive.videos = row.get<std::int64_t>("videos");
                drive.thumb = row.get<std::int64_t>("t");
                drive.text = row.get<std::int64_t>("x");
                drive.ocr = row.get<std::int64_t>("o");
                drive.tags = row.get<std::int64_t>("g");
                drive.vec = row.get<std::int64_t>("v");
                drive.scenes = row.get<std::int64_t>("sc");
                drive.mediaFiles = row.get<std::int64_t>("mf");
                drive.meta = row.get<std::int64_t>("me");
                drive.avFiles = row.get<std::int64_t>("av");
                drive.speech = row.get<std::int64_t>("sp");
                drive.faces = row.get<std::int64_t>("fa");
                drive.facesFromPreview = row.get<std::int64_t>("fp");
                drive.speechOn = drive.facesOn = true;
                work[row.get<std::int64_t>("id")] = drive;
            });
            db.forEach(fullHashesSQL, {DuplicatePolicy::minimumSize, DuplicatePolicy::minimumSize},
                       [&](const Row& row) { work[row.get<std::int64_t>("id")].hashes = row.get<std::int64_t>("c"); });
            return work;
        });
    }

    DriveStats fullStats(std::int64_t drive) {
        DriveStats stats;
        catalog->pool().read([&](Connection& db) {
            db.forEach(fullStatsSQL, {drive}, [&](const Row& row) {
                const auto count = row.get<std::int64_t>("c");
                // A folder row only adds to the folder count. Every other row adds to files, bytes
                // and pending passes. A kind text that FileKind does not recognise counts as a
                // file but goes into no byKind entry.
                if (row.get<bool>("is_dir")) {
                    stats.folders += count;
                    return;
                }
                stats.files += count;
                stats.bytes += row.get<std::int64_t>("b");
                if (const auto kind = FileKind::fromRawValue(row.get<std::string>("kind"))) stats.byKind[*kind] += count;
                stats.pending.thumb += row.get<std::int64_t>("t");
                stats.pending.text += row.get<std::int64_t>("x");
                stats.pending.ocr += row.get<std::int64_t>("o");
                stats.pending.tags += row.get<std::int64_t>("g");
                stats.pending.vec += row.get<std::int64_t>("v");
                stats.pendingScenes += row.get<std::int64_t>("sc");
                stats.ready += row.get<std::int64_t>("rdy");
            });
        });
        return stats;
    }

    // The kept counts against the full ones, with speech and faces counted as if both were switched on.
    void expectCountsAgree(const std::string& after) {
        SCOPED_TRACE(after);
        // The kept counts come with speech off, because no speech model exists here. Both switches
        // are then turned on so the fields compare like the full counts.
        auto kept = catalog->backgroundWork();
        for (auto& [id, work] : kept) {
            EXPECT_FALSE(work.speechOn) << "no speech model is installed here";
            work.speechOn = work.facesOn = true;
        }
        auto full = fullWork();
        // Without the models the two switches leave these at 0; compare the rest.
        for (auto* side : {&kept, &full}) {
            for (auto& [id, work] : *side) work.avFiles = work.speech = work.faces = work.facesFromPreview = 0;
        }
        EXPECT_EQ(kept, full);
        // Statistics are compared for both drives every time, including after B is removed, when
        // its full statistics are empty.
        for (const auto drive : {a, b}) EXPECT_EQ(catalog->stats(drive), fullStats(drive)) << "drive " << drive;

        // The speech and faces counts themselves, read straight from the kept rows.
        const auto keptSpeech = count("SELECT coalesce(sum(files * ((todo & 64) <> 0 AND kind IN ('video', 'audio'))), 0) "
                                      "FROM file_tally WHERE is_dir = 0");
        EXPECT_EQ(keptSpeech, count("SELECT count(*) FROM files WHERE is_dir = 0 AND pass_speech = 0 "
                                    "AND kind IN ('video', 'audio')"));
        const auto keptFaces = count("SELECT coalesce(sum(files * ((todo & 768) <> 0)), 0) FROM file_tally WHERE is_dir = 0");
        EXPECT_EQ(keptFaces, count("SELECT count(*) FROM files WHERE is_dir = 0 AND pass_faces IN (0, 3)"));
    }
};

TEST_F(WorkCounts, AgreeWithTheFullCountThroughWalksPassesSwitchesAndRemovals) {
    // The minimum is inclusive (size >= ?), so files of exactly big, such as two.png and blob.bin,
    // already share a size and wait.
    constexpr std::int64_t big = DuplicatePolicy::minimumSize;
    file(treeA.path() / "photos/one.jpg", 1000);
    file(treeA.path() / "photos/two.png", big);
    file(treeA.path() / "clips/a.mov", big + 10);
    file(treeA.path() / "clips/b.mp4", big + 10);
    file(treeA.path() / "clips/c.mov", big + 20);
    file(treeA.path() / "songs/s.mp3", 5000);
    file(treeA.path() / "docs/report.pdf", big + 30);
    file(treeA.path() / "docs/notes.txt", 20);
    file(treeA.path() / "other/blob.bin", big);
    file(treeB.path() / "copy of c.mov", big + 20);
    file(treeB.path() / "copy of report.pdf", big + 30);
    file(treeB.path() / "alone.mov", big + 40);
    file(treeB.path() / "deep/er/picture.heic", 7000);

    walk(a, treeA.path());
    walk(b, treeB.path());
    ASSERT_GT(count("SELECT count(*) FROM files"), 15);
    expectCountsAgree("the first walks");
    EXPECT_EQ(catalog->backgroundWork().at(a).hashes, 6) << "two.png, blob.bin, a, b, c and the report share sizes";

    // Reuses count to read the single id matching a drive and path.
    const auto id = [&](std::int64_t drive, const std::string& path) {
        return count("SELECT id FROM files WHERE drive_id = " + std::to_string(drive) + " AND path = '" + path + "'");
    };
    catalog->setPass("pass_thumb", 1, fileRow(id(a, "photos/one.jpg")));
    catalog->setPass("pass_tags", 2, fileRow(id(a, "photos/one.jpg")));
    catalog->setPass("pass_text", 1, fileRow(id(a, "docs/report.pdf")));
    catalog->setPass("pass_ocr", 1, fileRow(id(a, "docs/report.pdf")));
    catalog->setPass("pass_faces", 3, fileRow(id(a, "clips/a.mov")));
    catalog->setPass("pass_scene", 1, fileRow(id(a, "clips/b.mp4")));
    catalog->setPass("pass_speech", 2, fileRow(id(a, "songs/s.mp3")));
    catalog->setPass("pass_meta", 1, fileRow(id(b, "alone.mov")));
    // Hashing a.mov stops it waiting. b.mp4 still waits, because a.mov stays in the size list. The
    // empty-string hash also counts as hashed, since only NULL waits. blob.bin at pkg 2 stops
    // waiting, but two.png keeps waiting beside it.
    execute("UPDATE files SET hash = 'abc' WHERE id = ?", {id(a, "clips/a.mov")});
    execute("UPDATE files SET hash = '' WHERE id = ?", {id(b, "copy of c.mov")});
    execute("UPDATE files SET pkg = 2 WHERE id = ?", {id(a, "other/blob.bin")});
    execute("UPDATE files SET pass_thumb = 1, pass_vec = 1 WHERE drive_id = ?", {b});
    expectCountsAgree("pass changes");

    // Clearing A's thumbnails, turning off OCR on A and tags on B, and unmounting A change the
    // work that depends on drive switches and on mounting.
    catalog->clearThumbnailCache(a);
    catalog->updateDrive(a, {.ocr = false});
    catalog->updateDrive(b, {.tags = false});
    catalog->markUnmounted(a);
    expectCountsAgree("drive switches and an unmount");

    // A rescan that finds files changed, gone and new.
    fs::remove(treeA.path() / "clips/b.mp4");
    fs::remove(treeA.path() / "photos/two.png");
    file(treeA.path() / "clips/c.mov", big + 50);
    fs::last_write_time(treeA.path() / "clips/c.mov", fs::file_time_type::clock::now() + std::chrono::hours(1));
    file(treeA.path() / "new/d.mov", big + 40);
    file(treeA.path() / "new/e.jpg", 300);
    walk(a, treeA.path());
    expectCountsAgree("a rescan");

    // Rows moving between kinds and drives, whatever a future writer does.
    execute("UPDATE files SET kind = 'other', is_dir = 0 WHERE id = ?", {id(a, "new/e.jpg")});
    // Moving d.mov to B must move its counts from A's rows to B's rows.
    execute("UPDATE files SET drive_id = ? WHERE id = ?", {b, id(a, "new/d.mov")});
    expectCountsAgree("rows moved");

    // Removing B must leave behind neither tally nor waiting rows for it.
    catalog->removeDrive(b);
    expectCountsAgree("drive B removed");
    EXPECT_FALSE(catalog->backgroundWork().contains(b));
    EXPECT_EQ(count("SELECT count(*) FROM file_tally WHERE drive_id = " + std::to_string(b)), 0);
    EXPECT_EQ(count("SELECT count(*) FROM hash_waiting WHERE drive_id = " + std::to_string(b)), 0);

    // Deleting every row directly in SQL must empty the kept work, A's statistics and the hash
    // size list.
    execute("DELETE FROM files");
    expectCountsAgree("every row deleted");
    EXPECT_TRUE(catalog->backgroundWork().empty());
    EXPECT_EQ(catalog->stats(a), DriveStats{});
    EXPECT_EQ(count("SELECT count(*) FROM hash_sizes"), 0);
}

} // namespace
