#pragma once

#include "AppSupport/TestWindows.hpp"
#include "Pebblenook/AppModel/AppModel.hpp"
#include "Support/FakeClock.hpp"
#include "Support/TempDirectory.hpp"

#include <QLocale>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pebblenook::test {

// A model on a catalogue of its own in a temporary folder, in US English, with no
// volumes of the host (a fake, so that the disks of the machine running the tests
// change nothing) and no background loop. The model's delayed actions wait until the
// test runs them.
class ViewModelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::int64_t addDrive(const std::string& name, bool mounted = false,
                          const std::optional<std::filesystem::path>& mountPath = std::nullopt,
                          const std::optional<std::string>& remoteURL = std::nullopt);
    // A file row as a walk leaves it; the kind follows the extension.
    std::int64_t addFile(std::int64_t driveId, const std::string& path, std::int64_t size = 1000, int passThumb = 0);

    // Hands the model what its reads and writes queued for the main thread, until none is left.
    void settle();
    // Runs the model's delayed actions, then settles.
    void runDelayed();

    QLocale oldLocale;
    TempDirectory dir{"pebblenook-views"};
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    Diagnostics diagnostics{clock};
    std::vector<std::function<void()>> delayed;
    TestWindows windows;
    std::unique_ptr<app::AppModel> model;
};

} // namespace pebblenook::test
