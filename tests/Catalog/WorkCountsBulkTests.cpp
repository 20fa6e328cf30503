#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/WorkCounts.hpp"
#include "PebblenookCore/Database/TriggersOff.hpp"
#include "Support/RowsOf.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace pebblenook;

namespace {

using test::Rows;
using test::rowsOf;

struct File {
    std::int64_t drive;
    std::int64_t size;
    bool isDir = false;
    int pkg = 0;
    std::optional<std::string> hash = std::nullopt;
    std::string kind = "image";
    int passThumb = 0;
};

void insert(Connection& db, const std::vector<File>& files, int& number) {
    for (const auto& f : files) {
        const std::string name = "f" + std::to_string(number++);
        db.execute("INSERT INTO files (drive_id, path, name, size, is_dir, pkg, hash, kind, pass_thumb) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {f.drive, name, name, f.size, f.isDir, f.pkg,
                    f.hash ? DatabaseValue(*f.hash) : DatabaseValue(nullptr), f.kind, f.passThumb});
    }
}

// The kept counts after `added` goes in on top of `before`, with the triggers or in bulk.
Rows countsAfter(const std::filesystem::path& root, const std::vector<File>& before, const std::vector<File>& added,
                 bool inBulk) {
    Catalog catalog{CatalogPaths(root)};
    return catalog.pool().write([&](Connection& db) {
        db.execute("INSERT INTO drives (id, fingerprint, name, first_seen, last_seen) VALUES (1, 'a', 'A', 1, 2), "
                   "(2, 'b', 'B', 1, 2)");
        int number = 0;
        insert(db, before, number);
        const auto afterId = db.fetchScalar<std::int64_t>("SELECT max(id) FROM files").value_or(0);
        if (inBulk) {
            const TriggersOff off(db);
            insert(db, added, number);
            WorkCounts::countInsertedSizes(db, afterId);
            // Each row's own tally row (the other passes are 0 by default).
            for (const auto& f : added) {
                WorkCounts::addToTally(db, f.drive, f.isDir, f.kind, WorkCounts::todoOf(f.passThumb, 0, 0, 0, 0, 0, 0, 0, 0),
                                       1, f.size);
            }
        } else {
            insert(db, added, number);
        }
        auto rows = rowsOf(db, "SELECT 'tally', quote(drive_id), quote(is_dir), kind, quote(todo), quote(files), "
                               "quote(bytes) FROM file_tally ORDER BY 2, 3, 4, 5");
        for (auto& row : rowsOf(db, "SELECT 'sizes', quote(size), quote(files) FROM hash_sizes ORDER BY size")) {
            rows.push_back(row);
        }
        for (auto& row : rowsOf(db, "SELECT 'waiting', quote(drive_id), quote(files) FROM hash_waiting ORDER BY 2")) {
            rows.push_back(row);
        }
        return rows;
    });
}

} // namespace

// Sizes alone before and joined, shared already, hashed or packaged partners, new files
// alone, in pairs and threes, folders and small files: the counts come out as the triggers
// leave them row by row.
TEST(WorkCountsBulkTest, CountingInsertedRowsAtOnceMatchesTheTriggers) {
    constexpr std::int64_t kb = 1024;
    const std::vector<File> before{
        {1, 300 * kb},                                 // alone, waits: joined below
        {2, 400 * kb, false, 0, "h"},                  // alone, hashed: joined below
        {1, 500 * kb}, {2, 500 * kb},                  // shared already
        {2, 600 * kb, false, 1},                       // alone, a package: joined below
        {1, 650 * kb},                                 // alone, stays alone
        {1, 100, false, 0, std::nullopt, "doc", 2},    // small
        {1, 0, true, 0, std::nullopt, "other", 2},     // a folder
    };
    const std::vector<File> added{
        {2, 300 * kb, false, 0, std::nullopt, "video"},
        {2, 700 * kb},                                 // alone
        {1, 400 * kb}, {2, 400 * kb, false, 1},
        {2, 800 * kb, false, 1}, {1, 800 * kb}, {2, 800 * kb, false, 0, std::nullopt, "doc", 2},
        {2, 500 * kb},
        {1, 600 * kb},
        {2, 900 * kb, false, 1}, {2, 900 * kb},
        {1, 950 * kb}, {1, 950 * kb},
        {2, 300 * kb, true, 0, std::nullopt, "other", 2},  // a folder's size never counts
        {2, 200, false, 0, std::nullopt, "audio"},
    };
    test::TempDirectory dir{"pebblenook-bulk-counts"};
    const auto byTriggers = countsAfter(dir / "triggers", before, added, false);
    const auto inBulk = countsAfter(dir / "bulk", before, added, true);
    EXPECT_EQ(inBulk, byTriggers);
    // Waiting on drive 1: 300 (alone before), 400, 500, 600, 800, 950 twice; on drive 2: 300, 500 twice, 800, 900.
    EXPECT_EQ(byTriggers[byTriggers.size() - 2], (std::vector<std::string>{"waiting", "1", "7"}));
    EXPECT_EQ(byTriggers.back(), (std::vector<std::string>{"waiting", "2", "5"}));
}
