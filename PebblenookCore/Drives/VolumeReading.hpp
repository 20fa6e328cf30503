#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pebblenook {

// What recognising a volume reads off it, read once before anything is decided: the decision
// runs under locks that the main thread and the mount watcher wait on, and a drive that stops
// answering must not hold them.
struct VolumeReading {
    // Fingerprint::topLevel of the volume's root.
    std::vector<std::string> topLevel;
    // When drives stored without an identifier look like block copies of the drive that holds
    // the volume's: how much better each copy's catalogued files fit the volume than that
    // drive's do, from -2 to 2 (that drive itself is 0). A copy above 0 is the likelier one.
    std::map<std::int64_t, double> copyFit;

    // Entries of each drive, of those the other lacks, looked for on the volume.
    static constexpr std::int64_t entriesCompared = 16;
};

} // namespace pebblenook
