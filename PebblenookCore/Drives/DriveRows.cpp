#include "PebblenookCore/Drives/DriveRows.hpp"

#include "PebblenookCore/Database/Connection.hpp"
#include "PebblenookCore/Database/DecodingError.hpp"

#include <algorithm>
#include <unordered_set>

namespace pebblenook {

namespace {

std::string_view text(BlobBytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// A drive's rows lie in a range of ids, most of them together: a pass over that range
// reads them in the table's own order instead of looking each one up from an index.
constexpr const char* rowsTogetherSQL =
    "SELECT id, path, name, size, modified, created, pkg, scan_gen, is_dir FROM files "
    "WHERE id BETWEEN ?1 AND ?2 AND +drive_id = ?3";
// Rows far apart among other drives' are looked up through the drive's index instead,
// and put in the table's order.
constexpr const char* rowsApartSQL =
    "SELECT id, path, name, size, modified, created, pkg, scan_gen, is_dir FROM files "
    "WHERE drive_id = ?3 AND +id BETWEEN ?1 AND ?2 ORDER BY id";

} // namespace

std::optional<DriveRows::Span> DriveRows::span(Connection& db, std::int64_t driveId) {
    std::optional<Span> span;
    // One pass over the drive's index entries gives all three.
    db.forEach("SELECT min(id), max(id), count(*) FROM files WHERE drive_id = ?", {driveId},
               [&](const pebblenook::Row& row) {
                   const auto first = row.optionalAt<std::int64_t>(0), last = row.optionalAt<std::int64_t>(1);
                   if (first && last) span.emplace(Span{*first, *last, row.at<std::int64_t>(2)});
                   return false;
               });
    return span;
}

DriveRows::Part DriveRows::loadPart(Connection& db, std::int64_t driveId, std::int64_t gen, const Span& span,
                                    std::int64_t first, std::int64_t last) {
    Part part;
    // Room for every row of the range, so the rows are not moved while they are read.
    part.rows.reserve(std::size_t(std::max<std::int64_t>(0, std::min(last - first + 1, span.rows))));
    db.forEach(span.sparse() ? rowsApartSQL : rowsTogetherSQL,
               {first, last, driveId}, [&](const pebblenook::Row& stored) {
                   Row row;
                   std::string_view path;
                   try {
                       row.id = stored.at<std::int64_t>(0);
                       path = text(stored.at<BlobBytes>(1));
                   } catch (const DecodingError&) {
                       // Left to the catalogue as it is: a row without a readable path is never matched.
                       return true;
                   }
                   const auto slash = path.rfind('/');
                   row.nameOffset = slash == std::string_view::npos ? 0 : std::uint32_t(slash + 1);
                   row.pathOffset = std::uint32_t(part.text.size());
                   row.pathLength = std::uint32_t(path.size());
                   part.text.append(path);
                   try {
                       row.comparable = text(stored.at<BlobBytes>(2)) == path.substr(row.nameOffset);
                       row.size = stored.at<std::int64_t>(3);
                       row.modified = stored.at<double>(4);
                       row.created = stored.at<double>(5);
                       row.pkg = stored.at<int>(6);
                       row.seenBefore = stored.at<std::int64_t>(7) == gen;
                       row.isDir = stored.at<std::int64_t>(8) != 0;
                   } catch (const DecodingError&) {
                       row.comparable = false;
                   }
                   part.rows.push_back(row);
                   return true;
               });
    return part;
}

DriveRows::DriveRows(std::vector<Part> parts) : parts_(std::move(parts)) {
    // Room for the part of scattered folders: the parts' texts never move once viewed.
    parts_.reserve(parts_.size() + 1);
    for (std::uint32_t p = 0; p < parts_.size(); ++p) {
        for (auto& row : parts_[p].rows) row.part = p;
    }
    // A walk writes each folder's rows together and in name order, so the table's order
    // usually groups them already. A folder whose rows are not together (split between two
    // parts, or written by several walks) has its rows copied into a part of their own, sorted.
    std::unordered_set<std::string_view> scattered;
    for (std::uint32_t p = 0; p < parts_.size(); ++p) {
        const auto& rows = parts_[p].rows;
        for (std::uint32_t i = 0; i < rows.size();) {
            const auto folder = folderOf(rows[i]);
            bool sorted = true;
            std::uint32_t end = i + 1;
            for (; end < rows.size() && folderOf(rows[end]) == folder; ++end) {
                if (!(name(rows[end - 1]) < name(rows[end]))) sorted = false;
            }
            if (!sorted || !folders_.emplace(folder, Run{p, i, end}).second) scattered.insert(folder);
            i = end;
        }
    }
    if (scattered.empty()) return;

    Part together;
    for (auto& part : parts_) {
        for (auto& row : part.rows) {
            if (!scattered.count(folderOf(row))) continue;
            Row copy = row;
            copy.pathOffset = std::uint32_t(together.text.size());
            together.text.append(path(row));
            together.rows.push_back(copy);
            row.copied = true;
        }
    }
    const auto p = std::uint32_t(parts_.size());
    for (auto& row : together.rows) row.part = p;
    parts_.push_back(std::move(together));
    auto& rows = parts_.back().rows;
    std::sort(rows.begin(), rows.end(), [this](const Row& a, const Row& b) {
        const auto folderA = folderOf(a), folderB = folderOf(b);
        return folderA != folderB ? folderA < folderB : name(a) < name(b);
    });
    // The folders' names now point into the copied text, which outlives the parts' own.
    for (const auto& folder : scattered) folders_.erase(folder);
    for (std::uint32_t i = 0; i < rows.size();) {
        const auto folder = folderOf(rows[i]);
        std::uint32_t end = i + 1;
        while (end < rows.size() && folderOf(rows[end]) == folder) ++end;
        folders_[folder] = Run{p, i, end};
        i = end;
    }
}

std::span<DriveRows::Row> DriveRows::childrenOf(std::string_view folder) {
    const auto found = folders_.find(folder);
    if (found == folders_.end()) return {};
    const Run& run = found->second;
    return std::span(parts_[run.part].rows).subspan(run.begin, run.end - run.begin);
}

void DriveRows::forEachUnseen(const std::function<void(std::int64_t, std::string_view)>& visit) const {
    for (const auto& part : parts_) {
        for (const auto& row : part.rows) {
            if (!row.copied && !row.seen && !row.seenBefore) visit(row.id, path(row));
        }
    }
}

} // namespace pebblenook
