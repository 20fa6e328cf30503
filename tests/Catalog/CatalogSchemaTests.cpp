/*
 * Google Test suite for the catalog's SQLite schema. It checks a fresh catalogue, and older
 * databases that are built by stopping the migrator at a chosen identifier, filled with rows and
 * then reopened as a Catalog. It also covers rollback of a failing migration, cascading deletes,
 * query plans, ids that are never reused, and the deferral of index building and full-text merging
 * that a first walk's catch-up undoes. Each test gets its own temporary root from the fixture. Any
 * older-version pool must be closed, by leaving its scope or by reset, before a Catalog opens the
 * same file.
 */
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/CatalogSchema.hpp"
#include "PebblenookCore/Catalog/DeferredFileIndexes.hpp"
#include "PebblenookCore/Catalog/FullTextMerging.hpp"
#include "PebblenookCore/Database/DatabaseError.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sqlite3.h>

using namespace pebblenook;

namespace {

// Every migration identifier in the order it is registered and applied. Tests compare the applied
// list against this exact sequence, so a new migration must be appended here too.
const std::vector<std::string> allMigrations = {
    "v1",  "v2-duplicates-health", "v3-network-shares", "v4-scenes",  "v5-folder-drives",
    "v6-duplicates-reviewed", "v7-folder-index", "v8-resumable-scans", "v9-no-text-previews",
    "v10-package-sizes", "v11-speech", "v12-selects", "v13-fts-written-by-scan", "v14-trash-size",
    "v15-media-info", "v16-faces", "v17-face-score", "v18-faces-preview", "v19-job-indexes",
    "v20-extension-index", "v21-work-counts",
    "v22-text-parts", "v23-duplicates-by-drive", "v24-folder-order", "v25-face-ids-once",
    "v26-embedding-changes", "v27-deferred-indexes", "v28-token-count-changes", "v29-ids-once",
    "v30-vector-requests", "v31-drive-roots"};

// Collects the names of every schema object of one type ("table", "index" or "trigger") as a set,
// so order and duplicates don't matter to the checks.
std::set<std::string> names(DatabasePool& pool, const std::string& type) {
    return pool.read([&](Connection& db) {
        std::set<std::string> out;
        // The NOT LIKE filter drops SQLite's internal objects, such as sqlite_sequence and
        // automatic indexes, so only objects the schema declares are compared.
        db.forEach("SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%'", {type},
                   [&](const Row& row) { out.insert(row.get<std::string>("name")); });
        return out;
    });
}

// Returns a table's column names in declaration order (cid), so the tests can check both which
// columns exist and where migrations placed them.
std::vector<std::string> columns(DatabasePool& pool, const std::string& table) {
    return pool.read([&](Connection& db) {
        return db.fetchAll<std::string>("SELECT name FROM pragma_table_info(?) ORDER BY cid", {table},
                                        [](const Row& row) { return row.get<std::string>("name"); });
    });
}

// A default-constructed configuration, used when a test opens the database file directly rather
// than through a Catalog.
DatabasePool::Configuration plain() { return {}; }

// Fixture giving each test a fresh temporary directory with the catalogue root beneath it, so no
// state carries from one test to the next.
class CatalogSchemaTest : public ::testing::Test {
protected:
    // Declared before paths so it is built first; paths is initialised from it.
    test::TempDirectory dir{"pebblenook-schema"};
    CatalogPaths paths{dir / "root"};

