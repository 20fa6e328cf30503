#pragma once

#include "AppSupport/TestWindows.hpp"
#include "Pebblenook/AppModel/AppModel.hpp"
#include "Support/FakeClock.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace pebblenook::test {

// A model on a catalogue of its own in a temporary folder, on a fake clock, with no
// volumes of the host (a fake, so that the disks of the machine running the tests
// change nothing) and no background loop running.
class LibraryModelTest : public ::testing::Test {
protected:
    // A drive as the catalogue stores it; the rest of the row keeps its defaults.
    struct StoredDrive {
        std::string name;
        bool mounted = true;
        bool paused = false;
        std::int64_t fileCount = 0;
        std::optional<std::string> folderPath = std::nullopt;
        std::optional<std::string> remoteURL = std::nullopt;
    };
    static StoredDrive stored(std::string name, bool mounted = true) {
        StoredDrive drive;
        drive.name = std::move(name);
        drive.mounted = mounted;
        return drive;
    }

    void SetUp() override;
    void TearDown() override;

    // Writes the drive straight into the catalogue and re-reads the model's list.
    std::int64_t addDrive(const StoredDrive& row);
    // Writes a file row (and its names into the full-text index); returns its id.
    std::int64_t addFile(std::int64_t driveId, const std::string& path);
    // Hands the model what the core queued for it and waits for its reads.
    void deliver();

    TempDirectory dir{"pebblenook-libraryview"};
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    Diagnostics diagnostics{clock};
    TestWindows windows;
    std::unique_ptr<app::AppModel> model;
    // What the model asked to run later, with its delay; run by the test when it wants.
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> delayed;
};

} // namespace pebblenook::test
