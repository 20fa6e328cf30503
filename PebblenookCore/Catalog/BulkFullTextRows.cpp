#include "PebblenookCore/Catalog/BulkFullTextRows.hpp"

#include "PebblenookCore/Database/TriggersOff.hpp"

namespace pebblenook {

namespace {

// The log keeps its newest entries: whenever an entry's number is a multiple of
// `trimEvery`, the entries `kept` or more before it go (its trigger in the schema).
constexpr std::int64_t trimEvery = 1024;
constexpr std::int64_t kept = 65536;

} // namespace

std::int64_t BulkFullTextRows::add(Connection& db, std::int64_t afterId) {
    const TriggersOff off(db);
    db.execute("INSERT INTO fts(rowid, name, path, content, tags) SELECT id, name, path, '', '' FROM files "
               "WHERE id > ? ORDER BY id",
               {afterId});
    // What fts_docsize_changed_ai writes for each row, in the order the rows went in.
    const std::int64_t logged =
        db.execute("INSERT INTO token_count_changes (row_id) SELECT id FROM files WHERE id > ? ORDER BY id", {afterId});
    const std::int64_t last = db.lastInsertRowId();
    // And what token_count_changes_ai does at each multiple among the new entries' numbers:
    // the last one deletes all that the earlier ones would.
    const std::int64_t multiple = last - last % trimEvery;
    if (logged > 0 && multiple > last - logged) {
        db.execute("DELETE FROM token_count_changes WHERE seq <= ?", {multiple - kept});
    }
    return logged;
}

} // namespace pebblenook
