#pragma once

#include <cstdint>

namespace pebblenook {

// Which files the duplicate check looks at.
struct DuplicatePolicy {
    // Smaller files are never hashed, grouped as duplicates or counted for backup coverage.
    static constexpr std::int64_t minimumSize = 262144;
};

} // namespace pebblenook
