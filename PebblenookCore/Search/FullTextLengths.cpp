#include "PebblenookCore/Search/FullTextLengths.hpp"

#include "PebblenookCore/Database/DatabasePool.hpp"
#include "PebblenookCore/Search/CancellableRead.hpp"
#include "PebblenookCore/Search/SlicedRead.hpp"

#include <algorithm>
#include <utility>

namespace pebblenook {

namespace {

constexpr const char* sizeTable = "fts_docsize";
// The full-text table's columns: name, path, content, tags. A record of another
// shape is left out, and the ranker then asks the full-text table itself.
constexpr std::size_t columns = 4;

} // namespace

FullTextLengths::FullTextLengths(DatabasePool& pool) : pool_(pool) {}

std::optional<std::int64_t> FullTextLengths::total(std::span<const std::uint8_t> record, std::size_t columns) {
    std::size_t at = 0;
    std::int64_t sum = 0;
    for (std::size_t column = 0; column < columns; ++column) {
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
        sum += std::int64_t(count);
    }
    if (at != record.size()) return std::nullopt;
    return sum;
}

bool FullTextLengths::refresh(std::stop_token stop) {
    const RowChanges* changes = pool_.changedRows();
    if (!changes || !changes->keeps(sizeTable)) return false;
    std::unique_lock lock(mutex_);
    if (loaded_) {
        const auto since = changes->since(sizeTable, position_);
        if (since.complete) {
            if (!since.runs.empty()) {
                cancellableRead(pool_, stop, [&](Connection& db) {
                    for (const auto& run : since.runs) {
                        clear(run.first, run.last);
                        db.forEach("SELECT id, sz FROM fts_docsize WHERE id BETWEEN ? AND ?", {run.first, run.last},
                                   [&](const Row& row) {
                                       set(row.at<std::int64_t>(0),
                                           total(row.at<BlobBytes>(1), columns).value_or(0));
                                   });
                    }
                });
            }
            position_ = since.position;
            return true;
        }
    }
    // Taken before the read: whatever changes after it is taken in next time.
    const auto position = changes->position();
    loaded_ = false;
    load(stop);
    position_ = position;
    loaded_ = true;
    return true;
}

void FullTextLengths::load(std::stop_token stop) {
    blocks_.clear();
    large_.clear();
    const auto lastId = cancellableRead(pool_, stop, [](Connection& db) {
        return db.fetchScalar<std::int64_t>("SELECT max(id) FROM fts_docsize").value_or(0);
    });
    using Pairs = std::vector<std::pair<std::int64_t, std::uint32_t>>;
    const auto slices = readInSlices(lastId, stop, [&](std::int64_t low, std::int64_t high, std::stop_token token) {
        Pairs rows;
        cancellableRead(pool_, token, [&](Connection& db) {
            db.forEach("SELECT id, sz FROM fts_docsize WHERE id BETWEEN ? AND ?", {low, high}, [&](const Row& row) {
                const auto tokens = total(row.at<BlobBytes>(1), columns).value_or(0);
                rows.emplace_back(row.at<std::int64_t>(0), std::uint32_t(std::min<std::int64_t>(tokens, UINT32_MAX)));
            });
        });
        return rows;
    });
    for (const auto& slice : slices) {
        for (const auto& [rowid, tokens] : slice) set(rowid, tokens);
    }
}

void FullTextLengths::set(std::int64_t rowid, std::int64_t tokens) {
    const auto count = std::uint32_t(std::clamp<std::int64_t>(tokens, 0, UINT32_MAX));
    if (rowid < 0 || rowid >= firstSparseRowid) {
        if (count > 0) large_[rowid] = count;
        return;
    }
    const auto index = std::size_t(rowid >> blockBits);
    if (index >= blocks_.size()) {
        if (count == 0) return;
        blocks_.resize(index + 1);
    }
    auto& block = blocks_[index];
    if (!block) {
        if (count == 0) return;
        block = std::make_unique<Block>();
        block->fill(0);
    }
    auto& slot = (*block)[std::size_t(rowid & (blockRows - 1))];
    slot = count < largeCount ? std::uint16_t(count) : largeCount;
    if (count >= largeCount) large_[rowid] = count;
}

void FullTextLengths::clear(std::int64_t first, std::int64_t last) {
    for (auto it = large_.begin(); it != large_.end();) {
        it = it->first >= first && it->first <= last ? large_.erase(it) : std::next(it);
    }
    const std::int64_t from = std::max<std::int64_t>(first, 0);
    const std::int64_t to = std::min<std::int64_t>(last, std::int64_t(blocks_.size()) * blockRows - 1);
    for (std::int64_t rowid = from; rowid <= to;) {
        const auto index = std::size_t(rowid >> blockBits);
        const std::int64_t blockEnd = std::min(to, std::int64_t(index + 1) * blockRows - 1);
        if (auto& block = blocks_[index]) {
            std::fill(block->begin() + (rowid & (blockRows - 1)), block->begin() + (blockEnd & (blockRows - 1)) + 1, 0);
            // A block left empty (a drive removed) goes.
            if (std::all_of(block->begin(), block->end(), [](std::uint16_t n) { return n == 0; })) block.reset();
        }
        rowid = blockEnd + 1;
    }
}

std::uint32_t FullTextLengths::tokens(std::int64_t rowid) const noexcept {
    if (rowid >= 0 && rowid < firstSparseRowid) {
        const auto index = std::size_t(rowid >> blockBits);
        if (index >= blocks_.size() || !blocks_[index]) return 0;
        const auto count = (*blocks_[index])[std::size_t(rowid & (blockRows - 1))];
        if (count != largeCount) return count;
    }
    const auto it = large_.find(rowid);
    return it == large_.end() ? 0 : it->second;
}

} // namespace pebblenook