    // A database at an older migration, made the way an older version left it.
    std::unique_ptr<DatabasePool> databaseAt(const std::string& last) {
        // No Catalog has run yet to make the root, so it is created here before the pool opens its
        // file inside it.
        std::filesystem::create_directories(paths.root());
        auto pool = std::make_unique<DatabasePool>(paths.database(), plain());
        // Applies migrations up to and including last. For example, "v10-package-sizes" leaves the
        // first ten applied, which the failed-migration test relies on.
        CatalogSchema::migrator().migrate(*pool, last);
        return pool;
    }
};

// A brand-new catalogue must end with every migration recorded exactly once and the complete set
// of triggers, tables, indexes and columns.
TEST_F(CatalogSchemaTest, NewCatalogHasTheWholeSchemaAndEveryMigrationOnce) {
    {
        Catalog catalog(paths);
        // Exact equality also checks order, so a migration recorded twice or out of order fails
        // here.
        EXPECT_EQ(Migrator::appliedIdentifiers(catalog.pool()), allMigrations);
        // The trigger set is compared exactly, so an added or dropped trigger must be reflected in
        // this list.
        EXPECT_EQ(names(catalog.pool(), "trigger"),
                  (std::set<std::string>{"files_ad", "file_tally_insert", "file_tally_update", "file_tally_delete",
                                         "hash_tally_insert", "hash_tally_update", "hash_tally_delete",
                                         "work_counts_drive_delete", "faces_ad", "embedding_changes_ai",
                                         "embeddings_changed_ai", "embeddings_changed_au", "embeddings_changed_ad",
                                         "token_count_changes_ai", "fts_docsize_changed_ai", "fts_docsize_changed_au",
                                         "fts_docsize_changed_ad"}));
        const std::set<std::string> tables = names(catalog.pool(), "table");
        for (const char* table : {"drives", "files", "text", "tags", "embeddings", "fts", "pending_opens", "settings",
                                  "drive_events", "read_failures", "scenes", "duplicate_reviewed", "scan_done",
                                  "speech", "selects", "media_info", "people", "faces", "face_rejects", "file_tally",
                                  "hash_sizes", "hash_waiting", "faces_gone", "embedding_changes",
                                  "deferred_indexes", "token_count_changes"}) {
            EXPECT_TRUE(tables.count(table)) << table;
        }
        const std::set<std::string> indexes = names(catalog.pool(), "index");
        for (const char* index :
             {"drives_uuid", "files_drive_gen", "files_pass_thumb", "files_pass_text", "files_pass_ocr",
              "files_pass_tags", "files_pass_vec", "files_modified", "files_kind", "files_size_hash",
              "drive_events_drive", "files_pass_scene", "files_folder_order", "files_pkg", "files_pass_speech",
              "media_info_model", "files_pass_meta", "files_pass_faces", "faces_file", "faces_person",
              "faces_cluster", "files_pass_faces_preview", "files_ext"}) {
            EXPECT_TRUE(indexes.count(index)) << index;
        }
        // The files columns are checked in order, because later migrations append with ALTER TABLE
        // and the order shows which migration added each column.
        EXPECT_EQ(columns(catalog.pool(), "files"),
                  (std::vector<std::string>{"id", "drive_id", "path", "name", "ext", "size", "modified", "created",
                                            "kind", "is_dir", "scan_gen", "pass_thumb", "pass_text", "pass_ocr",
                                            "pass_tags", "pass_vec", "duration", "width", "height", "hash",
                                            "pass_scene", "pkg", "pass_speech", "pass_meta", "pass_faces",
                                            "vec_gen"}));
        // Only the count and the last column of drives are checked; fs_root being last ties it to
        // the newest migration, v31-drive-roots.
        EXPECT_EQ(columns(catalog.pool(), "drives").size(), 32u);
        EXPECT_EQ(columns(catalog.pool(), "drives").back(), "fs_root");
        EXPECT_EQ(columns(catalog.pool(), "faces").back(), "score");
        // The catalogue is expected to switch the file to write-ahead logging.
        catalog.pool().read([](Connection& db) { EXPECT_EQ(db.fetchScalar<std::string>("PRAGMA journal_mode"), "wal"); });
    }
    // Reopening applies nothing: a migration that ran twice would fail on its CREATE TABLE.
    Catalog again(paths);
    // The second open is in a new scope after the first Catalog is destroyed, so it reads the
    // schema from disk.
    EXPECT_EQ(Migrator::appliedIdentifiers(again.pool()), allMigrations);
}

// Rows written under version 10 must survive, and later migrations must fill their new columns
// according to each row's kind.
TEST_F(CatalogSchemaTest, OpeningAVersion10DatabaseKeepsRowsAndMakesTheLaterDataChanges) {
    {
        // The pool is scoped so it closes before the Catalog below opens the same file.
        auto pool = databaseAt("v10-package-sizes");
        pool->write([](Connection& db) {
            db.execute("INSERT INTO drives (id, fingerprint, name, first_seen, last_seen) VALUES (1, 'f', 'Old', 1, 2)");
            const char* insert = "INSERT INTO files (drive_id, path, name, ext, kind, is_dir) VALUES (1, ?, ?, ?, ?, ?)";
            // Only drive_id, path, name, ext, kind and is_dir are given; every other column takes
            // its default at this version.
            db.execute(insert, {"clip.mov", "clip.mov", "mov", "video", 0});
            db.execute(insert, {"song.mp3", "song.mp3", "mp3", "audio", 0});
            db.execute(insert, {"photo.jpg", "photo.jpg", "jpg", "image", 0});
            db.execute(insert, {"notes.pdf", "notes.pdf", "pdf", "doc", 0});
            db.execute(insert, {"Folder", "Folder", "", "other", 1});
        });
    }
    // Opening the catalogue runs migrations v11 through v31 over the rows above.
    Catalog catalog(paths);
    EXPECT_EQ(Migrator::appliedIdentifiers(catalog.pool()), allMigrations);
    catalog.pool().read([](Connection& db) {
        std::map<std::string, std::string> passes;
        db.forEach("SELECT path, pass_speech, pass_meta, pass_faces FROM files", {}, [&](const Row& row) {
            passes[row.get<std::string>("path")] = std::to_string(row.get<int>("pass_speech")) +
                                                   std::to_string(row.get<int>("pass_meta")) +
                                                   std::to_string(row.get<int>("pass_faces"));
        });
        // Each value is pass_speech, pass_meta and pass_faces concatenated. Video keeps all three
        // at 0; audio gets 2 for meta and faces; an image gets 2 only for speech; a document and a
        // folder get 2 for all three.
        EXPECT_EQ(passes, (std::map<std::string, std::string>{{"clip.mov", "000"},
                                                                {"song.mp3", "022"},
                                                                {"photo.jpg", "200"},
                                                                {"notes.pdf", "222"},
                                                                {"Folder", "222"}}));
        // The faces_enabled column added by a later migration comes out as 1 for an existing
        // drive.
        EXPECT_EQ(db.fetchScalar<std::int64_t>("SELECT faces_enabled FROM drives WHERE id = 1"), 1);
        EXPECT_EQ(db.fetchScalar<std::string>("SELECT name FROM drives WHERE id = 1"), "Old");
        // The rows' full-text entries written by the old insert trigger survive.
        EXPECT_EQ(db.fetchScalar<std::int64_t>("SELECT count(*) FROM fts WHERE fts MATCH 'clip'"), 1);
    });
    // The kept counts start from the rows already there.
    const auto stats = catalog.stats(1);
    // Four files and one folder were inserted, so the tally tables added later must be seeded from
    // the existing rows, not started at zero.
    EXPECT_EQ(stats.files, 4);
    EXPECT_EQ(stats.folders, 1);
    EXPECT_EQ(stats.pending.thumb, 4);
    // Only clip.mov, the one video, counts as pending scene work.
    EXPECT_EQ(catalog.backgroundWork().at(1).scenes, 1);
    // From now on the fast lane writes full-text rows itself.
    catalog.pool().write([](Connection& db) {
        // Inserted after migration, this row gets no full-text entry from a trigger, unlike the
        // rows inserted under version 10.
        db.execute("INSERT INTO files (drive_id, path, name) VALUES (1, 'new.txt', 'new.txt')");
        EXPECT_EQ(db.fetchScalar<std::int64_t>("SELECT count(*) FROM fts WHERE fts MATCH 'new'"), 0);
    });
}

// A migration after v8 moves text-like files still waiting for a thumbnail out of the pending
// state, and sets pkg for empty files with an extension.
TEST_F(CatalogSchemaTest, TextLikeFilesWaitingForAPreviewAreMarkedAsHavingNone) {
    {
        // Stopping at v8 leaves the database before the migrations that touch pass_thumb and pkg.
        auto pool = databaseAt("v8-resumable-scans");
        pool->write([](Connection& db) {
            db.execute("INSERT INTO drives (id, fingerprint, name, first_seen, last_seen) VALUES (1, 'f', 'D', 1, 2)");
            const char* insert = "INSERT INTO files (drive_id, path, name, ext, size, pass_thumb, is_dir) VALUES (1, ?, ?, ?, ?, ?, ?)";
            db.execute(insert, {"a.txt", "a.txt", "txt", 5, 0, 0});
            db.execute(insert, {"b.md", "b.md", "md", 5, 0, 0});
            db.execute(insert, {"c.log", "c.log", "log", 5, 0, 0});
            db.execute(insert, {"d.jpg", "d.jpg", "jpg", 5, 0, 0});
            db.execute(insert, {"e.txt", "e.txt", "txt", 5, 1, 0});
            // Size passes: an empty file with an extension, one without, a folder.
            db.execute(insert, {"empty.mov", "empty.mov", "mov", 0, 0, 0});
            // With no extension and size 0, this row must keep pkg 0, unlike empty.mov.
            db.execute(insert, {"noext", "noext", "", 0, 0, 0});
            db.execute(insert, {"dir", "dir", "", 0, 0, 1});
        });
    }
    Catalog catalog(paths);
    catalog.pool().read([](Connection& db) {
        std::map<std::string, std::pair<int, int>> rows;
        db.forEach("SELECT path, pass_thumb, pkg FROM files", {}, [&](const Row& row) {
            rows[row.get<std::string>("path")] = {row.get<int>("pass_thumb"), row.get<int>("pkg")};
        });
        // txt, md and log rows that had pass_thumb 0 end at 2. d.jpg stays 0 and e.txt, already 1,
        // stays 1, so only text-like rows waiting for a preview change.
        EXPECT_EQ(rows["a.txt"].first, 2);
        EXPECT_EQ(rows["b.md"].first, 2);
        EXPECT_EQ(rows["c.log"].first, 2);
        EXPECT_EQ(rows["d.jpg"].first, 0);
        EXPECT_EQ(rows["e.txt"].first, 1);
        // Only a zero-size file with an extension gets pkg 3. A zero-size file without one, a
        // folder, and a non-empty file keep 0.
        EXPECT_EQ(rows["empty.mov"].second, 3);
        EXPECT_EQ(rows["noext"].second, 0);
        EXPECT_EQ(rows["dir"].second, 0);
        EXPECT_EQ(rows["a.txt"].second, 0);
    });
}

// Each migration runs atomically: a failure rolls back that migration's own changes and its
// record, while earlier ones stay applied.
TEST_F(CatalogSchemaTest, FailedMigrationLeavesTheFileAtTheLastCompletedOne) {
    auto pool = databaseAt("v10-package-sizes");
    // The real migrations are registered into this migrator only to read their identifiers in
    // order.
    Migrator broken;
    CatalogSchema::registerMigrations(broken);
    Migrator failing;
    // The first ten identifiers are registered with empty bodies. They are already recorded in the
    // database, so the migrator skips them and only v11 runs.
    for (std::size_t i = 0; i < 10; ++i) failing.registerMigration(broken.identifiers()[i], [](Connection&) {});
    // The ALTER TABLE succeeds and the UPDATE then fails on a missing column, so the test shows
    // whether the ALTER is undone as well.
    failing.registerMigration("v11-speech", [](Connection& db) {
        db.execute("ALTER TABLE files ADD COLUMN pass_speech INTEGER NOT NULL DEFAULT 0");
        db.execute("UPDATE files SET no_such_column = 1");
    });
    // The SQLite error surfaces as DatabaseError from migrate.
    EXPECT_THROW(failing.migrate(*pool), DatabaseError);
    const auto applied = Migrator::appliedIdentifiers(*pool);
    // Still exactly the first ten recorded: v11 did not get recorded.
    EXPECT_EQ(applied, std::vector<std::string>(allMigrations.begin(), allMigrations.begin() + 10));
    const auto cols = columns(*pool, "files");
    // pass_speech is absent, so the successful ALTER inside the failed migration was rolled back
    // with it.
    EXPECT_EQ(std::count(cols.begin(), cols.end(), "pass_speech"), 0);
    // Closes this connection before the Catalog opens the same file.
    pool.reset();

    // The next open carries on from there.
    Catalog catalog(paths);
    // The normal migrations resume from v11 and complete the list.
    EXPECT_EQ(Migrator::appliedIdentifiers(catalog.pool()), allMigrations);
}

// Removing a drive must remove its files and everything hanging off them, while another drive's
// file at the same path is left alone.
TEST_F(CatalogSchemaTest, DeletingADriveTakesItsRowsWithIt) {
    Catalog catalog(paths);
    catalog.pool().write([](Connection& db) {
        db.execute("INSERT INTO drives (id, fingerprint, name, first_seen, last_seen) VALUES (1, 'f', 'A', 1, 2)");
        db.execute("INSERT INTO drives (id, fingerprint, name, first_seen, last_seen) VALUES (2, 'f', 'B', 1, 2)");
        db.execute("INSERT INTO files (id, drive_id, path, name) VALUES (10, 1, 'x.jpg', 'x.jpg')");
        db.execute("INSERT INTO files (id, drive_id, path, name) VALUES (11, 2, 'x.jpg', 'x.jpg')");
        // The same path on the same drive is rejected as a duplicate, while file 11 with the same
        // path on drive 2 was accepted.
        EXPECT_THROW(db.execute("INSERT INTO files (drive_id, path, name) VALUES (1, 'x.jpg', 'x.jpg')"), DatabaseError);
        db.execute("INSERT INTO fts (rowid, name, path, content, tags) VALUES (10, 'x.jpg', 'x.jpg', '', '')");
        db.execute("INSERT INTO text (file_id, content, source, chars) VALUES (10, 'hello', 'native', 5)");
        db.execute("INSERT INTO tags (file_id, tag, confidence, source) VALUES (10, 'dog', 0.9, 'vision')");
        db.execute("INSERT INTO embeddings (file_id, vector, dims, model) VALUES (10, x'00000000', 1, 'm')");
        db.execute("INSERT INTO faces (file_id, drive_id, x, y, w, h, quality, model, vector) "
                   "VALUES (10, 1, 0, 0, 1, 1, 1, 'm', x'00')");
        // Only the drive row is deleted directly; every check below depends on the cascades
        // reaching files and then their dependent rows.
        db.execute("DELETE FROM drives WHERE id = 1");
        // Each entry is the end of a count query. text, tags, embeddings and faces held only file
        // 10's rows, so their whole tables must be empty.
        for (const char* table : {"files WHERE drive_id = 1", "fts WHERE rowid = 10", "text", "tags", "embeddings", "faces"}) {
            EXPECT_EQ(db.fetchScalar<std::int64_t>(std::string("SELECT count(*) FROM ") + table), 0) << table;
        }
        // File 11 on drive 2 is the one row left.
        EXPECT_EQ(db.fetchScalar<std::int64_t>("SELECT count(*) FROM files"), 1);
    });
}

// A rare-extension filter sorted by date must use the extension index, with and without collected
// statistics.
TEST_F(CatalogSchemaTest, AnExtensionFilterReadsTheExtensionIndex) {
    Catalog catalog(paths);
    catalog.pool().write([](Connection& db) {
        db.execute("INSERT INTO drives (id, fingerprint, name, first_seen, last_seen) VALUES (1, 'f', 'A', 1, 2)");
        // 2000 files with every hundredth one xcf gives 20 xcf rows among 1980 jpg, a selective
        // filter.
        for (int i = 0; i < 2000; ++i) {
            db.execute("INSERT INTO files (drive_id, path, name, ext, modified) VALUES (1, ?, ?, ?, ?)",
                       {"f" + std::to_string(i), "f" + std::to_string(i), i % 100 == 0 ? "xcf" : "jpg", double(i)});
        }
    });
    // The plan is checked twice, before and after ANALYZE, because collected statistics can change
    // the planner's choice of index.
    for (const bool analyzed : {false, true}) {
        if (analyzed) catalog.pool().write([](Connection& db) { db.execute("ANALYZE"); });
        std::string plan;
        catalog.pool().read([&](Connection& db) {
            db.forEach("EXPLAIN QUERY PLAN SELECT f.id AS id FROM files f JOIN drives d ON d.id = f.drive_id\n"
                       "WHERE f.is_dir = 0 AND f.ext IN (?) ORDER BY f.modified DESC LIMIT 200",
                       {"xcf"}, [&](const Row& row) { plan += row.get<std::string>("detail") + "; "; });
        });
        // The plan rows are joined with "; " and searched for the index name; the failure message
        // shows the full plan.
        EXPECT_NE(plan.find("files_ext"), std::string::npos) << (analyzed ? "after ANALYZE: " : "") << plan;
    }
}

// The expression that yields a path's parent folder must give the expected prefixes and be served
// by the folder index.
TEST_F(CatalogSchemaTest, ParentPrefixExpressionUsesTheFolderIndex) {
    Catalog catalog(paths);
    catalog.pool().read([](Connection& db) {
        // replace removes every slash, leaving the set of all other characters in the path, and
        // rtrim strips trailing characters from that set, stopping at the last slash.
        const char* prefix = "SELECT rtrim(?1, replace(?1, '/', ''))";
        EXPECT_EQ(db.fetchScalar<std::string>(prefix, {"x.txt"}), "");
        // For "a/b/x.txt" the stripped set is a, b, x, '.', t, so rtrim removes "x.txt" and stops
        // at the slash, leaving "a/b/". A path with no slash loses everything and gives "".
        EXPECT_EQ(db.fetchScalar<std::string>(prefix, {"a/b/x.txt"}), "a/b/");
        EXPECT_EQ(db.fetchScalar<std::string>(prefix, {"a/b"}), "a/");
        std::string plan;
        // The WHERE clause must repeat the expression exactly as written for SQLite to match it
        // against an index on that expression.
        db.forEach("EXPLAIN QUERY PLAN SELECT * FROM files WHERE drive_id = ? AND rtrim(path, replace(path, '/', '')) = ?",
                   {1, "a/"}, [&](const Row& row) { plan += row.get<std::string>("detail"); });
        // Only the plan text is checked; no rows are needed for the planner to pick the index.
        EXPECT_NE(plan.find("files_folder_order"), std::string::npos) << plan;
    });
}

// Migrating from v23 drops files_parent for files_order, and folder listings then come back in the
// expected order from the existing rows.
TEST_F(CatalogSchemaTest, TheFolderOrderIndexReplacesTheFolderIndexAndKeepsTheRows) {
    {
        auto pool = databaseAt("v23-duplicates-by-drive");
        pool->write([](Connection& db) {
            db.execute("INSERT INTO drives (id, fingerprint, name, first_seen, last_seen) VALUES (1, 'f', 'Old', 1, 2)");
            const char* insert = "INSERT INTO files (drive_id, path, name, kind, is_dir) VALUES (1, ?, ?, ?, ?)";
            // Three documents and one subfolder go under Top, with mixed letter case to test the
            // sort.
            for (const char* name : {"b.txt", "A.txt", "Sub", "c.txt"}) {
                const bool folder = std::string(name) == "Sub";
                db.execute(insert, {std::string("Top/") + name, name, folder ? "other" : "doc", folder ? 1 : 0});
            }
            db.execute(insert, {"Top", "Top", "other", 1});
        });
        // Before migration the older folder index exists, so its absence later shows that the
        // migration removed it.
        EXPECT_TRUE(names(*pool, "index").count("files_parent"));
    }
    Catalog catalog(paths);
    EXPECT_EQ(Migrator::appliedIdentifiers(catalog.pool()), allMigrations);
    const auto indexes = names(catalog.pool(), "index");
    EXPECT_TRUE(indexes.count("files_folder_order"));
    EXPECT_FALSE(indexes.count("files_parent"));
    std::vector<std::string> shown;
    // children lists the direct entries of a folder in one drive.
    for (const auto& file : catalog.children(1, "Top")) shown.push_back(file.name);
    // The folder comes first, then files by name regardless of case, with A.txt before b.txt.
    EXPECT_EQ(shown, (std::vector<std::string>{"Sub", "A.txt", "b.txt", "c.txt"}));
    // The empty path is the drive's top level, which holds only Top.
    EXPECT_EQ(catalog.children(1, "").size(), 1u);
    const auto rows = catalog.pool().read(
        [](Connection& db) { return db.fetchScalar<std::int64_t>("SELECT count(*) FROM files"); });
    EXPECT_EQ(rows, 5);
}

// Faces made at v24 must keep every column value through the migrations that change the faces
// table, and deleted face ids must not be reused.
TEST_F(CatalogSchemaTest, AnOlderCatalogueKeepsItsFacesAndFaceIdsAreNeverGivenTwice) {
    {
        // v24 is the last migration before v25-face-ids-once.
        auto pool = databaseAt("v24-folder-order");
        pool->write([](Connection& db) {
            db.execute("INSERT INTO drives (id, fingerprint, name, first_seen, last_seen) VALUES (1, 'f', 'Old', 1, 2)");
            db.execute("INSERT INTO files (id, drive_id, path, name, kind) VALUES (7, 1, 'a.jpg', 'a.jpg', 'image')");
            db.execute("INSERT INTO people (id, name, created) VALUES (3, 'Ada', 0)");
            const char* face = "INSERT INTO faces (id, file_id, drive_id, t, x, y, w, h, quality, model, vector, "
                               "person_id, state, cluster, score) VALUES (?, 7, 1, ?, 0.1, 0.2, 0.3, 0.4, 0.5, "
                               "'auraface-v1', x'0102', ?, ?, ?, ?)";
            // Face 10 has no t and no cluster but has a person, a state of 1 and a score. Face 11
            // is the opposite, so both null and non-null values of each column are carried.
            db.execute(face, {10, DatabaseValue(), 3, 1, DatabaseValue(), 0.75});
            // cluster 11 equals the face's own id.
            db.execute(face, {11, 2.5, DatabaseValue(), 0, 11, DatabaseValue()});
            db.execute("INSERT INTO face_rejects (face_id, person_id) VALUES (11, 3)");
        });
    }
    Catalog catalog(paths);
    EXPECT_EQ(Migrator::appliedIdentifiers(catalog.pool()), allMigrations);
    EXPECT_EQ(columns(catalog.pool(), "faces"),
              (std::vector<std::string>{"id", "file_id", "drive_id", "t", "x", "y", "w", "h", "quality", "model",
                                        "vector", "person_id", "state", "cluster", "score"}));
    const auto indexes = names(catalog.pool(), "index");
    for (const char* index : {"faces_file", "faces_person", "faces_cluster"}) EXPECT_TRUE(indexes.count(index)) << index;
    catalog.pool().read([](Connection& db) {
        std::vector<std::string> rows;
        db.forEach("SELECT id, ifnull(t, -1) AS t, x + y + w + h + quality AS sum, model, hex(vector) AS v, "
                   "ifnull(person_id, 0) AS p, state, ifnull(cluster, 0) AS c, ifnull(score, 0) AS s FROM faces "
                   "ORDER BY id",
                   {}, [&](const Row& row) {
                       rows.push_back(std::to_string(row.get<std::int64_t>("id")) + " " +
                                      std::to_string(row.get<double>("t")) + " " +
                                      std::to_string(row.get<double>("sum")) + " " + row.get<std::string>("model") +
                                      " " + row.get<std::string>("v") + " " + std::to_string(row.get<int>("p")) + " " +
                                      std::to_string(row.get<int>("state")) + " " + std::to_string(row.get<int>("c")) +
                                      " " + std::to_string(row.get<double>("s")));
                   });
        // The sum column is 0.1+0.2+0.3+0.4+0.5 = 1.5, checking the five box and quality values in
        // one number. Nulls appear as -1 or 0 through ifnull.
        EXPECT_EQ(rows, (std::vector<std::string>{"10 -1.000000 1.500000 auraface-v1 0102 3 1 0 0.750000",
                                                  "11 2.500000 1.500000 auraface-v1 0102 0 0 11 0.000000"}));
        EXPECT_EQ(db.fetchScalar<std::int64_t>("SELECT count(*) FROM face_rejects WHERE face_id = 11 AND person_id = 3"),
                  1);
    });

    catalog.pool().write([](Connection& db) {
        db.execute("DELETE FROM faces WHERE id = 11");
        // An insert without an id, to see which id is handed out next.
        db.execute("INSERT INTO faces (file_id, drive_id, x, y, w, h, quality, model, vector) "
                   "VALUES (7, 1, 0, 0, 0, 0, 0, 'auraface-v1', x'')");
        // Face 11 was the highest id and was deleted, yet the new face gets 12, so the highest id
        // ever used is remembered.
        EXPECT_EQ(db.lastInsertRowId(), 12) << "the newest face's id is not given again";
        // A file's faces still go with it, and their rejections with them.
        db.execute("INSERT INTO face_rejects (face_id, person_id) VALUES (12, 3)");
        db.execute("DELETE FROM files WHERE id = 7");
        EXPECT_EQ(db.fetchScalar<std::int64_t>("SELECT count(*) FROM faces"), 0);
        EXPECT_EQ(db.fetchScalar<std::int64_t>("SELECT count(*) FROM face_rejects"), 0);
        // Three faces are gone in all: face 11 deleted directly, and faces 10 and 12 removed with
        // file 7.
        EXPECT_EQ(db.fetchScalar<std::int64_t>("SELECT count(*) FROM faces_gone"), 3) << "noted for their crops";
    });
}

// A result read from a deleted file could land on a new file that took its id, and a drive
// forgotten could pass its pictures' folder to the next one: ids of files and drives are
// never given again, also in a catalogue made before, which keeps all it had.
TEST_F(CatalogSchemaTest, AnOlderCatalogueKeepsEverythingAndGivesNoFileOrDriveIdTwice) {
    {
        // v28 is before v29-ids-once, so these tables are migrated to ids that are never reused
        // while they hold data.
        auto pool = databaseAt("v28-token-count-changes");
        pool->write([](Connection& db) {
            db.execute("INSERT INTO drives (id, fingerprint, name, first_seen, last_seen) VALUES (1, 'f', 'Old', 1, 2)");
            db.execute("INSERT INTO drives (id, fingerprint, name, first_seen, last_seen) VALUES (4, 'g', 'Top', 1, 2)");
            // Files 1 to 6 go on drive 1 and file 7 on drive 4, so deleting drive 4 later takes
            // file 7 with it.
            for (int id = 1; id <= 7; ++id) {
                db.execute("INSERT INTO files (id, drive_id, path, name, kind, pass_thumb) VALUES (?, ?, ?, ?, 'image', 1)",
                           {id, id < 7 ? 1 : 4, "p" + std::to_string(id) + ".jpg", "p" + std::to_string(id) + ".jpg"});
            }
            db.execute("INSERT INTO text (file_id, content, source, chars) VALUES (7, 'words', 'native', 5)");
            db.execute("INSERT INTO people (id, name, created) VALUES (3, 'Ada', 0)");
            db.execute("INSERT INTO faces (file_id, drive_id, x, y, w, h, quality, model, vector, person_id, state) "
                       "VALUES (7, 4, 0, 0, 0, 0, 0, 'auraface-v1', x'01', 3, 1)");
        });
    }
    // A thumbnail file is placed on disk for drive 4, file 7, to check that the migration and the
    // later SQL deletes leave it in place.
    std::filesystem::create_directories(paths.thumbs() / "4");
    std::ofstream(paths.thumbURL(4, 7)) << "picture";

    Catalog catalog(paths);
    EXPECT_EQ(Migrator::appliedIdentifiers(catalog.pool()), allMigrations);
    catalog.pool().write([](Connection& db) {
        // After tables are rebuilt, an integrity check of "ok" and no foreign-key violations show
        // the rows and their links came through intact.
        EXPECT_EQ(db.fetchScalar<std::string>("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(db.fetchScalar<std::int64_t>("SELECT count(*) FROM pragma_foreign_key_check"), 0);
        for (const auto& [sql, expected] : std::vector<std::pair<std::string, std::int64_t>>{
                 {"SELECT count(*) FROM drives", 2},
                 {"SELECT count(*) FROM files WHERE pass_thumb = 1", 7},
                 {"SELECT count(*) FROM files WHERE vec_gen = 0", 7},
                 {"SELECT count(*) FROM text WHERE file_id = 7", 1},
                 {"SELECT count(*) FROM faces WHERE file_id = 7 AND person_id = 3", 1},
                 {"SELECT count(*) FROM people WHERE name = 'Ada'", 1}}) {
            EXPECT_EQ(db.fetchScalar<std::int64_t>(sql), expected) << sql;
        }

        // The newest file and drive go; new ones take ids never used.
        db.execute("DELETE FROM drives WHERE id = 4");
        db.execute("INSERT INTO drives (fingerprint, name, first_seen, last_seen) VALUES ('h', 'New', 1, 2)");
        // Drive 4, the highest drive id, was deleted, and the new drive gets 5 rather than 4.
        EXPECT_EQ(db.lastInsertRowId(), 5);
        db.execute("DELETE FROM files WHERE id = 6");
        db.execute("INSERT INTO files (drive_id, path, name) VALUES (5, 'n.jpg', 'n.jpg')");
        // The highest file id was 7, gone with drive 4, and file 6 was also deleted, yet the new
        // file gets 8.
        EXPECT_EQ(db.lastInsertRowId(), 8);
    });
    // Only database rows were deleted; the thumbnail file on disk is not removed by them.
    EXPECT_TRUE(std::filesystem::exists(paths.thumbURL(4, 7)));

    // Closed and opened again, the catalogue still gives no id twice.
    catalog.pool().write([](Connection& db) { db.execute("DELETE FROM files WHERE id = 8"); });
    // A second Catalog opens the same file while the first is still alive; the id counter is read
    // from what the database stored.
    Catalog again(paths);
    again.pool().write([](Connection& db) {
        db.execute("INSERT INTO files (drive_id, path, name) VALUES (5, 'm.jpg', 'm.jpg')");
        // File 8 was deleted just before, yet the next id is 9, so the counter persists in the
        // file rather than in memory.
        EXPECT_EQ(db.lastInsertRowId(), 9);
    });
}

} // namespace

namespace {

// Name and statement of every index of files, in the order the planner meets them.
std::vector<std::pair<std::string, std::string>> fileIndexes(DatabasePool& pool) {
    // ifnull is needed because indexes SQLite makes for UNIQUE constraints have no SQL text and
    // are listed here too.
    return pool.read([](Connection& db) {
        std::vector<std::pair<std::string, std::string>> out;
        // Ordering by rowid gives the order in which the indexes were created.
        db.forEach("SELECT name, ifnull(sql, '') FROM sqlite_master WHERE type = 'index' AND tbl_name = 'files' "
                   "ORDER BY rowid",
                   {}, [&](const Row& row) { out.emplace_back(row.at<std::string>(0), row.at<std::string>(1)); });
        return out;
    });
}

} // namespace

// Indexes dropped for a first walk stay recorded, and a later catch-up rebuilds them even if the
// catalogue was closed before the walk ended.
TEST_F(CatalogSchemaTest, IndexesDeferredForAFirstWalkComeBackAlsoAfterACrash) {
    std::vector<std::pair<std::string, std::string>> all;
    {
        Catalog catalog(paths);
        all = fileIndexes(catalog.pool());
        // On an empty catalogue, defer succeeds and returns true.
        ASSERT_TRUE(DeferredFileIndexes::defer(catalog.pool()));
        // Only the last, the folder index, is left out: the others stay in their order.
        ASSERT_EQ(all.back().first, "files_folder_order");
        EXPECT_EQ(fileIndexes(catalog.pool()), decltype(all)(all.begin(), all.end() - 1));
        // A second defer returns false while the first is still outstanding.
        EXPECT_FALSE(DeferredFileIndexes::defer(catalog.pool())) << "deferred twice";
        catalog.pool().write([](Connection& db) {
            db.execute("INSERT INTO drives (id, fingerprint, name, first_seen, last_seen) VALUES (1, 'f', 'D', 1, 2)");
            db.execute("INSERT INTO files (drive_id, path, name, kind) VALUES (1, 'a/b.jpg', 'b.jpg', 'image')");
            // The duplicate is still rejected with the folder index dropped, so uniqueness does
            // not depend on the deferred index.
            EXPECT_THROW(db.execute("INSERT INTO files (drive_id, path, name) VALUES (1, 'a/b.jpg', 'b.jpg')"),
                         DatabaseError);
        });
        // The walk never ends: the catalogue is closed with its indexes still to build,
        // and a row that is no index statement is dropped without being run.
        catalog.pool().write([](Connection& db) {
            // A deferred_indexes row whose statement is not an index creation, used to check that
            // catch-up discards it instead of running it.
            db.execute("INSERT INTO deferred_indexes(name, sql) VALUES ('bad', 'DROP TABLE drives')");
        });
    }
    Catalog again(paths);
    // Opening the catalogue leaves the deferred index missing; only catch-up rebuilds it.
    EXPECT_EQ(fileIndexes(again.pool()), decltype(all)(all.begin(), all.end() - 1)) << "opening builds nothing";
    // catchUp returns true here, rebuilds the recorded index with the same name and statement, and
    // clears the table.
    EXPECT_TRUE(again.firstWalkHold().catchUp());
    EXPECT_EQ(fileIndexes(again.pool()), all);
    again.pool().read([](Connection& db) {
        EXPECT_EQ(db.fetchScalar<std::int64_t>("SELECT count(*) FROM deferred_indexes"), 0);
        EXPECT_EQ(db.fetchScalar<std::int64_t>("SELECT count(*) FROM files WHERE kind = 'image' AND drive_id = 1"), 1);
        EXPECT_EQ(db.fetchScalar<std::int64_t>("SELECT count(*) FROM drives"), 1);
        EXPECT_EQ(db.fetchScalar<std::string>("PRAGMA integrity_check"), "ok");
    });
    // A catalogue that holds files keeps its indexes for the other drives' searches.
    EXPECT_FALSE(DeferredFileIndexes::defer(again.pool()));
    EXPECT_EQ(fileIndexes(again.pool()), all);
    // restore with nothing deferred leaves the indexes unchanged.
    DeferredFileIndexes::restore(again.pool());
    EXPECT_EQ(fileIndexes(again.pool()), all);
}

// A walk that never ended leaves the full-text merging held back; the catch-up after
// opening the catalogue brings it back and merges what the walk left.
TEST_F(CatalogSchemaTest, FullTextMergingHeldBackComesBackAlsoAfterACrash) {
    // Counts distinct segment ids in the full-text index's data table, which is the number of
    // segments the merge has not yet combined.
    const auto segments = [](Catalog& catalog) {
        return catalog.pool().read([](Connection& db) {
            // value_or(0) covers fetchScalar returning no value.
            return db.fetchScalar<std::int64_t>("SELECT count(DISTINCT segid) FROM fts_idx").value_or(0);
        });
    };
    {
        Catalog catalog(paths);
        // Merging is paused before the inserts, so each write transaction below leaves its own
        // segment.
        FullTextMerging::pause(catalog.pool());
        // Each row is written in its own write call, giving twelve separate segments.
        for (int i = 0; i < 12; ++i) {
            catalog.pool().write([&](Connection& db) {
                db.execute("INSERT INTO fts(rowid, name, path, content, tags) VALUES (?, ?, ?, '', '')",
                           {i + 1, "n" + std::to_string(i), "p/n" + std::to_string(i)});
            });
        }
        EXPECT_TRUE(catalog.pool().read([](Connection& db) { return FullTextMerging::paused(db); }));
        // Twelve segments means no merge ran while paused.
        EXPECT_EQ(segments(catalog), 12);
    }
    Catalog again(paths);
    // The pause is stored in the database, so it survives closing and reopening.
    EXPECT_TRUE(again.pool().read([](Connection& db) { return FullTextMerging::paused(db); })) << "opening merges nothing";
    EXPECT_EQ(segments(again), 12);
    // The first walk's catch-up finds merging paused, resumes it and merges the leftover segments.
    EXPECT_TRUE(again.firstWalkHold().catchUp());
    again.pool().read([](Connection& db) {
        EXPECT_FALSE(FullTextMerging::paused(db));
        // Resuming sets the automerge setting back to 4.
        EXPECT_EQ(db.fetchScalar<std::int64_t>("SELECT v FROM fts_config WHERE k = 'automerge'"), 4);
        EXPECT_EQ(db.fetchScalar<std::int64_t>("SELECT count(*) FROM fts WHERE fts MATCH 'p'"), 12);
        EXPECT_EQ(db.fetchScalar<std::string>("PRAGMA integrity_check"), "ok");
    });
    // All twelve segments are merged into one, while the match above still finds all twelve rows.
    EXPECT_EQ(segments(again), 1);
    // Resuming what is not held back does nothing.
    FullTextMerging::resume(again.pool());
    // Still one segment: resume on a catalogue that is not paused changes nothing.
    EXPECT_EQ(segments(again), 1);
}
