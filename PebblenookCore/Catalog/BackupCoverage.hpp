#pragma once

#include <cstdint>

namespace pebblenook {

// How many bytes of one drive's files also exist on another catalogued drive.
struct BackupCoverage {
    std::int64_t backedUpBytes = 0;
    // Bytes of files that exist on no other drive.
    std::int64_t notBackedUpBytes = 0;
    // Bytes that cannot be told yet because hashes are missing.
    std::int64_t unknownBytes = 0;

    std::int64_t knownBytes() const { return backedUpBytes + notBackedUpBytes; }
    // The backed-up share of the known bytes; 0 when nothing is known.
    double fraction() const { return knownBytes() <= 0 ? 0.0 : double(backedUpBytes) / double(knownBytes()); }

    bool operator==(const BackupCoverage&) const = default;
};

} // namespace pebblenook
