#pragma once

#include <cstdint>
#include <string>

namespace pebblenook::app {

// The folder face finding looks in first, with how far it has come there.
struct FirstFolder {
    std::int64_t driveId = 0;
    // Relative to the drive's top level; empty for the whole drive.
    std::string folder;
    std::int64_t done = 0;
    std::int64_t total = 0;

    bool operator==(const FirstFolder&) const = default;
};

} // namespace pebblenook::app
