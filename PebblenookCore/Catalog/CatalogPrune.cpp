/*
 * Deletes catalog rows of files not worth keeping: Windows system folders and per-user AppData on
 * drives that look like a Windows system drive, and Unity cache folders plus junk names and
 * extensions on every drive. Each delete runs in chunks, each chunk its own write, collecting the
 * ids it removed. After each drive, file_count is recomputed when anything went, and filesRemoved
 * gets that drive's ids. Both prune methods return the total rows deleted across drives.
 */
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Drives/Indexer.hpp"

namespace pebblenook {

namespace {

// No statement deletes more than this many rows, so other writers get their turn.
constexpr std::int64_t pruneChunk = 2000;

// Runs one chunk's DELETE ... RETURNING id and hands the ids deleted to `gone`.
std::int64_t deleteChunk(DatabasePool& pool, const std::string& sql, Arguments arguments,
                         std::vector<std::int64_t>& gone) {
    // Each chunk is its own short write, so the pool is free between chunks.
    const auto ids = pool.write([&](Connection& db) {
        return db.fetchAll<std::int64_t>(sql, arguments, [](const Row& row) { return row.at<std::int64_t>(0); });
    });
    gone.insert(gone.end(), ids.begin(), ids.end());
    // The ids returned are exactly the rows deleted, so their count is the chunk's size.
    return std::int64_t(ids.size());
}

// Deletes the row at `path` and everything beneath it, in chunks.
std::int64_t deleteSubtree(DatabasePool& pool, std::int64_t driveId, const std::string& path,
                           std::vector<std::int64_t>& gone) {
    std::int64_t total = 0;
    for (;;) {
        // path >= "a/" and < "a0" covers every path under "a/", '0' being the byte after '/'. For
        // "Windows" this takes "Windows/x" but not "WindowsApps" ('A' sorts after '0') or
        // "Windows.old" ('.' sorts before '/'). The LIMIT matches pruneChunk.
        const auto deleted = deleteChunk(pool,
                                         "DELETE FROM files WHERE id IN (\n    SELECT id FROM files WHERE drive_id = ? AND "
                                         "(path = ? OR (path >= ? AND path < ?)) LIMIT 2000) RETURNING id",
                                         {driveId, path, path + "/", path + "0"}, gone);
        total += deleted;
        // A short chunk means nothing is left; with exactly 2000 rows left, one more pass deletes
        // none and ends.
        if (deleted < pruneChunk) return total;
    }
}

void refreshFileCount(DatabasePool& pool, std::int64_t driveId) {
    pool.write([&](Connection& db) {
        // Recounted from scratch rather than by subtracting what was deleted.
        db.execute("UPDATE drives SET file_count = (SELECT count(*) FROM files WHERE drive_id = ? AND is_dir = 0) WHERE id = ?",
                   {driveId, driveId});
    });
}

// Builds the body of an SQL IN list, 'a','b', in the set's sorted order; an empty set gives an
// empty string.
std::string quotedList(const std::set<std::string, std::less<>>& words) {
    std::string list;
    for (const auto& word : words) {
        if (!list.empty()) list += ",";
        list += "'" + word + "'";
    }
    return list;
}

} // namespace

std::int64_t Catalog::pruneWindowsSystemFiles() {
    std::int64_t total = 0;
    for (const auto& drive : drives()) {
        const auto markers = pool().read([&](Connection& db) {
            return db.fetchScalar<std::int64_t>("SELECT count(*) FROM files WHERE drive_id = ? AND is_dir = 1 AND path IN "
                                                "('Windows/System32', 'Program Files')",
                                                {drive.id});
        });
        // Only a drive with both marker folders counted is pruned as a Windows system drive.
        if (markers.value_or(0) != 2) continue;

        std::vector<std::string> paths(Indexer::defaultExcludedWindowsTopLevel().begin(),
                                       Indexer::defaultExcludedWindowsTopLevel().end());
        // Each folder directly under Users adds its own AppData subtree.
        for (const auto& user : children(drive.id, "Users")) {
            if (user.isDir) paths.push_back(user.path + "/AppData");
        }
        std::int64_t count = 0;
        std::vector<std::int64_t> gone;
        for (const auto& path : paths) count += deleteSubtree(pool(), drive.id, path, gone);
        // filesRemoved is called even when nothing was deleted.
        if (count > 0) refreshFileCount(pool(), drive.id);
        filesRemoved(drive.id, gone);
        total += count;
    }
    return total;
}

std::int64_t Catalog::pruneGeneratedFiles() {
    // Built once, on first use; names are compared lowercased, extensions as stored.
    static const std::string junkSQL = "DELETE FROM files WHERE id IN (\n    SELECT id FROM files WHERE drive_id = ? AND "
                                       "is_dir = 0 AND (lower(name) IN (" +
                                       quotedList(Indexer::junkFileNames()) + ") OR ext IN (" +
                                       quotedList(Indexer::junkFileExts()) + ")) LIMIT 2000) RETURNING id";
    std::int64_t total = 0;
    for (const auto& drive : drives()) {
        const auto projects = pool().read([&](Connection& db) {
            return db.fetchAll<std::string>(
                "SELECT path FROM files WHERE drive_id = ? AND is_dir = 1 AND name = 'ProjectSettings'", {drive.id},
                [](const Row& row) {
                    const auto path = row.get<std::string>("path");
                    const auto slash = path.rfind('/');
                    // The project root is the folder holding ProjectSettings; at the top of the
                    // drive it is the empty string.
                    return slash == std::string::npos ? std::string() : path.substr(0, slash);
                });
        });
        std::int64_t count = 0;
        std::vector<std::int64_t> gone;
        for (const auto& root : projects) {
            for (const auto& name : Indexer::unityCacheFolders()) {
                // An empty root gives the cache folder's bare name, with no leading slash.
                count += deleteSubtree(pool(), drive.id, root.empty() ? name : root + "/" + name, gone);
            }
        }
        // The same chunk loop as deleteSubtree: it stops on the first chunk short of pruneChunk.
        for (;;) {
            const auto deleted = deleteChunk(pool(), junkSQL, {drive.id}, gone);
            count += deleted;
            if (deleted < pruneChunk) break;
        }
        if (count > 0) refreshFileCount(pool(), drive.id);
        filesRemoved(drive.id, gone);
        total += count;
    }
    return total;
}

} // namespace pebblenook
