#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

// The rowids that a pool's writer changed in a few chosen tables, for copies of
// those tables kept in memory. A change is handed out only once the writer's
// transaction has ended, so a copy that takes the changes before it begins its
// read finds every one of them in the file. Consecutive rowids make one run; the
// oldest runs are let go past a bound, and a copy that far behind reads its table
// again. Only the pool's own writer is seen: it is the catalogue's only one.
class RowChanges {
public:
    struct Run {
        std::int64_t first = 0;
        std::int64_t last = 0;
        bool operator==(const Run&) const = default;
    };
    struct Since {
        // Where to ask from next time.
        std::uint64_t position = 0;
        // False when runs after the position asked from were let go: read the whole table again.
        bool complete = true;
        // Rowids changed (written, replaced or deleted) since, oldest first; a rowid may recur.
        std::vector<Run> runs;
    };

    static constexpr std::size_t defaultMaximumRuns = std::size_t(1) << 16;

    explicit RowChanges(std::vector<std::string> tables, std::size_t maximumRuns = defaultMaximumRuns);
    RowChanges(const RowChanges&) = delete;
    RowChanges& operator=(const RowChanges&) = delete;

    // Whether changes of `table` are kept.
    bool keeps(std::string_view table) const noexcept;
    // The position now: a copy read after this holds every change handed out before it.
    std::uint64_t position() const;
    // The runs of `table` handed out after `position`.
    Since since(std::string_view table, std::uint64_t position) const;

    // On the writer's thread only. A row of `table` changed (tables not kept are ignored).
    void note(std::string_view table, std::int64_t rowid) noexcept;
    // The writer's transaction ended, committed or not: hand out what it noted.
    void publish() noexcept;

private:
    struct Table {
        std::string name;
        std::vector<Run> pending;
        bool pendingLost = false;
        std::deque<std::pair<std::uint64_t, Run>> published;
        // Runs handed out at or before this position were let go.
        std::uint64_t lostUpTo = 0;
    };

    std::size_t maximumRuns_;
    std::vector<Table> tables_;
    mutable std::mutex mutex_;
    std::uint64_t position_ = 0;
};

} // namespace pebblenook
