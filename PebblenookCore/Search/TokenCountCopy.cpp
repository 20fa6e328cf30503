#include "PebblenookCore/Search/TokenCountCopy.hpp"

#include "PebblenookCore/Database/DatabasePool.hpp"
#include "PebblenookCore/Search/CancellableRead.hpp"
#include "PebblenookCore/Search/IdList.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <string>
#include <system_error>

namespace pebblenook {

namespace {

constexpr std::uint32_t absent = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t damaged = -1;
constexpr std::size_t stopCheckRows = 16384;
// Row ids up to this many more than twice the rows are held in the dense array.
constexpr std::int64_t denseSlack = 65536;
// More changes than this (a walk's batch of new files) are not taken in by a search:
// the copy is read anew on its own thread while searches read the size records.
constexpr std::int64_t mostChangesTakenIn = 16384;

// The log's newest entry as the read sees it (0 when it is empty). Each of min()
// and max() alone is read from one end of the table; together they would read all of it.
std::int64_t newestEntry(Connection& db) {
    return db.fetchScalar<std::int64_t>("SELECT max(seq) FROM token_count_changes").value_or(0);
}

std::optional<std::int64_t> oldestEntry(Connection& db) {
    return db.fetchScalar<std::int64_t>("SELECT min(seq) FROM token_count_changes");
}

} // namespace

std::optional<std::int64_t> TokenCountCopy::tokensOf(std::span<const std::uint8_t> record, int columns) {
    std::size_t at = 0;
    std::int64_t total = 0;
    for (int column = 0; column < columns; ++column) {
        if (at >= record.size()) return std::nullopt;
        std::uint64_t count = 0;
        for (int i = 0; at < record.size(); ++i) {
            const std::uint8_t byte = record[at++];
            if (i == 8) {
                count = (count << 8) | byte;
                break;
            }
            count = (count << 7) | (byte & 0x7f);
            if (!(byte & 0x80)) break;
        }
        total += std::int64_t(count);
    }
    if (at != record.size()) return std::nullopt;
    return total;
}

void TokenCountCopy::Counts::set(std::int64_t id, std::optional<std::int64_t> tokens) {
    erase(id);
    const std::int64_t value = tokens && *tokens >= 0 ? *tokens : damaged;
    ++rows;
    if (id >= 0 && value >= 0 && value < std::int64_t(absent)) {
        if (std::size_t(id) >= dense.size() && id < 2 * std::int64_t(rows) + denseSlack) {
            dense.resize(std::max<std::size_t>(std::size_t(id) + 1, dense.size() + dense.size() / 4), absent);
        }
        if (std::size_t(id) < dense.size()) {
            dense[std::size_t(id)] = std::uint32_t(value);
            return;
        }
    }
    sparse[id] = value;
}

void TokenCountCopy::Counts::erase(std::int64_t id) {
    if (id >= 0 && std::size_t(id) < dense.size() && dense[std::size_t(id)] != absent) {
        dense[std::size_t(id)] = absent;
        --rows;
    } else if (sparse.erase(id) > 0) {
        --rows;
    }
}

std::optional<std::int64_t> TokenCountCopy::Counts::get(std::int64_t id) const {
    if (id >= 0 && std::size_t(id) < dense.size() && dense[std::size_t(id)] != absent) return dense[std::size_t(id)];
    const auto found = sparse.find(id);
    if (found == sparse.end() || found->second == damaged) return std::nullopt;
    return found->second;
}

std::optional<std::int64_t> TokenCountCopy::Lease::tokens(std::int64_t rowId) const { return copy_->counts_->get(rowId); }

TokenCountCopy::TokenCountCopy(DatabasePool& pool, std::function<void(std::stop_token)> betweenChunks)
    : pool_(pool), betweenChunks_(std::move(betweenChunks)) {}

TokenCountCopy::~TokenCountCopy() {
    loader_.request_stop();
    if (loader_.joinable()) loader_.join();
}

void TokenCountCopy::startLoad() {
    std::lock_guard lock(loadMutex_);
    if (loading_ || unavailable_) return;
    // A finished load's thread has only to return.
    if (loader_.joinable()) loader_.join();
    loading_ = true;
    try {
        loader_ = std::jthread([this](std::stop_token stop) { run(stop); });
    } catch (const std::system_error&) {
        loading_ = false;  // no thread to be had now: a later search tries again
    }
}

void TokenCountCopy::run(std::stop_token stop) {
    std::optional<Counts> loaded;
    try {
        loaded = load(stop);
    } catch (...) {
        // Stopped, or the read failed: a later search starts another load.
    }
    if (loaded && !stop.stop_requested()) {
        std::unique_lock lock(data_);
        counts_ = std::move(loaded);
    }
    std::lock_guard lock(loadMutex_);
    loading_ = false;
    loadDone_.notify_all();
}

std::optional<TokenCountCopy::Counts> TokenCountCopy::load(std::stop_token stop) {
    Counts counts;
    // One read: the log's last entry is of the same state of the table as the rows.
    const bool watched = cancellableRead(pool_, stop, [&](Connection& db) {
        const auto triggers = db.fetchScalar<std::int64_t>(
            "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'fts_docsize' "
            "AND name IN ('fts_docsize_changed_ai', 'fts_docsize_changed_ad')");
        if (triggers.value_or(0) != 2) return false;
        counts.columns = int(db.fetchScalar<std::int64_t>("SELECT count(*) FROM pragma_table_info('fts')").value_or(0));
        counts.position = newestEntry(db);
        std::int64_t rows = 0, last = 0;
        db.forEach("SELECT count(*), max(id) FROM fts_docsize", {}, [&](const Row& row) {
            rows = row.at<std::int64_t>(0);
            last = row.optionalAt<std::int64_t>(1).value_or(0);
            return false;
        });
        if (last >= 0 && last < 2 * rows + denseSlack) counts.dense.assign(std::size_t(last) + 1, absent);
        std::size_t read = 0;
        db.forEach("SELECT id, sz FROM fts_docsize", {}, [&](const Row& row) {
            if (read++ % stopCheckRows == 0) {
                if (betweenChunks_) betweenChunks_(stop);
                if (stop.stop_requested()) throw SearchCancelled();
            }
            counts.set(row.at<std::int64_t>(0), tokensOf(row.at<BlobBytes>(1), counts.columns));
        });
        return true;
    });
    if (!watched) {
        std::lock_guard lock(loadMutex_);
        unavailable_ = true;
        return std::nullopt;
    }
    return counts;
}

bool TokenCountCopy::catchUp(Connection& db) {
    bool reload = false;
    {
        std::unique_lock lock(data_);
        if (!counts_) {
            reload = true;
        } else {
            auto& counts = *counts_;
            const auto newest = newestEntry(db);
            if (newest == counts.position) return true;
            const auto first = oldestEntry(db);
            // Entries are numbered without gaps and only the oldest are let go: an entry
            // missing right after the position means changes were lost to this copy.
            // Too many changes are read faster with the whole table, away from the search.
            if (newest > counts.position &&
                (!first || *first > counts.position + 1 || newest - counts.position > mostChangesTakenIn)) {
                counts_.reset();
                reload = true;
            } else if (newest < counts.position) {
                return false;  // the read began before the copy's state was committed
            } else {
                std::vector<std::int64_t> changed;
                db.forEach("SELECT row_id FROM token_count_changes WHERE seq > ? AND seq <= ?", {counts.position, newest},
                           [&](const Row& row) {
                               if (const auto id = row.optionalAt<std::int64_t>(0)) changed.push_back(*id);
                           });
                std::sort(changed.begin(), changed.end());
                changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
                std::vector<std::pair<std::int64_t, std::optional<std::int64_t>>> rows;
                db.forEach("SELECT id, sz FROM fts_docsize WHERE id IN (SELECT value FROM json_each(?))", {IdList::of(changed)},
                           [&](const Row& row) {
                               rows.emplace_back(row.at<std::int64_t>(0), tokensOf(row.at<BlobBytes>(1), counts.columns));
                           });
                // Changed only once every row is read: a read stopped half way leaves the copy as it was.
                try {
                    for (const auto id : changed) counts.erase(id);
                    for (const auto& [id, tokens] : rows) counts.set(id, tokens);
                } catch (const std::bad_alloc&) {
                    counts_.reset();  // half changed: of no state of the table
                    throw;
                }
                counts.position = newest;
                return true;
            }
        }
    }
    if (reload) startLoad();
    return false;
}

std::optional<TokenCountCopy::Lease> TokenCountCopy::lease(Connection& db) const {
    std::shared_lock lock(data_);
    if (!counts_ || newestEntry(db) != counts_->position) return std::nullopt;
    ++leases_;
    return Lease(*this, std::move(lock));
}

void TokenCountCopy::waitForLoad() {
    std::unique_lock lock(loadMutex_);
    loadDone_.wait(lock, [&] { return !loading_; });
}

bool TokenCountCopy::loaded() const {
    std::shared_lock lock(data_);
    return counts_.has_value();
}

std::uint64_t TokenCountCopy::leases() const { return leases_; }

std::size_t TokenCountCopy::bytes() const {
    std::shared_lock lock(data_);
    if (!counts_) return 0;
    return counts_->dense.capacity() * sizeof(std::uint32_t) +
           counts_->sparse.size() * (2 * sizeof(std::int64_t) + 2 * sizeof(void*));
}

} // namespace pebblenook
