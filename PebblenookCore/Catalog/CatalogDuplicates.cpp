/*
 * Finds and reports duplicate files across drives. hashJobs chooses unhashed files that share a
 * size with another file. duplicateSummary and duplicateSets both start from the groups built by
 * DuplicateGroups::read and filter or total them. Review marks are kept in duplicate_reviewed,
 * keyed by size and hash, and backupCoverage sizes up how much of one drive has copies elsewhere.
 * Reads go through pool_->read and writes through pool_->write.
 */
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/DriveLookup.hpp"
#include "PebblenookCore/Catalog/DuplicatePolicy.hpp"
#include "PebblenookCore/Catalog/DuplicateGroups.hpp"
#include "PebblenookCore/Catalog/JobHolds.hpp"

#include <algorithm>
#include <unordered_map>

namespace pebblenook {

// Sorts each file of the drive at or above the size bound into one status. It is 'alone' when no
// other drive has a file of its size. It is 'backed' when another drive has the same size and a
// non-empty matching hash. It is 'unknown' when its own hash is NULL or any same-size file
// elsewhere is unhashed. For example, 100 bytes hashed H against an unhashed 100-byte file
// elsewhere gives 'unknown'. The outer aggregate always yields one row, and coalesce turns empty
// sums into 0.
const std::string_view Catalog::backupCoverageSQL =
    "SELECT\n"
    "  coalesce(sum(CASE WHEN status = 'backed' THEN size END), 0)  AS backed,\n"
    "  coalesce(sum(CASE WHEN status = 'alone'  THEN size END), 0)  AS alone,\n"
    "  coalesce(sum(CASE WHEN status = 'unknown' THEN size END), 0) AS unknown\n"
    "FROM (\n"
    "  SELECT f.size,\n"
    "    CASE\n"
    "      WHEN NOT EXISTS (SELECT 1 FROM files o WHERE o.size = f.size AND o.drive_id <> f.drive_id AND o.is_dir = 0) "
    "THEN 'alone'\n"
    "      WHEN f.hash IS NOT NULL AND f.hash <> '' AND EXISTS (SELECT 1 FROM files o WHERE o.size = f.size AND o.hash = "
    "f.hash AND o.drive_id <> f.drive_id AND o.is_dir = 0) THEN 'backed'\n"
    "      WHEN f.hash IS NULL OR EXISTS (SELECT 1 FROM files o WHERE o.size = f.size AND o.drive_id <> f.drive_id AND "
    "o.is_dir = 0 AND o.hash IS NULL) THEN 'unknown'\n"
    "      ELSE 'alone'\n"
    "    END AS status\n"
    "  FROM files f WHERE f.drive_id = ? AND f.is_dir = 0 AND f.size >= ?\n"
    ")";

std::vector<Catalog::HashJob> Catalog::hashJobs(int limit) {
    // Walks the size index from the largest file down; another file of the same size
    // is one index probe away.
    const std::string sql =
        "SELECT f.* FROM files f JOIN drives d ON d.id = f.drive_id\n"
        "WHERE f.is_dir = 0 AND f.pkg = 0 AND f.hash IS NULL AND d.is_mounted = 1 AND d.paused = 0 AND f.size >= ? " +
        notScanningSQL("d.id") +
        "\n  AND EXISTS (SELECT 1 FROM files o WHERE o.size = f.size AND o.is_dir = 0 AND o.id <> f.id)\n"
        "ORDER BY f.size DESC LIMIT ?";
    // The EXISTS clause skips files whose size is unique in the catalog, since they cannot have a
    // duplicate.
    auto jobs = pool_->read([&](Connection& db) {
        auto files = db.fetchAll<FileRecord>(sql, {DuplicatePolicy::minimumSize, limit},
                                             [](const Row& row) { return FileRecord(row); });
        // The result is sorted largest first, so the working drive is the drive of the biggest
        // file handed out.
        if (!files.empty()) setWorkingDriveId(files.front().driveId);
        return DriveLookup(db).attach<HashJob>(std::move(files));
    });
    // Only called when at least one job is returned.
    if (!jobs.empty()) JobHolds::handedFiles();
    return jobs;
}

DuplicateSummary Catalog::duplicateSummary() const {
    return pool_->read([&](Connection& db) {
        const auto found = DuplicateGroups::read(db);
        DuplicateSummary summary;
        summary.pendingHashes = found.pendingHashes;
        for (const auto& group : found.groups) {
            // Reviewed groups are only counted and are left out of every other total.
            if (group.reviewed) {
                ++summary.reviewedSets;
                continue;
            }
            ++summary.sets;
            summary.copies += group.copies;
            summary.wastedBytes += group.wastedBytes();
            if (group.drives > 1) ++summary.crossDriveSets;
            // With 3 copies of a 10-byte file on 2 drives, this adds 10 cross-drive bytes, and the
            // next line adds 10*(3-2)=10 same-drive bytes. A group on a single drive adds 0 here.
            summary.crossDriveBytes += group.size * (group.drives - 1);
            if (group.mostOnOneDrive > 1) ++summary.sameDriveSets;
            summary.sameDriveBytes += group.size * (group.copies - group.drives);
        }
        return summary;
    });
}

std::vector<DuplicateSet> Catalog::duplicateSets(int limit, DuplicateScope scope, bool includeReviewed,
                                                 std::optional<std::int64_t> driveId) const {
    return pool_->read([&](Connection& db) {
        auto found = DuplicateGroups::read(db, driveId);
        // The pointers point into found.groups, which outlives every use inside this lambda.
        std::vector<const DuplicateGroups::Group*> listed;
        for (const auto& group : found.groups) {
            if (scope == DuplicateScope::differentDrives && group.drives <= 1) continue;
            if (scope == DuplicateScope::sameDrive && group.mostOnOneDrive <= 1) continue;
            if (!includeReviewed && group.reviewed) continue;
            if (driveId && !group.onDrive) continue;
            listed.push_back(&group);
        }
        // Most wasted bytes first; equal waste in size and hash order.
        const auto count = limit < 0 ? listed.size() : std::min(listed.size(), std::size_t(limit));
        std::partial_sort(listed.begin(), listed.begin() + std::ptrdiff_t(count), listed.end(),
                          [](const auto* a, const auto* b) {
                              if (a->wastedBytes() != b->wastedBytes()) return a->wastedBytes() > b->wastedBytes();
                              // Pointer comparison within one vector keeps the order that
                              // DuplicateGroups::read produced.
                              return a < b;
                          });
        listed.resize(count);

        std::vector<DuplicateSet> sets;
        if (listed.empty()) return sets;
        // Drives are loaded once, so each copy does not need its own drive query.
        std::unordered_map<std::int64_t, Drive> drives;
        db.forEach("SELECT * FROM drives", {}, [&](const Row& row) {
            Drive drive(row);
            const auto id = drive.id;
            drives.emplace(id, std::move(drive));
        });
        for (const auto* group : listed) {
            DuplicateSet set;
            set.size = group->size;
            set.hash = group->hash;
            set.reviewed = group->reviewed;
            db.forEach("SELECT * FROM files WHERE size = ? AND hash = ? AND is_dir = 0 ORDER BY drive_id, path",
                       {set.size, set.hash}, [&](const Row& row) {
                           FileRecord file(row);
                           const auto drive = drives.find(file.driveId);
                           // Files whose drive_id has no row in drives are left out of the set.
                           if (drive != drives.end()) set.copies.push_back({std::move(file), drive->second});
                       });
            sets.push_back(std::move(set));
        }
        return sets;
    });
}

void Catalog::setDuplicateReviewed(const DuplicateSet& set, bool reviewed) {
    pool_->write([&](Connection& db) {
        if (reviewed) {
            // INSERT OR REPLACE means marking an already reviewed set again just updates its copy
            // count and timestamp.
            db.execute("INSERT OR REPLACE INTO duplicate_reviewed (size, hash, copies, reviewed_at) VALUES (?, ?, ?, ?)",
                       {set.size, set.hash, std::int64_t(set.copies.size()), secondsSince1970(currentDate())});
        } else {
            // Unmarking removes the row by size and hash, whatever copy count was stored.
            db.execute("DELETE FROM duplicate_reviewed WHERE size = ? AND hash = ?", {set.size, set.hash});
        }
    });
}

void Catalog::clearDuplicateReviews() {
    // Removes every review mark, so all groups count as unreviewed again.
    pool_->write([&](Connection& db) { db.execute("DELETE FROM duplicate_reviewed"); });
}

BackupCoverage Catalog::backupCoverage(std::int64_t driveId) const {
    return pool_->read([&](Connection& db) {
        BackupCoverage coverage;
        db.forEach(backupCoverageSQL, {driveId, DuplicatePolicy::minimumSize}, [&](const Row& row) {
            // The value_or(0) calls keep the fields at zero if a column comes back NULL.
            coverage.backedUpBytes = row.optional<std::int64_t>("backed").value_or(0);
            coverage.notBackedUpBytes = row.optional<std::int64_t>("alone").value_or(0);
            coverage.unknownBytes = row.optional<std::int64_t>("unknown").value_or(0);
            return false;
        });
        return coverage;
    });
}

} // namespace pebblenook
