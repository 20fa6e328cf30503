#pragma once

#include "PebblenookCore/Drives/DriveRows.hpp"
#include "PebblenookCore/Drives/Indexer.hpp"
#include "PebblenookCore/Platform/DirectoryReader.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace pebblenook {

// One walk of a drive: reader threads list folders from a shared stack and hand
// each folder's entries to one saver thread, which writes them in batches.
// Private to the indexer.
class IndexWalk {
public:
    struct Setup {
        const Indexer* indexer = nullptr;
        std::shared_ptr<Catalog> catalog;
        std::int64_t driveId = 0;
        std::int64_t gen = 0;
        std::set<std::string, std::less<>> completed;
        std::int64_t alreadyRead = 0;
        std::filesystem::path rootPath;
        bool isSystemRoot = false;
        bool isWindowsRoot = false;
        int threads = 1;
        // False when the drive had no rows at all: a first walk has nothing to leave as it is.
        // A walk of a drive with rows compares each listing with the rows it had, in memory.
        bool hadRows = true;
        // The fewest ids of the drive's rows read as one part: a small drive's are read in one.
        std::int64_t rowsPerPart = 10000;
        Indexer::Progress progress;
        // Starts the walk's threads; a plain std::thread when empty. Tests make it fail.
        std::function<std::thread(std::function<void()>)> startThread;
    };

    // Inserts an entry's row or brings an existing one up to date; its arguments are the
    // drive id, path, name, ext, size, modified, created, kind, isDir, the generation,
    // pThumb, pText, pOCR, pTags, kind, kind, pkg, kind, isDir, kind, isDir.
    static const char* const upsertSQL;

    IndexWalk(Setup setup, std::unique_ptr<platform::DirectoryReader> reader);

    // Runs the walk on the calling thread until readers and saver have ended;
    // rethrows the first failed write, or the failure to list the root.
    void run();
    // Asks the walk to wind down; any thread.
    void stop();

    bool stopped() const;
    // Folders that could not be read: their listing failed, or they could not be looked at.
    int errors() const;
    // Folders whose listing failed and children whose facts could not be read, other
    // than the vanished: neither they nor the rows beneath them were seen again, nor are they gone.
    std::vector<std::string> failedPaths() const;
    // Folders that vanished between their parent's listing and their own: gone, with all beneath them.
    std::vector<std::string> vanishedPaths() const;
    IndexProgress report() const;
    // Whether the walk compared listings with the drive's rows; only then is `forEachUnseen` meaningful.
    bool compared() const noexcept { return setup_.hadRows; }
    // The rows the drive had when the walk began that it neither listed again nor had
    // listed earlier in the same scan. Call once `run` has returned.
    void forEachUnseen(const std::function<void(std::int64_t id, std::string_view path)>& visit) const;

private:
    struct Folder {
        std::string rel;
        std::shared_ptr<Folder> parent;
        int remaining = 1;
        bool incomplete = false;  // it or a folder beneath it could not be listed
    };
    struct SaveItem {
        std::vector<Indexer::Entry> entries;
        std::optional<std::string> done;
        // Entries listed that match their rows: nothing to write, but progress to report.
        std::int64_t unchanged = 0;
    };

    // A child of a listed folder that the walk takes, in name order.
    struct Taken {
        std::size_t child = 0;
        std::string rel;  // a folder's; a file's path is made when it is needed
        bool walked = false;
        bool isPackage = false;
    };
    // A listed folder whose children are yet to be compared and handed to the saver.
    struct Listed {
        std::shared_ptr<Folder> folder;
        std::vector<platform::DirectoryReader::Entry> children;
        std::vector<Taken> taken;
        bool childFailed = false;
    };

    void readLoop();
    // Splits the drive's rows into parts of ids to be read apart.
    void planRowParts();
    // Reads the next part of the drive's rows, the last one grouping them all; false when none was left.
    bool loadRowPart();
    // Lists the folder and queues its subfolders; true when its entries wait for the drive's rows.
    bool read(const std::shared_ptr<Folder>& folder);
    // Compares the listed entries with the folder's rows and hands what changed to the saver.
    void take(Listed& listed);
    // `incomplete`: the folder's listing failed, or some of its children could not be read.
    void finish(std::shared_ptr<Folder> folder, bool incomplete);
    void save(std::vector<Indexer::Entry> entries, std::optional<std::string> done, std::int64_t unchanged = 0);
    void saveLoop();
    void flush(std::vector<Indexer::Entry>& batch, std::vector<std::string>& donePaths);
    void reportUnchanged();
    void fail(std::exception_ptr error);
    bool skipsFile(const std::string& name, bool topLevel) const;
    bool skipsFolder(const std::string& name, const std::string& rel, bool topLevel, bool inProject) const;

    const Setup setup_;
    const std::unique_ptr<platform::DirectoryReader> reader_;

    mutable std::mutex lock_;
    std::condition_variable cond_;
    std::vector<std::shared_ptr<Folder>> waiting_;
    int outstanding_ = 0;
    bool finished_ = false;
    bool stopped_ = false;
    std::int64_t scanned_ = 0;
    std::string currentPath_;
    int errors_ = 0;
    std::vector<std::string> failedPaths_;
    std::vector<std::string> vanishedPaths_;
    std::exception_ptr failure_;
    // The drive's rows: parts of ids still to read and those read, then all of them grouped.
    static constexpr std::int64_t maximumRowParts = 4;
    DriveRows::Span span_;
    std::vector<std::pair<std::int64_t, std::int64_t>> rowParts_;
    std::size_t nextRowPart_ = 0;
    std::vector<DriveRows::Part> parts_;
    int partsLeft_ = 0;
    bool partsAbandoned_ = false;
    std::unique_ptr<DriveRows> rows_;
    bool rowsLoaded_ = false;
    std::vector<Listed> deferred_;

    std::mutex saveLock_;
    std::condition_variable saveCond_;
    std::deque<SaveItem> toSave_;
    bool saveClosed_ = false;
    std::binary_semaphore saverDone_{0};

    // Touched by the saver thread only, and read after it has ended.
    IndexProgress report_;
};

} // namespace pebblenook
