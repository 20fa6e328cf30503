#pragma once

#include <QString>

namespace pebblenook::app {

// Whether drive pages show their folders as icons or as a list: the user's choice,
// stored in the view settings, unless the environment overrides it for a run.
struct DrivePageLayout {
    static constexpr const char* settingsKey = "drivePageLayout";
    static constexpr const char* environmentName = "PEBBLENOOK_DRIVE_LAYOUT";
    static constexpr const char* grid = "grid";
    static constexpr const char* list = "list";

    // The stored choice, "grid" when none is stored.
    static QString stored();
    static void store(const QString& layout);
    // The layout in force is the environment's when the variable is present (any
    // value, an empty one too), else the stored one; only exactly "list" means the list.
    static QString inForce();
    static bool showList() { return inForce() == QLatin1String(list); }

    DrivePageLayout() = delete;
};

} // namespace pebblenook::app
