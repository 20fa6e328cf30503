#pragma once

#include "PebblenookCore/Catalog/DuplicateCopy.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace pebblenook {

// Files of equal size and content hash; not reviewed until the user marks it.
struct DuplicateSet {
    std::int64_t size = 0;
    std::string hash;
    std::vector<DuplicateCopy> copies;
    bool reviewed = false;

    // The decimal size, "-", then the hash.
    std::string id() const { return std::to_string(size) + "-" + hash; }
    // Bytes of every copy but one.
    std::int64_t wastedBytes() const { return copies.empty() ? 0 : size * std::int64_t(copies.size() - 1); }
    int driveCount() const {
        std::set<std::int64_t> drives;
        for (const auto& copy : copies) drives.insert(copy.drive.id);
        return int(drives.size());
    }
    bool crossDrive() const { return driveCount() > 1; }

    bool operator==(const DuplicateSet&) const = default;
};

} // namespace pebblenook
