#pragma once

#include "PebblenookCore/Catalog/FileRecord.hpp"

namespace pebblenook {

// A file to open (or, with `reveal`, to show in the file manager) once its drive is mounted.
struct PendingOpen {
    FileRecord file;
    bool reveal = false;

    bool operator==(const PendingOpen&) const = default;
};

} // namespace pebblenook
