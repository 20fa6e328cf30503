#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <stop_token>
#include <thread>
#include <unordered_map>
#include <vector>

namespace pebblenook {

class Connection;
class DatabasePool;

// The token count of every full-text row (the sum of its size record's columns)
// held in memory, so that ranking a match costs no read of its size record. Loaded
// on a thread of its own from the first use on and never waited for: until it is
// loaded, and for any read that sees another state of the table than the copy
// holds, the caller reads the size records as before. A search first takes in, in
// its own read, the rows that the change log ("token_count_changes", written by
// triggers on the size records whoever writes) names since the copy was read; a
// copy whose entries were let go is read again.
class TokenCountCopy {
public:
    // The copy, held unchanged while a read that sees the same state of the table uses it.
    class Lease {
    public:
        // The row's token count; none for a row the copy lacks or whose size record is damaged.
        std::optional<std::int64_t> tokens(std::int64_t rowId) const;

    private:
        friend class TokenCountCopy;
        Lease(const TokenCountCopy& copy, std::shared_lock<std::shared_mutex> lock)
            : copy_(&copy), lock_(std::move(lock)) {}
        const TokenCountCopy* copy_;
        std::shared_lock<std::shared_mutex> lock_;
    };

    // `betweenChunks` is called by the loading thread before each chunk of rows, just
    // before it looks at its stop token (tests hold a load there).
    explicit TokenCountCopy(DatabasePool& pool, std::function<void(std::stop_token)> betweenChunks = {});
    TokenCountCopy(const TokenCountCopy&) = delete;
    TokenCountCopy& operator=(const TokenCountCopy&) = delete;
    // Stops a load under way and waits for it, which is soon: it looks at its stop token between chunks.
    ~TokenCountCopy();

    // Takes in, inside the caller's read `db`, the changes logged since the copy was
    // read. False when the copy cannot serve this read: not loaded yet (a load is
    // started if none runs), fallen further behind than the log reaches or by more
    // changes than a search takes in (loaded anew), or newer than what the read sees.
    bool catchUp(Connection& db);

    // The copy for the caller's read `db` when that read sees the state of the table the copy holds.
    std::optional<Lease> lease(Connection& db) const;

    // The sum of a size record's `columns` counts (one varint each); none for a damaged record.
    static std::optional<std::int64_t> tokensOf(std::span<const std::uint8_t> record, int columns);

    // Waits until no load runs.
    void waitForLoad();
    bool loaded() const;
    // Reads that used the copy so far.
    std::uint64_t leases() const;
    std::size_t bytes() const;

private:
    struct Counts {
        // Indexed by row id; `absent` where there is no row.
        std::vector<std::uint32_t> dense;
        // Rows outside the dense range, counts too large for it, and damaged records (-1).
        std::unordered_map<std::int64_t, std::int64_t> sparse;
        std::size_t rows = 0;
        int columns = 0;
        // The last entry of the change log already taken in.
        std::int64_t position = 0;

        void set(std::int64_t id, std::optional<std::int64_t> tokens);
        void erase(std::int64_t id);
        std::optional<std::int64_t> get(std::int64_t id) const;
    };

    void startLoad();
    void run(std::stop_token stop);
    std::optional<Counts> load(std::stop_token stop);

    DatabasePool& pool_;
    const std::function<void(std::stop_token)> betweenChunks_;

    mutable std::shared_mutex data_;
    std::optional<Counts> counts_;
    mutable std::atomic<std::uint64_t> leases_{0};

    std::mutex loadMutex_;
    std::condition_variable loadDone_;
    bool loading_ = false;
    // The table lacks the change log's triggers: no copy could be kept true to it.
    bool unavailable_ = false;
    std::jthread loader_;
};

} // namespace pebblenook
