#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/FileRecord.hpp"

namespace pebblenook {

// A file the duplicate-hash pass is to hash, with its drive, as read together.
struct HashJob {
    FileRecord file;
    Drive drive;

    bool operator==(const HashJob&) const = default;
};

} // namespace pebblenook
