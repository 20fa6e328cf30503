/*
 * Drive commands for the model: rescanning a stored drive, forgetting one, asking to confirm
 * removal of the selected one, and switching to the duplicates or people view. Each opener sets
 * its own flag and clears the other's, so these two views are never both left on.
 */
#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/SharedViews/ViewTexts.hpp"

#include <QApplication>

#include <algorithm>

namespace pebblenook::app {

// Whether the drive is mounted is read fresh from the catalog by id, not taken from the copy
// passed in.
void AppModel::rescan(const Drive& drive) {
    std::optional<Drive> stored;
    try {
        stored = catalog_->drive(drive.id);
    } catch (const std::exception&) {
        // A failed read is treated like a drive that is not there.
    }
    // Only a stored, mounted drive is reindexed; otherwise the toast picks its wording by whether
    // the drive is on the network.
    if (stored && stored->isMounted) {
        manager_->reindex(*stored);
        return;
    }
    showToast(QString::fromStdString(drive.name) + QStringLiteral(" is ") +
              QString::fromLatin1(drive.isNetwork() ? ViewTexts::notConnected : ViewTexts::notPluggedIn));
}

void AppModel::forget(const Drive& drive) {
    try {
        manager_->remove(drive);
    } catch (const std::exception& error) {
        // The list is read again either way and shows what is really stored.
        diagnostics_->note("removing drive " + drive.name + " failed: " + error.what());
    }
    // The selection is cleared when it pointed at the forgotten drive, so it never names a removed
    // id.
    if (selectedDriveId_ == drive.id) setSelectedDriveId(std::nullopt);
    refreshDrives();
}

void AppModel::confirmRemoveSelected() {
    // With no selection, no drive matches the empty id, so the beep sounds.
    const auto selected = std::find_if(drives_.begin(), drives_.end(),
                                       [this](const Drive& drive) { return drive.id == selectedDriveId_; });
    if (selected == drives_.end()) {
        QApplication::beep();
        return;
    }
    setConfirmRemove(*selected);
}

void AppModel::openDuplicates() {
    setSelectedDriveId(std::nullopt);
    setShowPeople(false);
    setShowDuplicates(true);
}

void AppModel::openPeople() {
    // The drive selected before the clear below is what people view uses, and the signal fires
    // only on a change.
    if (peopleDriveId_ != selectedDriveId_) {
        peopleDriveId_ = selectedDriveId_;
        Q_EMIT peopleDriveIdChanged();
    }
    setSelectedDriveId(std::nullopt);
    setShowDuplicates(false);
    setShowPeople(true);
}

} // namespace pebblenook::app
