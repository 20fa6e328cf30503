#include "Pebblenook/LibraryView/DrivePauseToggle.hpp"

#include "PebblenookCore/Catalog/DriveChanges.hpp"

#include <exception>

namespace pebblenook::app {

void DrivePauseToggle::toggle(const Drive& drive, Catalog& catalog, BackgroundLoop& loop,
                              const std::function<void()>& refreshDrives) {
    try {
        DriveChanges changes;
        changes.paused = !drive.paused;
        catalog.updateDrive(drive.id, changes);
    } catch (const std::exception&) {
        // The re-read below puts the stored value back on screen.
    }
    loop.poke();
    if (refreshDrives) refreshDrives();
}

} // namespace pebblenook::app
