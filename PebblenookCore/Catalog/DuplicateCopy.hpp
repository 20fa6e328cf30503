#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/FileRecord.hpp"

namespace pebblenook {

// One copy of a duplicate set: the file and the drive that holds it.
struct DuplicateCopy {
    FileRecord file;
    Drive drive;

    std::int64_t id() const { return file.id; }
    bool operator==(const DuplicateCopy&) const = default;
};

} // namespace pebblenook
