/*
 * Stores the optional drive id for the people view, signalling only when the value actually
 * changes.
 */
#include "Pebblenook/AppModel/AppModel.hpp"

namespace pebblenook::app {

void AppModel::setPeopleDriveId(std::optional<std::int64_t> driveId) {
    if (peopleDriveId_ == driveId) return;
    peopleDriveId_ = driveId;
    Q_EMIT peopleDriveIdChanged();
}

} // namespace pebblenook::app
