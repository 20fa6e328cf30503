#include "PebblenookCore/Catalog/DeferredFileIndexes.hpp"

#include <sqlite3.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pebblenook {

namespace {

// The secondary indexes of files, in the order they were made; unique ones stay, since
// they keep rows apart.
constexpr const char* secondarySQL =
    "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'files' AND sql IS NOT NULL "
    "AND sql NOT LIKE 'CREATE UNIQUE%' ORDER BY rowid";

// Kept during the walk: the duplicate counts' trigger looks up each new row's size in it.
constexpr std::string_view keptIndex = "files_size_hash";

// The first index left out, and with it every one made after it, so that they come back in
// the order the planner met them. The indexes before it cost less kept up to date as the
// rows go in, many to a statement and mostly at their ends, than built again, each from a
// scan and a sort of the whole table; the folder index, whose key is computed from the path
// and compared without case, costs more.
constexpr std::string_view firstDeferred = "files_folder_order";

// Virtual-machine steps between two asks whether a build gives way: well under a
// millisecond of work.
constexpr int giveWayCheckSteps = 1000;

// A name as SQL quotes an identifier.
std::string quotedName(const std::string& name) {
    std::string out = "\"";
    for (const char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + '"';
}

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
        db.forEach(secondarySQL, {}, [&](const Row& row) {
            auto name = row.at<std::string>(0);
            if (indexes.empty() && name != firstDeferred) return;
            indexes.emplace_back(std::move(name), row.at<std::string>(1));
        });
        // The kept index is noted as well and made again in its turn, so that the
        // planner meets the indexes in the order of a catalogue that never deferred them.
        for (const auto& [name, sql] : indexes) {
            db.execute("INSERT INTO deferred_indexes(name, sql) VALUES (?, ?)", {name, sql});
            if (name != keptIndex) db.execute("DROP INDEX " + quotedName(name));
        }
        return !indexes.empty();
    });
}

bool DeferredFileIndexes::restoreNext(DatabasePool& pool, std::int64_t& after, const std::function<bool()>& giveWay) {
    std::int64_t noted = after;
    try {
        const bool built = pool.write([&](Connection& db) {
            std::optional<std::pair<std::string, std::string>> next;
            db.forEach("SELECT rowid, name, sql FROM deferred_indexes WHERE rowid > ? ORDER BY rowid LIMIT 1",
                       {after}, [&](const Row& row) {
                           noted = row.at<std::int64_t>(0);
                           next.emplace(row.at<std::string>(1), row.at<std::string>(2));
                       });
            if (!next) return false;
            // Only an index statement is run from the file; anything else is dropped unrun.
            if (next->second.starts_with("CREATE INDEX ")) {
                struct Handler {
                    Connection& db;
                    ~Handler() { db.setProgressHandler(0, {}); }
                } handler{db};
                if (giveWay) db.setProgressHandler(giveWayCheckSteps, giveWay);
                db.execute("DROP INDEX IF EXISTS " + quotedName(next->first));
                db.execute(next->second);
            }
            db.execute("DELETE FROM deferred_indexes WHERE rowid = ?", {noted});
            return true;
        });
        after = noted;
        return built;
    } catch (const DatabaseError& error) {
        if (!givenWay(error)) after = noted;
        throw;
    }
}

bool DeferredFileIndexes::givenWay(const DatabaseError& error) noexcept { return error.code() == SQLITE_INTERRUPT; }

void DeferredFileIndexes::restore(DatabasePool& pool) {
    for (std::int64_t after = 0; restoreNext(pool, after);) {
    }
}

bool DeferredFileIndexes::pending(Connection& db) {
    return db.fetchScalar<bool>("SELECT EXISTS (SELECT 1 FROM deferred_indexes)").value_or(false);
}

} // namespace pebblenook
