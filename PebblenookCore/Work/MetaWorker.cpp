#include "PebblenookCore/Work/MetaWorker.hpp"

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Drives/DriveSpeed.hpp"
#include "PebblenookCore/Platform/MountTable.hpp"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace pebblenook {

MetaWorker::MetaWorker(std::shared_ptr<Catalog> catalog, Reader reader)
    : catalog_(std::move(catalog)), reader_(std::move(reader)) {}

int MetaWorker::runBatch(int limit, std::stop_token stop) {
    const auto jobs = catalog_->jobs(jobClause, true, limit);
    if (jobs.empty()) return 0;

    const auto width = std::max<std::int64_t>(
        1, concurrency ? *concurrency : DriveSpeed::thumbnailConcurrency(jobs.front().drive, *catalog_));

    // A sliding window: each reader takes the next file as soon as its last one is done.
    std::atomic<std::size_t> next{0};
    std::atomic<int> finished{0};
    {
        std::vector<std::jthread> readers;
        const auto count = std::min<std::size_t>(std::size_t(width), jobs.size());
        for (std::size_t i = 0; i < count; ++i) {
            readers.emplace_back([&] {
                while (!stop.stop_requested()) {
                    const auto index = next.fetch_add(1);
                    if (index >= jobs.size()) return;
                    if (process(jobs[index])) finished.fetch_add(1);
                }
            });
        }
    }
    return finished.load();
}

bool MetaWorker::process(const Job& job) noexcept {
    try {
        const auto url = job.url();
        std::error_code error;
        if (!url || !std::filesystem::exists(std::filesystem::symlink_status(*url, error))) {
            // Deleted from a drive that is still there; a drive that went away keeps the file to do.
            if (!Job::gone(url, job.drive)) return false;
            catalog_->setPass("pass_meta", 2, job.file);
            return true;
        }
        if (!job.claim()) return false;  // let go to a later batch, which reads it
        const Diagnostics::InFlight flight(Diagnostics::shared(), passName, job.file.path);
        auto facts = reader_(*url, job.file.kind);
        // What was read from a drive that went away during the read may be cut
        // short: the file stays to do.
        if (!Job::driveThere(job.drive, platform::MountTable::read())) return false;
        // The facts of a file deleted or changed meanwhile land nowhere; a changed file is read again.
        return catalog_->storeMedia(std::move(facts), job.file);
    } catch (...) {
        return false;
    }
}

} // namespace pebblenook
