#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pebblenook {

class Catalog;

// The folders of a drive that its last complete walk could not list. The walk marks
// their rows with the hash that means "could not be read" (a folder has no content
// hash), so they can be named where only their count was kept.
struct UnreadFolders {
    // Their paths, in path order; throws the catalogue's error of reading.
    static std::vector<std::string> of(Catalog& catalog, std::int64_t driveId);

    UnreadFolders() = delete;
};

} // namespace pebblenook
