#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/DriveLookup.hpp"
#include "PebblenookCore/Catalog/DuplicatePolicy.hpp"

namespace pebblenook {

const std::string_view Catalog::duplicateGroupsSQL =
    "SELECT g.size AS size, g.hash AS hash, g.c AS c, g.dd AS dd, g.same AS same,\n"
    "       (r.hash IS NOT NULL AND r.copies = g.c) AS reviewed\n"
    "FROM (SELECT size, hash, count(*) AS c, count(DISTINCT drive_id) AS dd,\n"
    "             (SELECT max(n) FROM (SELECT count(*) AS n FROM files f2\n"
    "              WHERE f2.size = f.size AND f2.hash = f.hash AND f2.is_dir = 0 GROUP BY f2.drive_id)) AS same\n"
    "      FROM files f WHERE is_dir = 0 AND hash IS NOT NULL AND hash <> '' GROUP BY size, hash HAVING count(*) > 1) g\n"
    "LEFT JOIN duplicate_reviewed r ON r.size = g.size AND r.hash = g.hash";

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

namespace {

constexpr std::string_view pendingHashCountSQL =
    "SELECT count(*) FROM files WHERE is_dir = 0 AND hash IS NULL AND size >= ?\n"
    "  AND size IN (SELECT size FROM files WHERE is_dir = 0 AND size >= ? GROUP BY size HAVING count(*) > 1)";

std::string summarySQL() {
    return "SELECT coalesce(sum(NOT reviewed), 0) AS sets,\n"
           "       coalesce(sum(CASE WHEN NOT reviewed THEN c END), 0) AS copies,\n"
           "       coalesce(sum(CASE WHEN NOT reviewed THEN size * (c - 1) END), 0) AS wasted,\n"
           "       coalesce(sum(CASE WHEN NOT reviewed AND dd > 1 THEN 1 END), 0) AS cross,\n"
           "       coalesce(sum(CASE WHEN NOT reviewed THEN size * (dd - 1) END), 0) AS crossBytes,\n"
           "       coalesce(sum(CASE WHEN NOT reviewed AND same > 1 THEN 1 END), 0) AS sameSets,\n"
           "       coalesce(sum(CASE WHEN NOT reviewed THEN size * (c - dd) END), 0) AS sameBytes,\n"
           "       coalesce(sum(reviewed), 0) AS done\n"
           "FROM (" +
           std::string(Catalog::duplicateGroupsSQL) + ")";
}

} // namespace

std::vector<Catalog::HashJob> Catalog::hashJobs(int limit) {
    const std::string sql =
        "SELECT f.* FROM files f JOIN drives d ON d.id = f.drive_id\n"
        "WHERE f.is_dir = 0 AND f.pkg = 0 AND f.hash IS NULL AND d.is_mounted = 1 AND d.paused = 0 AND f.size >= ? " +
        notScanningSQL("d.id") +
        "\n  AND f.size IN (SELECT size FROM files WHERE is_dir = 0 AND size >= ? GROUP BY size HAVING count(*) > 1)\n"
        "ORDER BY f.size DESC LIMIT ?";
    return pool_->read([&](Connection& db) {
        auto files = db.fetchAll<FileRecord>(sql, {DuplicatePolicy::minimumSize, DuplicatePolicy::minimumSize, limit},
                                             [](const Row& row) { return FileRecord(row); });
        if (!files.empty()) setWorkingDriveId(files.front().driveId);
        return DriveLookup(db).attach<HashJob>(std::move(files));
    });
}

DuplicateSummary Catalog::duplicateSummary() const {
    static const std::string sql = summarySQL();
    return pool_->read([&](Connection& db) {
        DuplicateSummary summary;
        db.forEach(sql, {}, [&](const Row& row) {
            summary.sets = row.get<std::int64_t>("sets");
            summary.copies = row.get<std::int64_t>("copies");
            summary.wastedBytes = row.get<std::int64_t>("wasted");
            summary.crossDriveSets = row.get<std::int64_t>("cross");
            summary.crossDriveBytes = row.get<std::int64_t>("crossBytes");
            summary.sameDriveSets = row.get<std::int64_t>("sameSets");
            summary.sameDriveBytes = row.get<std::int64_t>("sameBytes");
            summary.reviewedSets = row.get<std::int64_t>("done");
            return false;
        });
        summary.pendingHashes =
            db.fetchScalar<std::int64_t>(pendingHashCountSQL, {DuplicatePolicy::minimumSize, DuplicatePolicy::minimumSize})
                .value_or(0);
        return summary;
    });
}

BackupCoverage Catalog::backupCoverage(std::int64_t driveId) const {
    return pool_->read([&](Connection& db) {
        BackupCoverage coverage;
        db.forEach(backupCoverageSQL, {driveId, DuplicatePolicy::minimumSize}, [&](const Row& row) {
            coverage.backedUpBytes = row.optional<std::int64_t>("backed").value_or(0);
            coverage.notBackedUpBytes = row.optional<std::int64_t>("alone").value_or(0);
            coverage.unknownBytes = row.optional<std::int64_t>("unknown").value_or(0);
            return false;
        });
        return coverage;
    });
}

} // namespace pebblenook
