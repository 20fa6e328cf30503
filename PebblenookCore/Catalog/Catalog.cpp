#include "PebblenookCore/Catalog/Catalog.hpp"

#include "PebblenookCore/Catalog/CatalogSchema.hpp"
#include "PebblenookCore/Catalog/FirstWalkHold.hpp"
#include "PebblenookCore/Catalog/LeftoverPictures.hpp"
#include "PebblenookCore/Catalog/UnicodeLower.hpp"
#include "PebblenookCore/Search/FullTextRanker.hpp"

#include <sqlite3.h>

#include <string>
#include <system_error>
#include <vector>

namespace pebblenook {

namespace {

// Page cache of each connection. No connection maps the file: every mapping counts the
// pages it has touched in the process's memory, once per connection, and a search reads
// the full-text lists and files of a large drive on several connections at once.
constexpr std::int64_t writerCacheKiB = 16 * 1024;
constexpr std::int64_t readerCacheKiB = 8 * 1024;

std::unique_ptr<DatabasePool> openPool(const CatalogPaths& paths) {
    std::filesystem::create_directories(paths.root());
    std::filesystem::create_directories(paths.thumbs());

    DatabasePool::Configuration configuration;
    configuration.connection.busyTimeout = std::chrono::seconds(10);
    configuration.connection.foreignKeys = true;
    configuration.connection.setupStatements = {
        "PRAGMA synchronous = NORMAL",
        "PRAGMA temp_store = MEMORY",
        "PRAGMA mmap_size = 0",
    };
    configuration.connection.prepare = [](Connection& db) {
        const bool reader = sqlite3_db_readonly(db.handle(), "main") == 1;
        db.executeScript("PRAGMA cache_size = " + std::to_string(-(reader ? readerCacheKiB : writerCacheKiB)));
        UnicodeLower::install(db);
        FullTextRanker::install(db);
    };
    configuration.maximumReaderCount = 5;
    auto pool = std::make_unique<DatabasePool>(paths.database(), std::move(configuration));
    CatalogSchema::migrator().migrate(*pool);
    return pool;
}

// Everything in a drive's picture folder but the scene pictures ("<file id>_s<ms>.jpg"):
// a scan made them, and the preview pass would not make them again. Failures are left.
void removePreviews(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        const auto id = name.find_first_not_of("0123456789");
        if (id != 0 && id != std::string::npos && name.compare(id, 2, "_s") == 0) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

} // namespace

Catalog::Catalog(CatalogPaths paths)
    : paths_(std::move(paths)), pool_(openPool(paths_)), firstWalkHold_(std::make_unique<FirstWalkHold>(*pool_)) {
    LeftoverPictures::settle(*pool_, paths_);
}

Catalog::~Catalog() = default;

std::optional<std::string> Catalog::setting(std::string_view key) {
    return pool_->read([&](Connection& db) {
        return db.fetchScalar<std::string>("SELECT value FROM settings WHERE key = ?", {key});
    });
}

void Catalog::setSetting(std::string_view key, std::string_view value) {
    pool_->write([&](Connection& db) {
        db.execute("INSERT INTO settings(key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                   {key, value});
    });
}

std::int64_t Catalog::thumbnailCacheSize(std::optional<std::int64_t> driveId) const {
    namespace fs = std::filesystem;
    // Folder by folder, each listed and closed before the next is opened: a folder that
    // cannot be listed counts 0 and the walk goes on with the others (a recursive
    // iterator ends the whole walk at its first error).
    std::vector<fs::path> folders{driveId ? paths_.thumbs() / std::to_string(*driveId) : paths_.thumbs()};
    std::int64_t total = 0;
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        std::error_code error;
        for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
             !error && it != end; it.increment(error)) {
            std::error_code entryError;
            if (it->is_directory(entryError) && !it->is_symlink(entryError)) {
                folders.push_back(it->path());
            } else if (it->is_regular_file(entryError)) {
                const auto size = it->file_size(entryError);
                if (!entryError) total += std::int64_t(size);
            }
        }
    }
    return total;
}

void Catalog::clearThumbnailCache(std::optional<std::int64_t> driveId) {
    namespace fs = std::filesystem;
    // Begun before the rows are written, ended once the files are gone (also when the
    // write fails and nothing goes).
    ++previewClearsBegun_;
    struct Ended {
        std::atomic<std::uint64_t>& count;
        ~Ended() { ++count; }
    } ended{previewClearsEnded_};
    const auto held = holdPreviews();
    // The rows first: a process that ends or a write that fails in between leaves
    // pictures that are made again, never a row that says one is there when it is not.
    pool_->write([&](Connection& db) {
        if (driveId) {
            db.execute("UPDATE files SET pass_thumb = 0 WHERE drive_id = ? AND pass_thumb = 1", {*driveId});
        } else {
            db.execute("UPDATE files SET pass_thumb = 0 WHERE pass_thumb = 1");
        }
    });
    if (driveId) {
        removePreviews(paths_.thumbs() / std::to_string(*driveId));
        return;
    }
    // Only the drives' folders: pictures waiting in the staging folder land with their rows.
    std::error_code error;
    for (fs::directory_iterator it(paths_.thumbs(), error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) removePreviews(it->path());
    }
}

std::optional<std::uint64_t> Catalog::previewClears() const noexcept {
    // Begun first: a clear that begins after that load makes the count differ later.
    const auto begun = previewClearsBegun_.load();
    if (previewClearsEnded_.load() != begun) return std::nullopt;
    return begun;
}

void Catalog::beginScan(std::int64_t driveId) {
    std::lock_guard lock(scanLock_);
    ++scanning_[driveId];
}

void Catalog::endScan(std::int64_t driveId) {
    std::lock_guard lock(scanLock_);
    auto found = scanning_.find(driveId);
    if (found == scanning_.end()) return;
    if (found->second > 1) {
        --found->second;
    } else {
        scanning_.erase(found);
    }
}

std::set<std::int64_t> Catalog::scanningDriveIds() const {
    std::lock_guard lock(scanLock_);
    std::set<std::int64_t> ids;
    for (const auto& [id, count] : scanning_) ids.insert(id);
    return ids;
}

std::string Catalog::notScanningSQL(std::string_view column) const {
    std::string ids;
    {
        std::lock_guard lock(scanLock_);
        for (const auto& [id, count] : scanning_) {
            if (!ids.empty()) ids += ",";
            ids += std::to_string(id);
        }
    }
    if (ids.empty()) return {};
    return "AND " + std::string(column) + " NOT IN (" + ids + ")";
}

std::optional<std::int64_t> Catalog::workingDriveId() const {
    std::lock_guard lock(scanLock_);
    return workingDriveId_;
}

void Catalog::setWorkingDriveId(std::optional<std::int64_t> driveId) {
    std::lock_guard lock(scanLock_);
    workingDriveId_ = driveId;
}

} // namespace pebblenook
