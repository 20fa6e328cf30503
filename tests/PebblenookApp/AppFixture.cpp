#include "AppFixture.hpp"

#include "AppSupport/QuietModelOptions.hpp"
#include "Support/ScopedEnvironment.hpp"

#include <cstdlib>

namespace pebblenook::test {

namespace {

// User defaults (QSettings) and autostart entries of this test program go to a
// folder of its own, never to the user's; set before Qt reads the variable.
const bool isolatedConfig = [] {
    static TempDirectory config("pebblenook-shell-config");
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    return true;
}();

} // namespace

std::unique_ptr<app::AppModel> AppShellTest::makeModel(bool screenshotMode) {
    (void)isolatedConfig;
    auto options = quietModelOptions(paths, diagnostics, screenshotMode);
    auto model = std::make_unique<app::AppModel>(std::move(options));
    model->waitForReads();
    return model;
}

std::string AppShellTest::setting(app::AppModel& model, std::string_view key) {
    return model.catalog().setting(key).value_or("<none>");
}

} // namespace pebblenook::test
