#pragma once

#include <cstdint>

namespace pebblenook {

// The catalogue's duplicate sets at a glance. Sets are files of equal size and
// content hash; the counts leave out the sets the user marked as reviewed.
struct DuplicateSummary {
    std::int64_t sets = 0;
    std::int64_t copies = 0;
    // Bytes of every extra copy: crossDriveBytes + sameDriveBytes.
    std::int64_t wastedBytes = 0;
    std::int64_t crossDriveSets = 0;
    // Files still waiting for a duplicate hash.
    std::int64_t pendingHashes = 0;
    std::int64_t reviewedSets = 0;
    std::int64_t sameDriveSets = 0;
    std::int64_t sameDriveBytes = 0;
    std::int64_t crossDriveBytes = 0;

    bool operator==(const DuplicateSummary&) const = default;
};

} // namespace pebblenook
