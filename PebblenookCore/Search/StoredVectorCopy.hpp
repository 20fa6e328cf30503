#pragma once

#include "PebblenookCore/Search/SQLCondition.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace pebblenook {

class Connection;
class DatabasePool;

// The stored vectors held in memory for the vector scan, each value as one signed
// byte with a scale per vector (a quarter of the stored size), loaded per model and
// length on a thread of its own from the first scan on: until it is loaded, scans are
// left to the table, so no scan waits for a load. Each scan first takes in, in its own read, the rows that
// the change log of the table ("embedding_changes", written by triggers whoever
// writes) names since the copy was read; a copy whose entries were let go is read
// again. A scan scores every copy with a bound on its error, then reads and scores exactly,
// as a scan of the table would, only the rows whose bound can reach the best: so
// its hits are those of the full scan, to the last bit of each similarity.
class StoredVectorCopy {
public:
    struct Hit {
        std::int64_t fileId = 0;
        double similarity = 0;
        bool operator==(const Hit&) const = default;
    };

    // `betweenChunks` is called by a loading thread before each chunk of rows, just
    // before it looks at its stop token (tests hold a load there).
    explicit StoredVectorCopy(DatabasePool& pool, std::function<void(std::stop_token)> betweenChunks = {});
    StoredVectorCopy(const StoredVectorCopy&) = delete;
    StoredVectorCopy& operator=(const StoredVectorCopy&) = delete;
    // Stops the loads under way and waits for them, which is soon: they look at their stop token between chunks.
    ~StoredVectorCopy();

    // The `count` stored vectors of `model` as long as `query` that are most similar
    // to it, at least `minimum`, whose files pass `conditions` (over files f and drives
    // d, each beginning " AND "); highest first, equal similarities in file-id order.
    // None when the query has a value that is not finite, when the copy is not loaded
    // yet (its load is started if none runs; a failed one is tried again by a later
    // scan), or when the copy fell further behind the table than its change log
    // reaches (it is loaded anew).
    std::optional<std::vector<Hit>> best(const std::string& model, std::span<const float> query, double minimum,
                                         std::size_t count, const SQLCondition& conditions, std::stop_token stop = {});

    // The bytes the copies hold now.
    std::size_t bytes() const;

    // Waits until no load runs.
    void waitForLoads();

private:
    struct Table {
        std::string model;
        std::size_t dims = 0;
        std::vector<std::int64_t> ids;
        std::vector<std::int8_t> codes;  // dims a row
        std::vector<float> scales;       // a value is about its scale times its code
        std::vector<float> norms;        // of scale times codes, rounded up
        std::vector<float> errors;       // of the value less scale times code, rounded up
        std::unordered_map<std::int64_t, std::uint32_t> slots;
        std::uint64_t lastScan = 0;
        // The last entry of the change log already taken in.
        std::int64_t position = 0;

        bool add(std::int64_t id, std::span<const std::uint8_t> stored);
        void remove(std::int64_t id);
        std::size_t bytes() const;
    };

    struct Load {
        std::string model;
        std::size_t dims = 0;
        bool done = false;
        std::jthread thread;
    };

    Table load(const std::string& model, std::size_t dims, std::stop_token stop) const;
    void run(Load& load, std::stop_token stop);
    static bool catchUp(Connection& db, Table& table);

    DatabasePool& pool_;
    const std::function<void(std::stop_token)> betweenChunks_;
    mutable std::mutex mutex_;
    std::condition_variable loadsChanged_;
    std::vector<Table> tables_;
    std::list<Load> loads_;
    std::uint64_t scans_ = 0;
    // A scan's bounds and order of rows.
    std::vector<double> upper_, lower_, lowest_;
    std::vector<std::uint32_t> order_;
};

} // namespace pebblenook
