#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <stop_token>
#include <unordered_map>
#include <vector>

namespace pebblenook {

class DatabasePool;

// The token count of every full-text row (its columns together), the length by
// which bm25 weighs a match, held in memory so that ranking the many matches of
// a common word reads no size record per match. About two bytes a row; current
// with the writer's changes (RowChanges) as of each refresh.
class FullTextLengths {
public:
    explicit FullTextLengths(DatabasePool& pool);
    FullTextLengths(const FullTextLengths&) = delete;
    FullTextLengths& operator=(const FullTextLengths&) = delete;

    // Takes in what changed since the last refresh, or reads every size record the
    // first time. False when the pool keeps no changes of the size records, so no
    // copy can be kept current.
    bool refresh(std::stop_token stop = {});
    // Holds the copy unchanged while `tokens` is read.
    std::shared_lock<std::shared_mutex> reading() const { return std::shared_lock(mutex_); }
    // The row's token count; 0 when the copy has no such row.
    std::uint32_t tokens(std::int64_t rowid) const noexcept;

    // The sum of a size record's counts (one varint each); none when it is malformed.
    static std::optional<std::int64_t> total(std::span<const std::uint8_t> record, std::size_t columns);

private:
    static constexpr int blockBits = 12;
    static constexpr std::int64_t blockRows = std::int64_t(1) << blockBits;
    // Rowids from here on, and counts of 0xFFFF and more, are kept in `large_`.
    static constexpr std::int64_t firstSparseRowid = std::int64_t(1) << 28;
    static constexpr std::uint16_t largeCount = 0xFFFF;
    using Block = std::array<std::uint16_t, std::size_t(blockRows)>;

    void load(std::stop_token stop);
    void set(std::int64_t rowid, std::int64_t tokens);
    void clear(std::int64_t first, std::int64_t last);

    DatabasePool& pool_;
    mutable std::shared_mutex mutex_;
    bool loaded_ = false;
    std::uint64_t position_ = 0;
    std::vector<std::unique_ptr<Block>> blocks_;
    std::unordered_map<std::int64_t, std::uint32_t> large_;
};

} // namespace pebblenook
