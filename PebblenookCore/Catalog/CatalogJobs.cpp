#include "PebblenookCore/Catalog/BackgroundPass.hpp"
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/DriveLookup.hpp"

#include <stdexcept>

namespace pebblenook {

std::string Catalog::jobsSQL(std::string_view where, bool needsMount) const {
    const std::string mount = needsMount ? "AND d.is_mounted = 1 " + notScanningSQL("d.id") : std::string();
    return "SELECT f.*, d.id AS d_id FROM files f\n"
           "JOIN drives d ON d.id = f.drive_id\n"
           "WHERE f.is_dir = 0 AND d.paused = 0 " +
           mount + " AND (" + std::string(where) + ")\nORDER BY f.id LIMIT ?";
}

std::vector<Job> Catalog::jobs(std::string_view where, bool needsMount, int limit) {
    const std::string sql = jobsSQL(where, needsMount);
    return pool_->read([&](Connection& db) {
        auto files = db.fetchAll<FileRecord>(sql, {limit}, [](const Row& row) { return FileRecord(row); });
        if (!files.empty()) setWorkingDriveId(files.front().driveId);
        std::vector<Job> jobs;
        jobs.reserve(files.size());
        DriveLookup drives(db);
        for (auto& file : files) {
            if (const auto* drive = drives.find(file.driveId)) jobs.push_back(Job{std::move(file), *drive});
        }
        return jobs;
    });
}

void Catalog::setPass(std::string_view column, int value, std::int64_t fileId) {
    // The column is spliced into the statement, so only a known pass column may pass.
    if (!BackgroundPass::withColumn(column)) throw std::invalid_argument("not a pass column: " + std::string(column));
    const std::string sql = "UPDATE files SET " + std::string(column) + " = ? WHERE id = ?";
    pool_->write([&](Connection& db) { db.execute(sql, {value, fileId}); });
}

} // namespace pebblenook
