#include "PebblenookCore/Catalog/Catalog.hpp"

#include "PebblenookCore/Media/MediaInfo.hpp"

#include <algorithm>
#include <unordered_map>

namespace pebblenook {

namespace {
constexpr std::size_t idsPerStatement = 500;
}

std::map<std::int64_t, std::string> Catalog::mediaLines(std::span<const FileRecord> files) const {
    std::unordered_map<std::int64_t, const FileRecord*> byId;
    std::vector<std::int64_t> ids;
    for (const auto& file : files) {
        if (file.isDir || (file.kind != FileKind::image && file.kind != FileKind::video)) continue;
        if (byId.emplace(file.id, &file).second) ids.push_back(file.id);
    }
    std::map<std::int64_t, std::string> lines;
    if (ids.empty()) return lines;

    pool_->read([&](Connection& db) {
        for (std::size_t start = 0; start < ids.size(); start += idsPerStatement) {
            const auto count = std::min(idsPerStatement, ids.size() - start);
            std::string sql = "SELECT * FROM media_info WHERE file_id IN (";
            std::vector<DatabaseValue> arguments;
            for (std::size_t i = 0; i < count; ++i) {
                sql += i == 0 ? "?" : ",?";
                arguments.emplace_back(ids[start + i]);
            }
            sql += ")";
            db.forEach(sql, arguments, [&](const Row& row) {
                const auto found = byId.find(row.get<std::int64_t>("file_id"));
                if (found == byId.end()) return;
                const FileRecord& file = *found->second;
                auto line = MediaInfo(row).line(file.kind, file.width, file.height);
                if (!line.empty()) lines.emplace(file.id, std::move(line));
            });
        }
    });
    return lines;
}

} // namespace pebblenook
