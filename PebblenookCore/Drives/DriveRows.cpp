#include "PebblenookCore/Drives/DriveRows.hpp"

#include "PebblenookCore/Database/Connection.hpp"
#include "PebblenookCore/Database/DecodingError.hpp"

#include <algorithm>

namespace pebblenook {

namespace {

std::string_view text(BlobBytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

} // namespace

std::unique_ptr<DriveRows> DriveRows::load(Connection& db, std::int64_t driveId, std::int64_t gen) {
    auto loaded = std::make_unique<DriveRows>();
    DriveRows& rows = *loaded;
    // The drive's rows lie in a range of ids, most of them together: one pass over that range
    // reads them in the table's own order instead of looking each one up from an index.
    std::int64_t first = 0, last = -1;
    db.forEach("SELECT min(id), max(id) FROM files WHERE drive_id = ?", {driveId}, [&](const pebblenook::Row& range) {
        first = range.optionalAt<std::int64_t>(0).value_or(0);
        last = range.optionalAt<std::int64_t>(1).value_or(-1);
        return false;
    });
    // Room for every id of the range, so the rows are not moved while they are read.
    rows.rows_.reserve(std::size_t(std::max<std::int64_t>(0, last - first + 1)));
    db.forEach("SELECT id, path, name, size, modified, created, pkg, scan_gen FROM files "
               "WHERE id BETWEEN ? AND ? AND +drive_id = ?",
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
                   row.pathOffset = std::uint32_t(rows.text_.size());
                   row.pathLength = std::uint32_t(path.size());
                   rows.text_.append(path);
                   try {
                       row.comparable = text(stored.at<BlobBytes>(2)) == path.substr(row.nameOffset);
                       row.size = stored.at<std::int64_t>(3);
                       row.modified = stored.at<double>(4);
                       row.created = stored.at<double>(5);
                       row.pkg = stored.at<int>(6);
                       row.seenBefore = stored.at<std::int64_t>(7) == gen;
                   } catch (const DecodingError&) {
                       row.comparable = false;
                   }
                   rows.rows_.push_back(row);
                   return true;
               });
    const auto folderOf = [&rows](const Row& row) {
        return std::string_view(rows.text_).substr(row.pathOffset, row.nameOffset == 0 ? 0 : row.nameOffset - 1);
    };
    // A walk writes each folder's rows together and in name order, so the table's order
    // usually groups them already; only when it does not are they sorted.
    const auto group = [&] {
        rows.folders_.clear();
        for (std::uint32_t i = 0; i < rows.rows_.size();) {
            const auto folder = folderOf(rows.rows_[i]);
            std::uint32_t end = i + 1;
            for (; end < rows.rows_.size() && folderOf(rows.rows_[end]) == folder; ++end) {
                if (!(rows.name(rows.rows_[end - 1]) < rows.name(rows.rows_[end]))) return false;
            }
            if (!rows.folders_.emplace(folder, std::pair(i, end)).second) return false;
            i = end;
        }
        return true;
    };
    if (!group()) {
        std::sort(rows.rows_.begin(), rows.rows_.end(), [&](const Row& a, const Row& b) {
            const auto folderA = folderOf(a), folderB = folderOf(b);
            if (folderA != folderB) return folderA < folderB;
            return rows.name(a) < rows.name(b);
        });
        group();
    }
    rows.seen_.assign(rows.rows_.size(), 0);
    return loaded;
}

std::span<const DriveRows::Row> DriveRows::childrenOf(std::string_view folder) const {
    const auto found = folders_.find(folder);
    if (found == folders_.end()) return {};
    return std::span(rows_).subspan(found->second.first, found->second.second - found->second.first);
}

void DriveRows::forEachUnseen(const std::function<void(std::int64_t, std::string_view)>& visit) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (!seen_[i] && !rows_[i].seenBefore) visit(rows_[i].id, path(rows_[i]));
    }
}

} // namespace pebblenook
