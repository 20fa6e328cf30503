#pragma once

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/DriveChanges.hpp"
#include "PebblenookCore/Work/BackgroundLoop.hpp"

#include <cstdint>
#include <functional>

namespace pebblenook::app {

// A drive setting written from the drive page's header: stored in the catalogue (a
// failed write is ignored), the background loop restarted when what it should do
// may have grown, and the drive list re-read so the control shows what was stored.
struct DriveSettingWrites {
    // Name or colour: nothing for the loop to pick up.
    static void label(Catalog& catalog, std::int64_t driveId, const DriveChanges& changes,
                      const std::function<void()>& refreshDrives);
    // Text recognition or tags, on or off: the loop picks up or drops the pass.
    static void pass(Catalog& catalog, BackgroundLoop& loop, std::int64_t driveId, const DriveChanges& changes,
                     const std::function<void()>& refreshDrives);
    // Find people for the drive: only turning it on gives the loop new work.
    static void people(Catalog& catalog, BackgroundLoop& loop, std::int64_t driveId, bool on,
                       const std::function<void()>& refreshDrives);

    DriveSettingWrites() = delete;
};

} // namespace pebblenook::app
