/*
 * Works out the sizes of folder packages for the sizes pass. `runBatch` takes up to `limit` jobs
 * from the catalogue, claims each one and checks what its path is now. For a folder it sums the
 * contents with `summer_`, and `totalSize` is such a sum. It counts every job it settles.
 */
#include "PebblenookCore/Work/SizeWorker.hpp"

#include "PebblenookCore/Catalog/BackgroundPass.hpp"
#include "PebblenookCore/Platform/MountTable.hpp"

#include <system_error>
#include <vector>

namespace pebblenook {

namespace fs = std::filesystem;

// Uses an explicit stack instead of recursion. `symlink_status` keeps links from being followed,
// so nothing is counted twice. Entries or folders that fail to read add 0.
std::optional<std::int64_t> SizeWorker::totalSize(const fs::path& folder, std::stop_token stop) {
    std::int64_t total = 0;
    std::vector<fs::path> pending{folder};
    while (!pending.empty()) {
        const auto current = std::move(pending.back());
        pending.pop_back();
        std::error_code error;
        fs::directory_iterator entries(current, error);
        for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
            // `nullopt` on a stop tells a cut-short walk apart from a real total of 0.
            if (stop.stop_requested()) return std::nullopt;
            std::error_code itemError;
            const auto status = entries->symlink_status(itemError);
            if (itemError) continue;
            if (status.type() == fs::file_type::directory) {
                pending.push_back(entries->path());
            } else if (status.type() == fs::file_type::regular) {
                const auto size = entries->file_size(itemError);
                if (!itemError) total += static_cast<std::int64_t>(size);
            }
        }
    }
    return total;
}

int SizeWorker::runBatch(int limit, std::stop_token stop) {
    const auto jobs = catalog_->jobs(BackgroundPass::sizes.jobClause, BackgroundPass::sizes.needsMount, limit);
    int finished = 0;
    for (const auto& job : jobs) {
        if (stop.stop_requested()) break;
        const auto url = job.url();
        // A job with no path, or one another batch has claimed, is skipped and not counted.
        if (!url || !job.claim()) continue;
        std::error_code error;
        const auto status = fs::status(*url, error);
        if (status.type() == fs::file_type::directory) {
            const auto total = summer_(*url, stop);
            // A sum cut short by a stop, or by a drive that went away during it, is no
            // total: the package stays to do.
            if (!total) break;
            // The drive is checked after the sum, since a sum over a vanished drive may be partial
            // and must not be stored.
            if (!Job::driveThere(job.drive, platform::MountTable::read())) continue;
            ++finished;
            catalog_->pool().write([&](Connection& db) {
                // The row may have changed since the claim, so the write is dropped unless the row
                // is still current.
                if (!Catalog::isCurrent(db, job.file)) return;
                db.execute("UPDATE files SET size = ?, pkg = 2 WHERE id = ?", {*total, job.file.id});
            });
        } else if (fs::exists(status)) {
            ++finished;
            catalog_->setPass("pkg", 0, job.file);  // an ordinary file after all; its size stands
        } else if (Job::gone(url, job.drive)) {
            catalog_->setPass("pkg", 0, job.file);
            ++finished;
        }
        // Otherwise the drive went away: the row waits for its return.
    }
    return finished;
}

} // namespace pebblenook
