#pragma once

#include "PebblenookCore/Drives/DriveSpeed.hpp"
#include "PebblenookCore/Drives/IndexProgress.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

namespace pebblenook {

class Catalog;
namespace platform {
class DirectoryReader;
}

// Runs the fast lane: reads every name of a mounted drive into the catalogue.
// Holds settings only; every walk has its own state, and several walks (one per
// drive) may run at once. Change the settings only while no walk runs.
class Indexer {
public:
    using Progress = std::function<void(const IndexProgress&)>;

    // One accepted file, package or folder, as the walk hands it to the saver.
    struct Entry {
        std::string path;
        std::string name;
        std::string ext;
        std::int64_t size = 0;
        double modified = 0;
        double created = 0;
        std::string_view kind;
        bool isDir = false;
        int pThumb = 2;
        int pText = 2;
        int pOCR = 2;
        int pTags = 2;
        int pkg = 0;
    };

    explicit Indexer(std::shared_ptr<Catalog> catalog);

    const std::shared_ptr<Catalog>& catalog() const noexcept { return catalog_; }

    int batchSize = 2000;
    bool skipWindowsSystem = true;
    // Testing aid: one reader, and the walk stops itself after this many new entries.
    std::optional<int> stopAfter;
    // Reader threads, unless the environment names a number.
    std::optional<int> walkThreadCount;
    std::set<std::string, std::less<>> excludedFolderNames;
    std::set<std::string, std::less<>> excludedSystemTopLevel;
    // Skipped at the top of "/" itself, not of a home folder on it.
    std::set<std::string, std::less<>> excludedLinuxRootTopLevel;
    std::set<std::string, std::less<>> excludedWindowsTopLevel;
    // How folders are read; replaced by tests to inject failures.
    std::function<std::unique_ptr<platform::DirectoryReader>(const std::filesystem::path&)> openReader;

    // An open scan younger than this many seconds is resumed instead of restarted.
    static inline double resumeWindow = 604800;
    // More reader threads than this are never started, whatever the environment says.
    static constexpr int maximumWalkThreads = 64;

    // The lists a new indexer starts with.
    static const std::set<std::string, std::less<>>& defaultExcludedFolderNames();
    static const std::set<std::string, std::less<>>& defaultExcludedSystemTopLevel();
    static const std::set<std::string, std::less<>>& defaultExcludedLinuxRootTopLevel();
    static const std::set<std::string, std::less<>>& defaultExcludedWindowsTopLevel();
    static const std::set<std::string, std::less<>>& junkFileNames();
    static const std::set<std::string, std::less<>>& junkFileExts();
    static const std::set<std::string, std::less<>>& unityCacheFolders();

    // Reader threads for a drive of a speed class.
    static int walkThreads(DriveSpeed::Kind kind);
    // PEBBLENOOK_WALK_THREADS when its whole value is a decimal integer above 0.
    static std::optional<int> walkThreadsFromEnvironment();

    // Reads the drive's names under `root` and returns the last report. Folders that
    // cannot be read are counted and the walk completes without them, keeping what
    // the catalogue held beneath them. Stopping through `stop`, or a drive that went
    // away during the walk, returns an unfinished report and leaves the scan open;
    // so does a root that was not on `rootDevice` (the device of the drive's volume)
    // when the walk began or when it ended, and, read not at all, a root that does not lead to
    // `fsRoot` (the folder of its file system that the drive is read through) or, for a drive
    // that is no folder drive, a root that is a folder of a volume bound to a mount point of its own.
    // Throws the database's error, or std::filesystem::filesystem_error when the
    // root is missing or cannot be listed.
    IndexProgress fastLane(std::int64_t driveId, const std::filesystem::path& root, Progress progress = {},
                           std::stop_token stop = {}, std::optional<std::uint64_t> rootDevice = std::nullopt,
                           const std::optional<std::string>& fsRoot = std::nullopt);

private:
    int readerThreads(std::int64_t driveId) const;

    std::shared_ptr<Catalog> catalog_;
};

} // namespace pebblenook
