#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Drives/Indexer.hpp"

namespace pebblenook {

namespace {

// No statement deletes more than this many rows, so other writers get their turn.
constexpr std::int64_t pruneChunk = 2000;

// Deletes the row at `path` and everything beneath it, in chunks.
std::int64_t deleteSubtree(DatabasePool& pool, std::int64_t driveId, const std::string& path) {
    std::int64_t total = 0;
    for (;;) {
        const auto deleted = pool.write([&](Connection& db) {
            return db.execute("DELETE FROM files WHERE id IN (\n    SELECT id FROM files WHERE drive_id = ? AND "
                              "(path = ? OR (path >= ? AND path < ?)) LIMIT 2000)",
                              {driveId, path, path + "/", path + "0"});
        });
        total += deleted;
        if (deleted < pruneChunk) return total;
    }
}

void refreshFileCount(DatabasePool& pool, std::int64_t driveId) {
    pool.write([&](Connection& db) {
        db.execute("UPDATE drives SET file_count = (SELECT count(*) FROM files WHERE drive_id = ? AND is_dir = 0) WHERE id = ?",
                   {driveId, driveId});
    });
}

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
        if (markers.value_or(0) != 2) continue;

        std::vector<std::string> paths(Indexer::defaultExcludedWindowsTopLevel().begin(),
                                       Indexer::defaultExcludedWindowsTopLevel().end());
        for (const auto& user : children(drive.id, "Users")) {
            if (user.isDir) paths.push_back(user.path + "/AppData");
        }
        std::int64_t count = 0;
        for (const auto& path : paths) count += deleteSubtree(pool(), drive.id, path);
        if (count > 0) refreshFileCount(pool(), drive.id);
        total += count;
    }
    return total;
}

std::int64_t Catalog::pruneGeneratedFiles() {
    static const std::string junkSQL = "DELETE FROM files WHERE id IN (\n    SELECT id FROM files WHERE drive_id = ? AND "
                                       "is_dir = 0 AND (lower(name) IN (" +
                                       quotedList(Indexer::junkFileNames()) + ") OR ext IN (" +
                                       quotedList(Indexer::junkFileExts()) + ")) LIMIT 2000)";
    std::int64_t total = 0;
    for (const auto& drive : drives()) {
        const auto projects = pool().read([&](Connection& db) {
            return db.fetchAll<std::string>(
                "SELECT path FROM files WHERE drive_id = ? AND is_dir = 1 AND name = 'ProjectSettings'", {drive.id},
                [](const Row& row) {
                    const auto path = row.get<std::string>("path");
                    const auto slash = path.rfind('/');
                    return slash == std::string::npos ? std::string() : path.substr(0, slash);
                });
        });
        std::int64_t count = 0;
        for (const auto& root : projects) {
            for (const auto& name : Indexer::unityCacheFolders()) {
                count += deleteSubtree(pool(), drive.id, root.empty() ? name : root + "/" + name);
            }
        }
        for (;;) {
            const auto deleted = pool().write([&](Connection& db) { return db.execute(junkSQL, {drive.id}); });
            count += deleted;
            if (deleted < pruneChunk) break;
        }
        if (count > 0) refreshFileCount(pool(), drive.id);
        total += count;
    }
    return total;
}

} // namespace pebblenook
