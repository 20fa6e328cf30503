/*
 * Stores one drive setting in the catalogue, then may nudge the background loop, then re-reads the
 * drive list through the caller's callback. Every write goes through ignoringFailure, so a
 * std::exception from the catalogue is swallowed and the callback still runs. Only pass, and
 * people with on set, poke the loop.
 */
#include "Pebblenook/LibraryView/DriveSettingWrites.hpp"

#include <exception>

namespace pebblenook::app {

namespace {

// Runs write and drops any std::exception; exceptions of other types still propagate.
template <class Write>
void ignoringFailure(Write write) {
    try {
        write();
    } catch (const std::exception&) {
        // The re-read that follows shows what the catalogue holds.
    }
}

} // namespace

void DriveSettingWrites::label(Catalog& catalog, std::int64_t driveId, const DriveChanges& changes,
                               const std::function<void()>& refreshDrives) {
    ignoringFailure([&] { catalog.updateDrive(driveId, changes); });
    if (refreshDrives) refreshDrives();
}

void DriveSettingWrites::pass(Catalog& catalog, BackgroundLoop& loop, std::int64_t driveId, const DriveChanges& changes,
                              const std::function<void()>& refreshDrives) {
    ignoringFailure([&] { catalog.updateDrive(driveId, changes); });
    loop.poke();
    if (refreshDrives) refreshDrives();
}

void DriveSettingWrites::people(Catalog& catalog, BackgroundLoop& loop, std::int64_t driveId, bool on,
                                const std::function<void()>& refreshDrives) {
    ignoringFailure([&] { catalog.setFacesEnabled(on, driveId); });
    if (on) loop.poke();
    if (refreshDrives) refreshDrives();
}

} // namespace pebblenook::app
