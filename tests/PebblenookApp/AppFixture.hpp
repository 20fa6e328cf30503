#pragma once

#include "AppSupport/NoVolumes.hpp"
#include "Pebblenook/AppModel/AppModel.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace pebblenook::test {

// A model on a catalogue of its own in a temporary folder, with no volumes and
// no background workers, for the application shell's tests.
class AppShellTest : public ::testing::Test {
protected:
    TempDirectory dir{"pebblenook-shell"};
    CatalogPaths paths{dir.path() / "root"};
    Diagnostics diagnostics;

    std::unique_ptr<app::AppModel> makeModel(bool screenshotMode = false);
    static std::string setting(app::AppModel& model, std::string_view key);
};

} // namespace pebblenook::test
