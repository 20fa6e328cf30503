#pragma once

#include "AppSupport/TestWindows.hpp"
#include "Pebblenook/AppModel/AppModel.hpp"
#include "Support/FakeClock.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pebblenook::test {

// Writes down what would go to the desktop; a fake because a test may not start
// the desktop's file manager or viewer.
class RecordingWorkspaceFake final : public Workspace {
public:
    void open(const std::filesystem::path& file) override { add("open " + file.string()); }
    void reveal(const std::filesystem::path& file) override { add("reveal " + file.string()); }
    void connect(const std::string& url) override { add("connect " + url); }
    std::vector<std::string> requests() {
        std::lock_guard guard(lock_);
        return requests_;
    }

private:
    void add(std::string request) {
        std::lock_guard guard(lock_);
        requests_.push_back(std::move(request));
    }
    std::mutex lock_;
    std::vector<std::string> requests_;
};

// A model on a catalogue of its own in a temporary folder, with no volumes of the
// host and a desktop that only records what it is asked.
class PanelModelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A drive row; mounted drives are mounted at `mountPath`.
    std::int64_t addDrive(const std::string& name, std::optional<std::string> mountPath,
                          std::optional<std::string> remoteURL = std::nullopt);
    // A file row with its names in the full-text index.
    std::int64_t addFile(std::int64_t driveId, const std::string& path);
    // The hit the searcher would give for a file row, with its drive as read now.
    SearchResult hit(std::int64_t fileId);
    void deliver();

    TempDirectory dir{"pebblenook-searchviews"};
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    Diagnostics diagnostics{clock};
    std::shared_ptr<RecordingWorkspaceFake> desktop = std::make_shared<RecordingWorkspaceFake>();
    TestWindows windows;
    std::unique_ptr<app::AppModel> model;
};

} // namespace pebblenook::test
