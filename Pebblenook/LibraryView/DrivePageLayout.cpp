/*
 * Keeps the drive-page layout choice in QSettings under one key, while an environment variable,
 * when set, takes precedence for the whole run.
 */
#include "Pebblenook/LibraryView/DrivePageLayout.hpp"

#include <QSettings>

#include <cstdlib>

namespace pebblenook::app {

QString DrivePageLayout::stored() {
    return QSettings().value(QLatin1String(settingsKey), QLatin1String(grid)).toString();
}

void DrivePageLayout::store(const QString& layout) { QSettings().setValue(QLatin1String(settingsKey), layout); }

QString DrivePageLayout::inForce() {
    if (const char* value = std::getenv(environmentName)) return QString::fromLocal8Bit(value);
    return stored();
}

} // namespace pebblenook::app
