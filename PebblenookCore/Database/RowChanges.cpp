#include "PebblenookCore/Database/RowChanges.hpp"

#include <algorithm>

namespace pebblenook {

RowChanges::RowChanges(std::vector<std::string> tables, std::size_t maximumRuns)
    : maximumRuns_(std::max<std::size_t>(maximumRuns, 2)) {
    for (auto& name : tables) tables_.push_back(Table{std::move(name), {}, false, {}, 0});
}

bool RowChanges::keeps(std::string_view table) const noexcept {
    return std::any_of(tables_.begin(), tables_.end(), [&](const Table& t) { return t.name == table; });
}

std::uint64_t RowChanges::position() const {
    std::lock_guard lock(mutex_);
    return position_;
}

RowChanges::Since RowChanges::since(std::string_view table, std::uint64_t position) const {
    std::lock_guard lock(mutex_);
    Since out;
    out.position = position_;
    const auto t = std::find_if(tables_.begin(), tables_.end(), [&](const Table& t) { return t.name == table; });
    if (t == tables_.end()) return out;
    out.complete = position >= t->lostUpTo;
    auto it = std::upper_bound(t->published.begin(), t->published.end(), position,
                               [](std::uint64_t p, const auto& entry) { return p < entry.first; });
    for (; it != t->published.end(); ++it) out.runs.push_back(it->second);
    return out;
}

void RowChanges::note(std::string_view table, std::int64_t rowid) noexcept {
    for (auto& t : tables_) {
        if (t.name != table) continue;
        if (t.pendingLost) return;
        auto& runs = t.pending;
        if (!runs.empty() && rowid >= runs.back().first && rowid <= runs.back().last) return;
        if (!runs.empty() && rowid == runs.back().last + 1) {
            runs.back().last = rowid;
            return;
        }
        if (runs.size() >= maximumRuns_) {
            t.pendingLost = true;
            runs = {};
            return;
        }
        try {
            runs.push_back({rowid, rowid});
        } catch (...) {
            t.pendingLost = true;
            runs = {};
        }
        return;
    }
}

void RowChanges::publish() noexcept {
    const bool any = std::any_of(tables_.begin(), tables_.end(),
                                 [](const Table& t) { return t.pendingLost || !t.pending.empty(); });
    if (!any) return;
    std::lock_guard lock(mutex_);
    ++position_;
    for (auto& t : tables_) {
        bool lost = t.pendingLost;
        for (const auto& run : t.pending) {
            if (lost) break;
            try {
                t.published.emplace_back(position_, run);
            } catch (...) {
                lost = true;
            }
        }
        t.pending.clear();
        t.pendingLost = false;
        if (lost) {
            t.published.clear();
            t.lostUpTo = position_;
        } else if (t.published.size() > maximumRuns_) {
            // Let the older half go; copies that far behind read their table again.
            const auto drop = t.published.size() - maximumRuns_ / 2;
            t.lostUpTo = std::max(t.lostUpTo, t.published[drop - 1].first);
            t.published.erase(t.published.begin(), t.published.begin() + std::ptrdiff_t(drop));
        }
    }
}

} // namespace pebblenook
