#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pebblenook {

class Connection;

// The rows a drive held when its walk began, read in one pass and grouped by folder,
// so that a rescan compares each listing with its folder's rows in memory instead of
// asking the catalogue once per entry. Private to the walk.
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
        // Its stored facts can be compared here: the name is the path's last component, as
        // the walk writes it, and every fact decoded. Otherwise the catalogue compares it.
        bool comparable = true;
        // The current scan saw it already, before a stop: it is not gone.
        bool seenBefore = false;
    };

    // One read of the drive's rows; `gen` is the open scan's generation.
    static std::unique_ptr<DriveRows> load(Connection& db, std::int64_t driveId, std::int64_t gen);

    DriveRows() = default;
    DriveRows(const DriveRows&) = delete;
    DriveRows& operator=(const DriveRows&) = delete;

    // The rows directly in the folder at `folder` ('' for the root), sorted by name.
    std::span<const Row> childrenOf(std::string_view folder) const;
    std::string_view name(const Row& row) const {
        return std::string_view(text_).substr(row.pathOffset + row.nameOffset, row.pathLength - row.nameOffset);
    }
    std::string_view path(const Row& row) const { return std::string_view(text_).substr(row.pathOffset, row.pathLength); }

    // Marks a row as listed again. Each row is marked by the one thread that reads its folder.
    void markSeen(const Row& row) { seen_[std::size_t(&row - rows_.data())] = 1; }
    // The rows neither listed again nor seen before a stop, with their paths; call once the walk has ended.
    void forEachUnseen(const std::function<void(std::int64_t id, std::string_view path)>& visit) const;

    std::size_t size() const noexcept { return rows_.size(); }

private:
    std::string text_;
    std::vector<Row> rows_;  // by folder, then by name
    std::vector<char> seen_;
    std::unordered_map<std::string_view, std::pair<std::uint32_t, std::uint32_t>> folders_;
};

} // namespace pebblenook
