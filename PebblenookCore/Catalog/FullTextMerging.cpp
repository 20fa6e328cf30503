#include "PebblenookCore/Catalog/FullTextMerging.hpp"

#include "PebblenookCore/Catalog/BackgroundCheckpoints.hpp"

#include <sqlite3.h>

#include <cstdint>

namespace pebblenook {

namespace {

// The full-text index's own defaults: segments of a size merged four at a time, and at
// sixteen at once whatever the setting.
constexpr std::int64_t usualAutomerge = 4;
constexpr std::int64_t usualCrisisMerge = 16;
// While held back: no merging as rows come in, until this many segments of a size.
constexpr std::int64_t pausedCrisisMerge = 64;
// Pages of segments merged per transaction when merging resumes.
constexpr std::int64_t pagesPerStep = 500;

} // namespace

void FullTextMerging::pause(DatabasePool& pool) {
    pool.write([](Connection& db) {
        db.execute("INSERT INTO fts(fts, rank) VALUES ('automerge', 0)");
        db.execute("INSERT INTO fts(fts, rank) VALUES ('crisismerge', ?)", {pausedCrisisMerge});
    });
}

bool FullTextMerging::paused(Connection& db) {
    return db.fetchScalar<std::int64_t>("SELECT v FROM fts_config WHERE k = 'automerge'") == 0;
}

bool FullTextMerging::resumeStep(DatabasePool& pool) {
    // The step's log is copied beside the writer once it has committed, not by its commit,
    // which would hold the writer (and a write of the window behind it) while it copies.
    struct CopyBeside {
        DatabasePool& pool;
        ~CopyBeside() { BackgroundCheckpoints::copyBeside(pool); }
    } copy{pool};
    return pool.write([](Connection& db) {
        BackgroundCheckpoints::stopWriterCopying(db);
        if (!paused(db)) return false;
        // Each step merges the segments of a size that the usual merging would have merged
        // (its own setting, apart from the automatic one); a step that merged nothing
        // changes no more than its own command's row.
        const auto before = sqlite3_total_changes64(db.handle());
        db.execute("INSERT INTO fts(fts, rank) VALUES ('merge', ?)", {pagesPerStep});
        if (sqlite3_total_changes64(db.handle()) - before > 1) return true;
        db.execute("INSERT INTO fts(fts, rank) VALUES ('automerge', ?)", {usualAutomerge});
        db.execute("INSERT INTO fts(fts, rank) VALUES ('crisismerge', ?)", {usualCrisisMerge});
        return true;
    });
}

void FullTextMerging::resume(DatabasePool& pool) {
    while (resumeStep(pool)) {
    }
}

} // namespace pebblenook
