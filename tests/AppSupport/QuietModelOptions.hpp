#pragma once

#include "Pebblenook/AppModel/AppModel.hpp"

namespace pebblenook::test {

// A model for the application's tests: its catalogue at `paths`, no volumes (the
// host's disks cannot change an outcome) and no background workers; in screenshot
// mode unless the test asks otherwise. Clock and timers are the caller's.
app::AppModel::Options quietModelOptions(CatalogPaths paths, Diagnostics& diagnostics, bool screenshotMode = true);

} // namespace pebblenook::test
