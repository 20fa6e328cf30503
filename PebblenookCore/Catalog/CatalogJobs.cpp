#include "PebblenookCore/Catalog/BackgroundPass.hpp"
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/DriveLookup.hpp"

#include <algorithm>
#include <stdexcept>

namespace pebblenook {

std::string Catalog::jobsSQL(std::string_view where) {
    return "SELECT f.*, d.id AS d_id FROM files f\n"
           "JOIN drives d ON d.id = f.drive_id\n"
           "WHERE f.drive_id = ? AND f.is_dir = 0 AND (" +
           std::string(where) + ")\nORDER BY f.id LIMIT ?";
}

// One query per drive that may give work, each reading its drive's files in id
// order through the pass's index and stopping at `limit`; the lowest ids of all
// of them are the jobs. A single query over all drives would walk past every file
// left to do on unplugged and paused drives first.
std::vector<Job> Catalog::jobs(std::string_view where, bool needsMount, int limit) {
    const std::string drivesSQL =
        "SELECT id FROM drives WHERE paused = 0 " + (needsMount ? "AND is_mounted = 1 " + notScanningSQL("id") : "");
    const std::string sql = jobsSQL(where);
    // Files a batch of this pass still holds (one that ran on) are left to it.
    const auto held = jobHolds_->held(where);
    const std::int64_t asked = limit >= 0 ? limit + std::int64_t(held.size()) : limit;
    auto jobs = pool_->read([&](Connection& db) {
        std::vector<std::int64_t> driveIds;
        db.forEach(drivesSQL, {}, [&](const Row& row) { driveIds.push_back(row.at<std::int64_t>(0)); });
        std::vector<FileRecord> files;
        for (const auto driveId : driveIds) {
            db.forEach(sql, {driveId, asked}, [&](const Row& row) {
                FileRecord file(row);
                if (!held.contains(file.id)) files.push_back(std::move(file));
            });
        }
        std::sort(files.begin(), files.end(), [](const FileRecord& a, const FileRecord& b) { return a.id < b.id; });
        if (limit >= 0 && files.size() > std::size_t(limit)) files.resize(std::size_t(limit));

        if (!files.empty()) setWorkingDriveId(files.front().driveId);
        return DriveLookup(db).attach<Job>(std::move(files));
    });
    // Only a scheduler's batch holds what it takes; a query outside one holds nothing.
    if (JobHolds::currentBatch() != 0) {
        for (auto& job : jobs) job.held.hold = jobHolds_->hold(where, job.file.id);
    }
    if (!jobs.empty()) JobHolds::handedFiles();
    return jobs;
}

void Catalog::letGoIdleJobs(std::int64_t batch) { jobHolds_->letGoIdle(batch); }

bool Catalog::isCurrent(Connection& db, const FileRecord& file) {
    return db.fetchScalar<std::int64_t>(
               "SELECT 1 FROM files WHERE id = ? AND drive_id = ? AND path = ? AND size = ? AND modified = ? "
               "AND is_dir = ?",
               {file.id, file.driveId, file.path, file.size, file.modified, file.isDir})
        .has_value();
}

bool Catalog::setPass(std::string_view column, int value, const FileRecord& file) {
    // The column is spliced into the statement, so only a known pass column (or the
    // package mark the sizes pass keeps) may pass.
    if (column != "pkg" && !BackgroundPass::withColumn(column)) {
        throw std::invalid_argument("not a pass column: " + std::string(column));
    }
    const std::string sql = "UPDATE files SET " + std::string(column) + " = ? WHERE id = ?";
    return pool_->write([&](Connection& db) { return isCurrent(db, file) && db.execute(sql, {value, file.id}) > 0; });
}

} // namespace pebblenook
