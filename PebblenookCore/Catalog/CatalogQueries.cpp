#include "PebblenookCore/Catalog/Catalog.hpp"

#include "PebblenookCore/Catalog/DriveRemoval.hpp"
#include "PebblenookCore/Database/DatabaseError.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>

namespace pebblenook {

namespace {

// The parent expression and the order are those of the files_folder_order index, so
// a folder's rows come from it in order: no scan of the drive, no sort, and a page
// of a large folder costs only its own rows. The id breaks ties of the name.
std::string folderSQL(std::string_view condition, std::string_view limit) {
    std::string sql = "SELECT ";
    sql += FileRecord::columns;
    sql += " FROM files WHERE drive_id = ?1 AND rtrim(path, replace(path, '/', '')) = ?2";
    sql += condition;
    sql += " ORDER BY is_dir DESC, name COLLATE NOCASE, id";
    sql += limit;
    return sql;
}

const std::string childrenSQL = folderSQL("", "");
const std::string firstChildrenSQL = folderSQL("", " LIMIT ?3");
const std::string foldersSQL = folderSQL(" AND is_dir <> 0", "");
// After an entry: the rest of its own group (folders or files), then the groups after it.
const std::string sameGroupAfterSQL =
    folderSQL(" AND is_dir = ?3 AND (name > ?4 COLLATE NOCASE OR (name = ?4 COLLATE NOCASE AND id > ?5))", " LIMIT ?6");
const std::string laterGroupsSQL = folderSQL(" AND is_dir < ?3", " LIMIT ?4");

std::string parentKey(std::string_view folder) { return folder.empty() ? std::string() : std::string(folder) + "/"; }

// From the counts the database keeps; WorkCounts.hpp names the bits of `todo`.
constexpr std::string_view statsSQL =
    "SELECT is_dir, kind, sum(files) AS c, sum(bytes) AS b,\n"
    "       sum(files * ((todo & 1) <> 0)) AS t, sum(files * ((todo & 2) <> 0)) AS x,\n"
    "       sum(files * ((todo & 4) <> 0)) AS o, sum(files * ((todo & 8) <> 0)) AS g,\n"
    "       sum(files * ((todo & 16) <> 0)) AS v, sum(files * ((todo & 32) <> 0 AND kind = 'video')) AS sc,\n"
    "       sum(files * ((todo & 31) = 0)) AS rdy\n"
    "FROM file_tally WHERE drive_id = ? GROUP BY is_dir, kind HAVING sum(files) > 0";

constexpr std::string_view pendingOpensSQL =
    "SELECT f.*, p.reveal AS reveal FROM pending_opens p JOIN files f ON f.id = p.file_id";

} // namespace

// A drive row with the count of folders that its last complete walk could not read.
#define PN_DRIVE_ROW                                                                                        \
    "SELECT d.*, (SELECT e.errors FROM drive_events e WHERE e.drive_id = d.id AND e.kind = 'scan' "        \
    "ORDER BY e.at DESC, e.id DESC LIMIT 1) AS unread_folders FROM drives d "

std::vector<Drive> Catalog::drives() const {
    return pool_->read([](Connection& db) {
        return db.fetchAll<Drive>(PN_DRIVE_ROW "ORDER BY d.name COLLATE NOCASE", {},
                                  [](const Row& row) { return Drive(row); });
    });
}

std::optional<Drive> Catalog::drive(std::int64_t id) const {
    return pool_->read([&](Connection& db) {
        return db.fetchOne<Drive>(PN_DRIVE_ROW "WHERE d.id = ?", {id}, [](const Row& row) { return Drive(row); });
    });
}

#undef PN_DRIVE_ROW

std::optional<FileRecord> Catalog::file(std::int64_t id) const {
    return pool_->read([&](Connection& db) {
        return db.fetchOne<FileRecord>("SELECT * FROM files WHERE id = ?", {id},
                                       [](const Row& row) { return FileRecord(row); });
    });
}

std::vector<FileRecord> Catalog::children(std::int64_t driveId, std::string_view folder) const {
    return pool_->read([&](Connection& db) {
        return db.fetchAll<FileRecord>(childrenSQL, {driveId, parentKey(folder)}, FileRecord::fromColumns);
    });
}

std::vector<FileRecord> Catalog::children(std::int64_t driveId, std::string_view folder, const FileRecord* after,
                                          std::size_t limit) const {
    std::vector<FileRecord> page;
    if (limit == 0) return page;
    const auto collect = [&](const Row& row) { page.push_back(FileRecord::fromColumns(row)); };
    // SQLite's LIMIT is signed; a larger one means every row.
    const auto sqlLimit = [](std::size_t rows) { return std::int64_t(std::min<std::size_t>(rows, INT64_MAX)); };
    const std::string parent = parentKey(folder);
    pool_->read([&](Connection& db) {
        if (after == nullptr) {
            db.forEach(firstChildrenSQL, {driveId, parent, sqlLimit(limit)}, collect);
            return;
        }
        const std::int64_t group = after->isDir ? 1 : 0;
        db.forEach(sameGroupAfterSQL, {driveId, parent, group, after->name, after->id, sqlLimit(limit)}, collect);
        if (page.size() < limit) {
            db.forEach(laterGroupsSQL, {driveId, parent, group, sqlLimit(limit - page.size())}, collect);
        }
    });
    return page;
}

std::vector<FileRecord> Catalog::folders(std::int64_t driveId, std::string_view folder) const {
    return pool_->read([&](Connection& db) {
        return db.fetchAll<FileRecord>(foldersSQL, {driveId, parentKey(folder)}, FileRecord::fromColumns);
    });
}

Catalog::DriveStats Catalog::stats(std::int64_t driveId) const {
    DriveStats stats;
    pool_->read([&](Connection& db) {
        db.forEach(statsSQL, {driveId}, [&](const Row& row) {
            const auto count = row.get<std::int64_t>("c");
            if (row.get<bool>("is_dir")) {
                stats.folders += count;
                return;
            }
            stats.files += count;
            stats.bytes += row.get<std::int64_t>("b");
            if (const auto kind = FileKind::fromRawValue(row.get<std::string>("kind"))) stats.byKind[*kind] += count;
            stats.pending.thumb += row.get<std::int64_t>("t");
            stats.pending.text += row.get<std::int64_t>("x");
            stats.pending.ocr += row.get<std::int64_t>("o");
            stats.pending.tags += row.get<std::int64_t>("g");
            stats.pending.vec += row.get<std::int64_t>("v");
            stats.pendingScenes += row.get<std::int64_t>("sc");
            stats.ready += row.get<std::int64_t>("rdy");
        });
    });
    return stats;
}

void Catalog::updateDrive(std::int64_t id, const DriveChanges& changes) {
    if (!changes.name && !changes.color && !changes.ocr && !changes.tags && !changes.paused) return;
    pool_->write([&](Connection& db) {
        if (changes.name) db.execute("UPDATE drives SET name = ? WHERE id = ?", {*changes.name, id});
        if (changes.color) db.execute("UPDATE drives SET color = ? WHERE id = ?", {*changes.color, id});
        if (changes.ocr) db.execute("UPDATE drives SET ocr_enabled = ? WHERE id = ?", {*changes.ocr, id});
        if (changes.tags) db.execute("UPDATE drives SET tags_enabled = ? WHERE id = ?", {*changes.tags, id});
        if (changes.paused) db.execute("UPDATE drives SET paused = ? WHERE id = ?", {*changes.paused, id});
    });
}

void Catalog::removeDrive(std::int64_t id) {
    // A batch of rows a transaction: in one transaction the rows of a large drive, their
    // full-text entries and counts held every page they touched in memory (the statement
    // journal) and in the log until the end. Cut short, what is gone is gone whole and the
    // rest of the drive stays as it was, to be forgotten again.
    for (auto removed = DriveRemoval::rowsPerTransaction; removed == DriveRemoval::rowsPerTransaction;) {
        removed = pool_->write([&](Connection& db) {
            return db.execute("DELETE FROM files WHERE id IN (SELECT id FROM files WHERE drive_id = ? LIMIT ?)",
                              {id, DriveRemoval::rowsPerTransaction});
        });
    }
    pool_->write([&](Connection& db) { db.execute("DELETE FROM drives WHERE id = ?", {id}); });
    try {
        // A reader on an older snapshot leaves the log at its size, to be reused from its start.
        pool_->writeWithoutTransaction([](Connection& db) { db.executeScript("PRAGMA wal_checkpoint(TRUNCATE)"); });
    } catch (const DatabaseError&) {
        // The drive is forgotten all the same; only the log keeps its size.
    }
    // Most drives that never had previews have no folder; that is no failure.
    std::error_code ignored;
    std::filesystem::remove_all(paths_.thumbs() / std::to_string(id), ignored);
    sweepRemovedFaces();
}

void Catalog::queueOpen(std::int64_t fileId, bool reveal) {
    pool_->write([&](Connection& db) {
        db.execute("INSERT OR REPLACE INTO pending_opens(file_id, reveal, queued) VALUES (?, ?, ?)",
                   {fileId, reveal, currentDate()});
    });
}

void Catalog::clearPendingOpen(std::int64_t fileId) {
    pool_->write([&](Connection& db) { db.execute("DELETE FROM pending_opens WHERE file_id = ?", {fileId}); });
}

std::vector<PendingOpen> Catalog::pendingOpens(std::optional<std::int64_t> driveId) const {
    const auto decode = [](const Row& row) { return PendingOpen{FileRecord(row), row.get<bool>("reveal")}; };
    return pool_->read([&](Connection& db) {
        if (driveId) {
            return db.fetchAll<PendingOpen>(std::string(pendingOpensSQL) + " WHERE f.drive_id = ?", {*driveId}, decode);
        }
        return db.fetchAll<PendingOpen>(pendingOpensSQL, {}, decode);
    });
}

} // namespace pebblenook
