/*
 * Tracks which batch each thread runs for, and which files each batch holds. A BatchScope sets a
 * thread-local batch number and a callback. hold() enters a Hold under its clause and file id
 * unless that batch was already let go. letGoIdle marks a batch's holds that are not being read as
 * let go and removes them, so their claim() fails. claim() and letGoIdle both take the table lock,
 * so a file ends up either claimed or let go, never both.
 */
#include "PebblenookCore/Catalog/JobHolds.hpp"

#include <atomic>
#include <limits>

namespace pebblenook {

namespace {

// These are per thread, so each worker's job queries hold files for its own batch.
thread_local std::int64_t threadBatch = 0;
thread_local std::function<void()> threadOnFiles;

} // namespace

// Erases the entry only if it still points to this Hold, because hold() may have replaced it with
// a newer Hold for the same file.
JobHolds::Hold::~Hold() {
    const auto table = table_.lock();
    if (!table) return;
    std::lock_guard held(table->lock_);
    const auto found = table->holds_.find(std::pair(clause_, fileId_));
    if (found != table->holds_.end() && found->second == this) table->holds_.erase(found);
}

bool JobHolds::Hold::claim() {
    const auto table = table_.lock();
    // With the table gone, nothing can let the file go, so the batch reads it.
    if (!table) return true;
    std::lock_guard held(table->lock_);
    if (letGo_) return false;
    reading_ = true;
    return true;
}

// Saves the previous batch and callback, so nested scopes restore them when they end.
JobHolds::BatchScope::BatchScope(std::int64_t batch, std::function<void()> onFiles)
    : previous_(threadBatch), previousOnFiles_(std::exchange(threadOnFiles, std::move(onFiles))) {
    threadBatch = batch;
}

JobHolds::BatchScope::~BatchScope() {
    threadBatch = previous_;
    threadOnFiles = std::move(previousOnFiles_);
}

void JobHolds::handedFiles() {
    if (threadOnFiles) threadOnFiles();
}

std::int64_t JobHolds::currentBatch() noexcept { return threadBatch; }

std::int64_t JobHolds::newBatch() noexcept {
    // Starts at 1, so 0 keeps meaning "no batch".
    static std::atomic<std::int64_t> last{0};
    return last.fetch_add(1) + 1;
}

std::set<std::int64_t> JobHolds::held(std::string_view clause) const {
    std::set<std::int64_t> ids;
    std::lock_guard held(lock_);
    // The map is ordered by clause and then by id, so the lowest id finds the clause's first
    // entry.
    for (auto it = holds_.lower_bound(std::pair(std::string(clause), std::numeric_limits<std::int64_t>::min()));
         it != holds_.end() && it->first.first == clause; ++it) {
        ids.insert(it->first.second);
    }
    return ids;
}

std::shared_ptr<JobHolds::Hold> JobHolds::hold(std::string_view clause, std::int64_t fileId) {
    auto made = std::make_shared<Hold>(weak_from_this(), std::string(clause), fileId, currentBatch());
    std::lock_guard held(lock_);
    // The batch was let go earlier: the hold is returned already let go and is never entered in
    // the table.
    if (letGoBatches_.contains(made->batch_)) {
        made->letGo_ = true;
        return made;
    }
    holds_[std::pair(std::string(clause), fileId)] = made.get();
    return made;
}

void JobHolds::letGoIdle(std::int64_t batch) {
    // Batch 0 means no batch, so there is nothing to let go.
    if (batch == 0) return;
    std::lock_guard held(lock_);
    letGoBatches_.insert(batch);
    for (auto it = holds_.begin(); it != holds_.end();) {
        Hold& hold = *it->second;
        if (hold.batch_ == batch && !hold.reading_) {
            hold.letGo_ = true;
            it = holds_.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace pebblenook
