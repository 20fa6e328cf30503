#include "PebblenookCore/Catalog/BulkFullTextRows.hpp"
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "Support/RowsOf.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

using namespace pebblenook;

namespace {

using test::Rows;
using test::rowsOf;

// What a catalogue holds that full-text rows and their log touch, each value as SQL quotes it.
struct Contents {
    Rows fullText, sizes, log, counters, found, tally;
    bool operator==(const Contents&) const = default;
};

Contents contentsOf(Catalog& catalog) {
    return catalog.pool().read([](Connection& db) {
        return Contents{rowsOf(db, "SELECT quote(rowid), name, path, content, tags FROM fts ORDER BY rowid"),
                        rowsOf(db, "SELECT quote(id), quote(sz) FROM fts_docsize ORDER BY id"),
                        rowsOf(db, "SELECT quote(seq), quote(row_id) FROM token_count_changes ORDER BY seq"),
                        rowsOf(db, "SELECT name, quote(seq) FROM sqlite_sequence ORDER BY name"),
                        rowsOf(db, "SELECT quote(rowid) FROM fts WHERE fts MATCH 'shoot* AND jpg' ORDER BY rank, rowid"),
                        rowsOf(db, "SELECT quote(drive_id), quote(is_dir), kind, quote(todo), quote(files), quote(bytes) FROM file_tally "
                                               "ORDER BY 1, 2, 3, 4")};
    });
}

// A catalogue whose log already holds entries old and new, with its counter near where
// the log trims itself; `add` then writes the full-text rows of `count` new files.
template <class Add>
Contents afterAdding(const std::filesystem::path& root, int count, Add&& add) {
    Catalog catalog{CatalogPaths(root)};
    catalog.pool().write([&](Connection& db) {
        db.execute("INSERT INTO drives (id, fingerprint, name, first_seen, last_seen) VALUES (1, 'f', 'D', 1, 2)");
        db.execute("INSERT INTO files (drive_id, path, name) VALUES (1, 'old.jpg', 'old.jpg')");
        db.execute("INSERT INTO fts(rowid, name, path, content, tags) VALUES (1, 'old.jpg', 'old.jpg', '', '')");
        for (const std::int64_t seq : {1000, 5000, 60000, 65000, 66000, 68000, 129995}) {
            db.execute("INSERT INTO token_count_changes (seq, row_id) VALUES (?, 1)", {seq});
        }
    });
    for (const int part : {count, 10}) {
        catalog.pool().write([&](Connection& db) {
            const auto maxId = db.fetchScalar<std::int64_t>("SELECT max(id) FROM files").value_or(0);
            for (int i = 0; i < part; ++i) {
                const std::string name = "IMG_" + std::to_string(maxId + i) + (i % 3 ? ".jpg" : ".mov");
                db.execute("INSERT INTO files (drive_id, path, name, kind) VALUES (1, ?, ?, 'image')",
                           {"Shoot " + std::to_string(i % 7) + "/" + name, name});
            }
            add(db, maxId);
        });
    }
    // Triggers run again afterwards, for every writer of the connection.
    catalog.pool().write([](Connection& db) {
        db.execute("INSERT INTO files (drive_id, path, name, kind) VALUES (1, 'after.mov', 'after.mov', 'video')");
        db.execute("DELETE FROM files WHERE path = 'old.jpg'");
    });
    return contentsOf(catalog);
}

} // namespace

// The rows, their sizes, the token-count log (entries, numbers and trimming) and the
// counts the files' triggers keep are what the triggers leave when rows are added one by one.
TEST(BulkFullTextRowsTest, LeavesWhatTheTriggersLeaveRowByRow) {
    test::TempDirectory dir{"pebblenook-bulk-fts"};
    const auto byTriggers = afterAdding(dir / "triggers", 3000, [](Connection& db, std::int64_t after) {
        db.execute("INSERT INTO fts(rowid, name, path, content, tags) SELECT id, name, path, '', '' FROM files "
                   "WHERE id > ?",
                   {after});
    });
    std::vector<std::int64_t> added;
    const auto inBulk = afterAdding(dir / "bulk", 3000, [&](Connection& db, std::int64_t after) {
        added.push_back(BulkFullTextRows::add(db, after));
    });
    EXPECT_EQ(added, (std::vector<std::int64_t>{3000, 10}));
    EXPECT_EQ(inBulk.fullText, byTriggers.fullText);
    EXPECT_EQ(inBulk.sizes, byTriggers.sizes);
    EXPECT_EQ(inBulk.log, byTriggers.log);
    EXPECT_EQ(inBulk.counters, byTriggers.counters);
    EXPECT_EQ(inBulk.found, byTriggers.found);
    EXPECT_EQ(inBulk.tally, byTriggers.tally);
    // The log was trimmed below its newest entries' window, and keeps the rest.
    ASSERT_FALSE(byTriggers.log.empty());
    EXPECT_EQ(byTriggers.log.front(), (std::vector<std::string>{"68000", "1"}));
    EXPECT_EQ(byTriggers.found.size(), 2006u);
}
