#include "PebblenookCore/Catalog/DeferredFileIndexes.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pebblenook {

namespace {

// The secondary indexes of files. Unique ones stay, since they keep rows apart, and so
// does the size index: the duplicate counts' trigger looks up each new row's size in it.
constexpr const char* deferrableSQL =
    "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'files' AND sql IS NOT NULL "
    "AND sql NOT LIKE 'CREATE UNIQUE%' AND name <> 'files_size_hash'";

} // namespace

bool DeferredFileIndexes::defer(DatabasePool& pool) {
    return pool.write([&](Connection& db) {
        // Other drives' rows keep their indexes for the searches and passes that run
        // meanwhile, and building them again would cost in proportion to all of them.
        if (db.fetchScalar<bool>("SELECT EXISTS (SELECT 1 FROM files) OR EXISTS (SELECT 1 FROM deferred_indexes)")
                .value_or(true)) {
            return false;
        }
        std::vector<std::pair<std::string, std::string>> indexes;
        db.forEach(deferrableSQL, {}, [&](const Row& row) {
            indexes.emplace_back(row.at<std::string>(0), row.at<std::string>(1));
        });
        for (const auto& [name, sql] : indexes) {
            db.execute("INSERT INTO deferred_indexes(name, sql) VALUES (?, ?)", {name, sql});
            db.execute("DROP INDEX \"" + name + "\"");
        }
        return !indexes.empty();
    });
}

void DeferredFileIndexes::restore(DatabasePool& pool) {
    for (;;) {
        const bool more = pool.write([&](Connection& db) {
            std::optional<std::pair<std::string, std::string>> next;
            db.forEach("SELECT name, sql FROM deferred_indexes ORDER BY name LIMIT 1", {}, [&](const Row& row) {
                next.emplace(row.at<std::string>(0), row.at<std::string>(1));
            });
            if (!next) return false;
            // Another opening of the catalogue may have built it already.
            if (!db.fetchScalar<bool>("SELECT EXISTS (SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?)",
                                      {next->first})
                     .value_or(false)) {
                db.execute(next->second);
            }
            db.execute("DELETE FROM deferred_indexes WHERE name = ?", {next->first});
            return true;
        });
        if (!more) return;
    }
}

} // namespace pebblenook
