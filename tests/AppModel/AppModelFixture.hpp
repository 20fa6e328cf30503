#pragma once

#include "AppSupport/NoVolumes.hpp"
#include "Pebblenook/AppModel/AppModel.hpp"
#include "Support/FakeClock.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pebblenook::test {

// Timers that fire when the test moves the fake clock past them.
class ManualTimers {
public:
    explicit ManualTimers(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {}
    app::AppModel::Delay delay();
    // Moves the clock and runs, in order, every timer that came due.
    void advance(std::chrono::duration<double> by);

private:
    struct Timer {
        Date due;
        std::function<void()> action;
    };
    std::shared_ptr<FakeClock> clock_;
    std::vector<Timer> timers_;
};

// A model on a catalogue of its own in a temporary folder, on a fake clock.
class AppModelTest : public ::testing::Test {
protected:
    TempDirectory dir{"pebblenook-appmodel"};
    CatalogPaths paths{dir.path() / "root"};
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    ManualTimers timers{clock};
    Diagnostics diagnostics{clock};

    // Everything real but the volumes and the timers; no background workers.
    app::AppModel::Options options(bool screenshotMode = false);
    // The model with its start-up reads finished.
    std::unique_ptr<app::AppModel> makeModel(app::AppModel::Options options);
    std::unique_ptr<app::AppModel> makeModel() { return makeModel(options()); }

    // Rows written straight into the catalogue, as a walk would leave them.
    static std::int64_t addDrive(Catalog& catalog, const std::string& name);
    static std::int64_t addFile(Catalog& catalog, std::int64_t driveId, const std::string& path, bool isDir = false);
    static std::string setting(Catalog& catalog, std::string_view key);
};

} // namespace pebblenook::test
