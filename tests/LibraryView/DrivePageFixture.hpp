#pragma once

#include "LibraryModelFixture.hpp"
#include "Pebblenook/LibraryView/DrivePageModel.hpp"
#include "Support/ScopedEnvironment.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace pebblenook::test {

// Holds the children reads of chosen folders until the test lets them go, so a test
// can make a folder load late. The read itself is the real one.
class FolderGate {
public:
    void hold(const std::string& folder);
    void release(const std::string& folder);
    void releaseAll();
    // Called by the read on a background thread.
    void pass(const std::string& folder);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> held_;
};

// A library model with one drive and a place for its rows; the layout choice is kept
// in a settings file of the test's own.
class DrivePageTest : public LibraryModelTest {
protected:
    void SetUp() override;
    void TearDown() override;

    struct Entry {
        std::string path;
        bool isDir = false;
        std::int64_t size = 100;
        int passThumb = 0;
        std::optional<double> duration = std::nullopt;
        int pkg = 0;
        double modified = 0;
    };
    std::int64_t addEntry(std::int64_t driveId, const Entry& entry);
    // Many entries in one transaction; their ids in the same order.
    std::vector<std::int64_t> addEntries(std::int64_t driveId, const std::vector<Entry>& entries);
    std::int64_t addFolder(std::int64_t driveId, const std::string& path) { return addEntry(driveId, {path, true}); }
    std::int64_t addFile(std::int64_t driveId, const std::string& path) { return addEntry(driveId, {path}); }
    const Drive& driveRecord(std::int64_t id) const;
    // The catalogue's reads, with children held back by the gate and the batches after
    // a folder's first also by laterBatches.
    app::DrivePageModel::Reads gatedReads();
    // A page state on the drive, its first load applied.
    std::unique_ptr<app::DrivePageModel> openPage(std::int64_t driveId);
    static std::vector<std::string> paths(const app::DrivePageModel& page);

    FolderGate gate;
    FolderGate laterBatches;
    ScopedEnvironment layout{"PEBBLENOOK_DRIVE_LAYOUT", nullptr};
};

} // namespace pebblenook::test
