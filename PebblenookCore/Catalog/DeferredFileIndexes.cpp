#include "PebblenookCore/Catalog/DeferredFileIndexes.hpp"

#include "PebblenookCore/Catalog/BackgroundCheckpoints.hpp"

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

// While an index is built on the writer: its sort goes in runs of a few megabytes, each
// sorted apart and merged as the index is written, rather than all rows at once at the
// end, which asks nothing of the progress handler for most of a second at a million rows;
// and its commit copies nothing back into the database file, which is done beside the
// writer after it (BackgroundCheckpoints::copyBeside).
class BuildSettings {
public:
    BuildSettings(DatabasePool& pool, Connection& db)
        : pool_(pool),
          db_(db),
          tempStore_(db.fetchScalar<std::int64_t>("PRAGMA temp_store").value_or(0)),
          cacheSize_(db.fetchScalar<std::int64_t>("PRAGMA cache_size").value_or(-2000)) {
        db.executeScript("PRAGMA temp_store = FILE; PRAGMA cache_size = -4096");
        BackgroundCheckpoints::stopWriterCopying(db);
    }
    // The build committed: the checkpoint after it turns the writer's copying back on.
    void committed() noexcept { committed_ = true; }
    ~BuildSettings() {
        if (!committed_) BackgroundCheckpoints::resumeWriterCopying(pool_, db_);
        try {
            db_.executeScript("PRAGMA temp_store = " + std::to_string(tempStore_) +
                              "; PRAGMA cache_size = " + std::to_string(cacheSize_));
        } catch (const DatabaseError&) {
            // The connection keeps the build's settings: slower, never wrong.
        }
    }
    BuildSettings(const BuildSettings&) = delete;
    BuildSettings& operator=(const BuildSettings&) = delete;

private:
    DatabasePool& pool_;
    Connection& db_;
    std::int64_t tempStore_;
    std::int64_t cacheSize_;
    bool committed_ = false;
};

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
    bool built = false;
    try {
        built = pool.writeWithoutTransaction([&](Connection& db) {
            BuildSettings settings(pool, db);
            db.executeScript("BEGIN IMMEDIATE");
            try {
                std::optional<std::pair<std::string, std::string>> next;
                db.forEach("SELECT rowid, name, sql FROM deferred_indexes WHERE rowid > ? ORDER BY rowid LIMIT 1",
                           {after}, [&](const Row& row) {
                               noted = row.at<std::int64_t>(0);
                               next.emplace(row.at<std::string>(1), row.at<std::string>(2));
                           });
                if (next) {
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
                }
                db.executeScript("COMMIT");
                if (next) settings.committed();
                return next.has_value();
            } catch (...) {
                try {
                    db.executeScript("ROLLBACK");
                } catch (const DatabaseError&) {
                    // SQLite may already have rolled back (after an interrupt).
                }
                throw;
            }
        });
        after = noted;
    } catch (const DatabaseError& error) {
        if (!givenWay(error)) after = noted;
        throw;
    }
    if (built) BackgroundCheckpoints::copyBeside(pool);
    return built;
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
