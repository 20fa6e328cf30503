#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pebblenook {

class Connection;

// The rows a drive held when its walk began, read in a few parts side by side and
// grouped by folder, so that a rescan compares each listing with its folder's rows in
// memory instead of asking the catalogue once per entry. Private to the walk.
class DriveRows {
public:
    struct Row {
        std::int64_t id = 0;
        std::int64_t size = 0;
        double modified = 0;
        double created = 0;
        std::uint32_t pathOffset = 0;
        std::uint32_t pathLength = 0;
        std::uint32_t nameOffset = 0;  // where the last component starts within the path
        std::int32_t pkg = 0;
        std::uint32_t part = 0;
        bool isDir = false;
        // Its stored facts can be compared here: the name is the path's last component, as
        // the walk writes it, and every fact decoded. Otherwise the catalogue compares it.
        bool comparable = true;
        // The current scan saw it already, before a stop: it is not gone.
        bool seenBefore = false;
        // Listed again by this walk; set by the one thread that reads its folder.
        bool seen = false;
        // Copied into the part of folders whose rows were not together; the copy counts.
        bool copied = false;
    };
    // Rows read together, in the table's order, and the text of their paths.
    struct Part {
        std::string text;
        std::vector<Row> rows;
    };

    // The ids of a drive's rows: the first, the last and how many.
    struct Span {
        std::int64_t first = 0;
        std::int64_t last = 0;
        std::int64_t rows = 0;
        // Its rows lie far apart, between other drives' (a small drive added beside a large
        // one, then rescanned): the drive's index finds them sooner than a pass over the span.
        bool sparse() const noexcept { return (last - first + 1) / idsPerRowWhenSparse > rows; }
    };
    // A pass over the span reads every row in it; a row looked up through the index and put
    // in order costs a few rows' pass. With more ids than this a row, the index is quicker.
    static constexpr std::int64_t idsPerRowWhenSparse = 8;

    // The span of the drive's rows; none when it has none.
    static std::optional<Span> span(Connection& db, std::int64_t driveId);
    // The drive's rows with ids from `first` to `last`, within `span`; `gen` is the open scan's generation.
    static Part loadPart(Connection& db, std::int64_t driveId, std::int64_t gen, const Span& span, std::int64_t first,
                         std::int64_t last);

    // The parts, in the order of their ids, grouped by folder.
    explicit DriveRows(std::vector<Part> parts);
    DriveRows(const DriveRows&) = delete;
    DriveRows& operator=(const DriveRows&) = delete;

    // The rows directly in the folder at `folder` ('' for the root), sorted by name.
    std::span<Row> childrenOf(std::string_view folder);
    std::string_view name(const Row& row) const { return path(row).substr(row.nameOffset); }
    std::string_view path(const Row& row) const {
        return std::string_view(parts_[row.part].text).substr(row.pathOffset, row.pathLength);
    }

    // The rows neither listed again nor seen before a stop, with their paths; call once the walk has ended.
    void forEachUnseen(const std::function<void(std::int64_t id, std::string_view path)>& visit) const;

private:
    struct Run {
        std::uint32_t part, begin, end;
    };
    std::string_view folderOf(const Row& row) const {
        return path(row).substr(0, row.nameOffset == 0 ? 0 : row.nameOffset - 1);
    }

    std::vector<Part> parts_;
    std::unordered_map<std::string_view, Run> folders_;
};

} // namespace pebblenook
