#pragma once

#include <cstdint>

namespace pebblenook {

// How `Catalog::removeDrive` takes a drive's rows away.
struct DriveRemoval {
    // Files rows deleted a transaction.
    static constexpr std::int64_t rowsPerTransaction = 10'000;
};

} // namespace pebblenook
