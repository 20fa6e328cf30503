/*
 * Fills model options from the caller's paths, diagnostics and flag, with no volumes or workers;
 * diagnostics is kept by address and must outlive the model.
 */
#include "AppSupport/QuietModelOptions.hpp"

#include "AppSupport/NoVolumes.hpp"

namespace pebblenook::test {

app::AppModel::Options quietModelOptions(CatalogPaths paths, Diagnostics& diagnostics, bool screenshotMode) {
    app::AppModel::Options options;
    options.paths = std::move(paths);
    options.screenshotMode = screenshotMode;
    options.diagnostics = &diagnostics;
    options.volumes = std::make_shared<NoVolumes>();
    options.workers = Scheduler::Workers{};
    return options;
}

} // namespace pebblenook::test
