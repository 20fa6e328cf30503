#include "PebblenookCore/Catalog/UnreadFolders.hpp"

#include "PebblenookCore/Catalog/Catalog.hpp"

namespace pebblenook {

std::vector<std::string> UnreadFolders::of(Catalog& catalog, std::int64_t driveId) {
    std::vector<std::string> paths;
    catalog.pool().read([&](Connection& db) {
        db.forEach("SELECT path FROM files WHERE drive_id = ? AND is_dir = 1 AND hash = '' ORDER BY path", {driveId},
                   [&](const Row& row) { paths.push_back(row.at<std::string>(0)); });
    });
    return paths;
}

} // namespace pebblenook
