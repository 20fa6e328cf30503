#include "PebblenookCore/Work/HashWorker.hpp"

#include "PebblenookCore/Platform/RegularFile.hpp"
#include "PebblenookCore/Platform/Sha256.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace pebblenook {

namespace {

class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::filesystem::path& path) : file_(path) {
        // Only the windows are wanted: read-ahead would fetch bytes nobody looks at.
        ::posix_fadvise(file_.descriptor(), 0, 0, POSIX_FADV_RANDOM);
    }

    // Up to `count` bytes from `offset`; fewer only at the end of the file.
    std::size_t read(unsigned char* into, std::size_t count, std::int64_t offset) const {
        std::size_t done = 0;
        while (done < count) {
            const auto got = ::pread(file_.descriptor(), into + done, count - done, off_t(offset) + off_t(done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw std::system_error(errno, std::generic_category(), "cannot read the file");
            if (got == 0) break;
            done += std::size_t(got);
        }
        return done;
    }

private:
    platform::RegularFile file_;
};

// Nothing, not even a dangling link, is at the path; a path that cannot be looked
// at is tried, so that its error is recorded.
bool missing(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found;
}

} // namespace

HashWorker::HashWorker(std::shared_ptr<Catalog> catalog, Diagnostics& diagnostics, MountReader mounts, Sampler sampler)
    : catalog_(std::move(catalog)), diagnostics_(diagnostics), mounts_(std::move(mounts)), sampler_(std::move(sampler)) {}

std::string HashWorker::sampleHash(const std::filesystem::path& url, std::int64_t size) {
    const ReadOnlyFile file(url);
    platform::Sha256 digest;
    digest.update(std::to_string(size) + "|");
    std::vector<unsigned char> buffer(static_cast<std::size_t>(windowBytes));
    if (size > wholeFileBytes) {
        for (const std::int64_t offset : {std::int64_t(0), size / 2 - windowBytes / 2, size - windowBytes}) {
            if (file.read(buffer.data(), buffer.size(), offset) != buffer.size()) {
                throw std::runtime_error("the file is shorter than catalogued");
            }
            digest.update(buffer.data(), buffer.size());
        }
    } else {
        for (std::int64_t offset = 0;;) {
            const auto got = file.read(buffer.data(), buffer.size(), offset);
            digest.update(buffer.data(), got);
            if (got < buffer.size()) break;
            offset += std::int64_t(got);
        }
    }
    return platform::Sha256::hex(digest.finish(), fingerprintDigits);
}

void HashWorker::markUnreadable(const FileRecord& file) {
    catalog_->pool().write([&](Connection& db) {
        if (Catalog::isCurrent(db, file)) db.execute("UPDATE files SET hash = '' WHERE id = ?", {file.id});
    });
}

int HashWorker::runBatch(int limit, std::stop_token stop) {
    const auto jobs = catalog_->hashJobs(limit);
    int finished = 0;
    for (const auto& job : jobs) {
        if (stop.stop_requested()) break;
        const auto url = job.file.url(job.drive);
        if (!url || missing(*url)) {
            if (Job::gone(url, job.drive, mounts_())) {
                markUnreadable(job.file);
                ++finished;
            }
            continue;
        }

        std::string fingerprint;
        try {
            const Diagnostics::InFlight flight(diagnostics_, name(), job.file.path);
            fingerprint = sampler_(*url, job.file.size);
        } catch (const platform::RegularFile::NotRegular&) {
            // A pipe or a device has no content to compare; it is no read failure of the drive.
            markUnreadable(job.file);
            ++finished;
            continue;
        } catch (const std::exception& error) {
            // A drive pulled out mid-batch fails its reads; its files wait for its return.
            if (!Job::driveThere(job.drive, mounts_())) continue;
            catalog_->recordReadFailure(job.file, error.what());
            markUnreadable(job.file);
            ++finished;
            continue;
        }
        ++finished;
        try {
            // The hash of a file deleted or changed while it was read is of no row there now.
            const bool stored = catalog_->pool().write([&](Connection& db) {
                return Catalog::isCurrent(db, job.file) &&
                       db.execute("UPDATE files SET hash = ? WHERE id = ?", {fingerprint, job.file.id}) > 0;
            });
            if (!stored) continue;
        } catch (const std::exception& error) {
            catalog_->recordReadFailure(job.file, error.what());
            markUnreadable(job.file);
            continue;
        }
        catalog_->clearReadFailure(job.file.id);
    }
    return finished;
}

} // namespace pebblenook
