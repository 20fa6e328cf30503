#pragma once

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Work/BackgroundLoop.hpp"

#include <functional>

namespace pebblenook::app {

// Pausing or resuming a drive's enrichment from a view: stores the opposite of the
// row's flag, restarts the background loop so its next batch obeys it, and re-reads
// the drive list so the row shows what was actually stored.
struct DrivePauseToggle {
    static void toggle(const Drive& drive, Catalog& catalog, BackgroundLoop& loop, const std::function<void()>& refreshDrives);

    DrivePauseToggle() = delete;
};

} // namespace pebblenook::app
