#include "PebblenookCore/Drives/Indexer.hpp"

#include "PebblenookCore/Catalog/BackgroundCheckpoints.hpp"
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/FirstWalkHold.hpp"
#include "PebblenookCore/Drives/IndexWalk.hpp"
#include "PebblenookCore/Platform/EnvironmentInteger.hpp"
#include "PebblenookCore/Platform/MountTable.hpp"

#include <cerrno>
#include <cstdlib>
#include <pthread.h>
#include <thread>
#include <utility>

namespace pebblenook {

namespace {

using NameSet = std::set<std::string, std::less<>>;

// Ends the scan bracket of a walk on every way out of fastLane.
class ScanBracket {
public:
    ScanBracket(Catalog& catalog, std::int64_t driveId) : catalog_(catalog), driveId_(driveId) {
        catalog_.beginScan(driveId_);
    }
    ~ScanBracket() { catalog_.endScan(driveId_); }
    ScanBracket(const ScanBracket&) = delete;
    ScanBracket& operator=(const ScanBracket&) = delete;

private:
    Catalog& catalog_;
    std::int64_t driveId_;
};

// A first walk holds back the merging of the full-text index's segments and, into an empty
// catalogue, writes its rows without the costliest indexes of files; on every way out of
// fastLane the indexes are built and the segments merged. A failure there is noted and
// the walk stands: its rows are right without them, and what is left is built later.
class FirstWalkWrites {
public:
    FirstWalkWrites(Catalog& catalog, bool firstWalk) : hold_(firstWalk ? &catalog.firstWalkHold() : nullptr) {
        if (hold_) hold_->begin();
    }
    ~FirstWalkWrites() { finish(); }
    FirstWalkWrites(const FirstWalkWrites&) = delete;
    FirstWalkWrites& operator=(const FirstWalkWrites&) = delete;

    void finish() noexcept {
        if (auto* hold = std::exchange(hold_, nullptr)) hold->end();
    }

private:
    FirstWalkHold* hold_;
};

struct OpenScan {
    std::int64_t gen = 1;
    NameSet completed;
    std::int64_t alreadyRead = 0;
    bool hadRows = true;
};

OpenScan openScan(Catalog& catalog, std::int64_t driveId, double now) {
    return catalog.pool().write([&](Connection& db) {
        OpenScan scan;
        scan.hadRows =
            db.fetchScalar<bool>("SELECT EXISTS (SELECT 1 FROM files WHERE drive_id = ?)", {driveId}).value_or(true);
        bool resume = false;
        db.forEach("SELECT scan_gen, scan_open, scan_started FROM drives WHERE id = ?", {driveId}, [&](const Row& row) {
            const auto started = row.optional<double>("scan_started");
            resume = row.get<bool>("scan_open") && started && now - *started < Indexer::resumeWindow;
            if (resume) scan.gen = row.get<std::int64_t>("scan_gen");
        });
        if (resume) {
            db.forEach("SELECT path FROM scan_done WHERE drive_id = ?", {driveId},
                       [&](const Row& row) { scan.completed.insert(row.get<std::string>("path")); });
            scan.alreadyRead =
                db.fetchScalar<std::int64_t>("SELECT count(*) FROM files WHERE drive_id = ? AND scan_gen = ?",
                                             {driveId, scan.gen})
                    .value_or(0);
            return scan;
        }
        db.execute("DELETE FROM scan_done WHERE drive_id = ?", {driveId});
        db.execute("UPDATE drives SET scan_gen = scan_gen + 1, scan_open = 1, scan_started = ? WHERE id = ?",
                   {now, driveId});
        scan.gen = db.fetchScalar<std::int64_t>("SELECT scan_gen FROM drives WHERE id = ?", {driveId}).value_or(1);
        return scan;
    });
}

// The computer's own system volume (or a home folder on it), whose system folders are left out.
bool isSystemRoot(const std::filesystem::path& root) {
    const std::string path = root.string();
    if (path != "/" && !path.starts_with("/home/")) return false;
    const auto mount = platform::MountTable::read().entryContaining(root);
    return mount && mount->mountPoint == "/";
}

bool isOrIsBeneathOneOf(std::string_view path, const NameSet& folders) {
    for (;;) {
        if (folders.find(path) != folders.end()) return true;
        const auto slash = path.rfind('/');
        if (slash == std::string_view::npos) return false;
        path = path.substr(0, slash);
    }
}

std::filesystem::path standardised(const std::filesystem::path& root) {
    auto path = std::filesystem::absolute(root).lexically_normal();
    if (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
    return path;
}

// The root is the mount point of a folder bound from inside a file system: on the volume's
// device, yet not the volume.
bool isBoundFolder(const platform::DirectoryReader& reader, const std::filesystem::path& rootPath) {
    const auto mount = reader.rootMount();
    if (!mount) return false;
    const auto table = platform::MountTable::read();
    for (const auto& entry : table.entries()) {
        if (std::uint64_t(entry.mountId) != *mount) continue;
        return !entry.mountsWholeFileSystem() && standardised(entry.mountPoint) == rootPath;
    }
    return false;
}

// The folder of its file system that the root the reader opened leads to; none when unknown.
std::optional<std::string> folderOfRoot(const platform::DirectoryReader& reader, const std::filesystem::path& rootPath) {
    std::error_code error;
    const auto path = std::filesystem::canonical(rootPath, error);
    if (error) return std::nullopt;
    const auto table = platform::MountTable::read();
    if (const auto mount = reader.rootMount()) {
        for (const auto& entry : table.entries()) {
            if (std::uint64_t(entry.mountId) == *mount) return entry.folderOf(path);
        }
    }
    const auto entry = table.entryContaining(path);
    return entry ? entry->folderOf(path) : std::nullopt;
}

bool isFolderDrive(Catalog& catalog, std::int64_t driveId) {
    try {
        const auto drive = catalog.drive(driveId);
        return drive && drive->isFolder();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

Indexer::Indexer(std::shared_ptr<Catalog> catalog)
    : excludedFolderNames(defaultExcludedFolderNames()),
      excludedSystemTopLevel(defaultExcludedSystemTopLevel()),
      excludedLinuxRootTopLevel(defaultExcludedLinuxRootTopLevel()),
      excludedWindowsTopLevel(defaultExcludedWindowsTopLevel()),
      openReader([](const std::filesystem::path& root) { return std::make_unique<platform::DirectoryReader>(root); }),
      catalog_(std::move(catalog)) {}

const NameSet& Indexer::defaultExcludedFolderNames() {
    static const NameSet names{"node_modules", ".git", ".svn", ".hg", "DerivedData", "Caches", "CachedData",
                          "__pycache__", ".venv", "venv", ".Trash", ".Trashes", ".Spotlight-V100", ".fseventsd",
                          ".DocumentRevisions-V100", ".TemporaryItems", "System Volume Information", "$RECYCLE.BIN",
                          "lost+found", ".build", "Pods", "@eaDir", "#recycle", "#snapshot", "@tmp", ".@__thumb",
                          ".@__qini", "@Recycle", "@Recently-Snapshot", ".@upload_cache", ".snapshot", ".zfs",
                          ".AppleDouble", ".AppleDB", ".streams"};
    return names;
}

const NameSet& Indexer::defaultExcludedSystemTopLevel() {
    static const NameSet names{"Library", "System", "private", "usr", "bin", "sbin", "etc", "var", "tmp", "cores", "opt",
                             "dev", "Volumes", "Applications"};
    return names;
}

const NameSet& Indexer::defaultExcludedLinuxRootTopLevel() {
    // What a Linux system volume holds besides the users' files: kernel and runtime
    // file systems, boot files, libraries and other mounted drives.
    static const NameSet names{"proc", "sys", "run", "boot", "lib", "lib32", "lib64", "libx32", "snap", "media", "mnt",
                               "srv"};
    return names;
}

const NameSet& Indexer::defaultExcludedWindowsTopLevel() {
    static const NameSet names{"Windows", "Program Files", "Program Files (x86)", "ProgramData", "PerfLogs", "Recovery",
                              "$WinREAgent", "Intel", "AMD", "Dell", "Drivers", "inetpub", "OneDriveTemp",
                              "XboxGames", "$SysReset", "$WINDOWS.~BT", "Config.Msi", "hiberfil.sys", "pagefile.sys",
                              "swapfile.sys", "DumpStack.log.tmp"};
    return names;
}

const NameSet& Indexer::junkFileNames() {
    static const NameSet names{"thumbs.db", "desktop.ini", "ehthumbs.db", "ehthumbs_vista.db", "iconcache.db"};
    return names;
}

const NameSet& Indexer::junkFileExts() {
    static const NameSet exts{"pyc", "pyo", "meta"};
    return exts;
}

const NameSet& Indexer::unityCacheFolders() {
    static const NameSet names{"Library", "Temp", "Logs", "obj"};
    return names;
}

std::optional<int> Indexer::walkThreadsFromEnvironment() {
    const auto number = platform::positiveIntegerFromEnvironment("PEBBLENOOK_WALK_THREADS");
    if (!number) return std::nullopt;
    if (*number > maximumWalkThreads) {
        Diagnostics::shared().note("reading file names: PEBBLENOOK_WALK_THREADS " + std::to_string(*number) +
                                   " is too many, using " + std::to_string(maximumWalkThreads));
        return maximumWalkThreads;
    }
    return int(*number);
}

int Indexer::walkThreads(DriveSpeed::Kind kind) {
    switch (kind) {
    case DriveSpeed::Kind::solidState: return 8;
    case DriveSpeed::Kind::spinning: return 2;
    case DriveSpeed::Kind::network: return 8;
    case DriveSpeed::Kind::unknown: break;
    }
    return 4;
}

int Indexer::readerThreads(std::int64_t driveId) const {
    if (stopAfter) return 1;
    if (auto fromEnvironment = walkThreadsFromEnvironment()) return *fromEnvironment;
    if (walkThreadCount) return std::clamp(*walkThreadCount, 1, maximumWalkThreads);
    try {
        if (const auto drive = catalog_->drive(driveId)) return walkThreads(DriveSpeed::kind(*drive, *catalog_));
    } catch (const std::exception&) {
        // An unreadable drive row reads with the middle width.
    }
    return walkThreads(DriveSpeed::Kind::unknown);
}

IndexProgress Indexer::fastLane(std::int64_t driveId, const std::filesystem::path& root, Progress progress,
                                std::stop_token stop, std::optional<std::uint64_t> rootDevice,
                                const std::optional<std::string>& fsRoot) {
    Catalog& catalog = *catalog_;
    const OpenScan scan = openScan(catalog, driveId, secondsSince1970(currentDate()));

    const auto rootPath = standardised(root);
    ScanBracket bracket(catalog, driveId);
    std::error_code ignored;
    if (!std::filesystem::exists(rootPath, ignored)) {
        throw std::filesystem::filesystem_error("the drive's root does not exist", rootPath,
                                                std::make_error_code(std::errc::no_such_file_or_directory));
    }

    IndexWalk::Setup setup;
    setup.indexer = this;
    setup.catalog = catalog_;
    setup.driveId = driveId;
    setup.gen = scan.gen;
    setup.completed = scan.completed;
    setup.alreadyRead = scan.alreadyRead;
    setup.hadRows = scan.hadRows;
    setup.rootPath = rootPath;
    setup.isSystemRoot = isSystemRoot(rootPath);
    setup.isWindowsRoot = skipWindowsSystem && std::filesystem::exists(rootPath / "Windows" / "System32", ignored);
    setup.threads = readerThreads(driveId);
    setup.progress = progress;
    auto reader = openReader(rootPath);
    const platform::DirectoryReader& rootReader = *reader;
    // A volume is read through a mount of its whole file system, never through a folder of it
    // bound to a mount point of its own: the folder's rows would stand at the top of the drive,
    // and every row outside the folder would go.
    const bool boundFolder = !isFolderDrive(catalog, driveId) && isBoundFolder(rootReader, rootPath);
    // Nor through another folder of the file system than it was read through: a bind mount at the
    // root ended, leaving the folder beneath it, or another folder was bound there.
    const bool elsewhere = fsRoot && folderOfRoot(rootReader, rootPath) != fsRoot;
    IndexWalk walk(std::move(setup), std::move(reader));
    // The walk's writer commits batch after batch and seldom waits on a checkpoint.
    BackgroundCheckpoints checkpoints(catalog.pool());
    FirstWalkWrites firstWalk(catalog, !scan.hadRows);

    if (!boundFolder && !elsewhere) {
        std::stop_callback onStop(stop, [&walk] { walk.stop(); });
        std::exception_ptr failure;
        std::thread controller([&] {
            pthread_setname_np(pthread_self(), "pn-read-names");
            try {
                walk.run();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        controller.join();
        if (failure) std::rethrow_exception(failure);
    }

    firstWalk.finish();
    IndexProgress report = walk.report();
    const auto failedPaths = walk.failedPaths();
    const auto vanishedPaths = walk.vanishedPaths();
    const bool clean = failedPaths.empty() && vanishedPaths.empty();
    // A walk that did not read the drive's volume to its end did not cover the drive, and
    // the next one resumes its scan: its root was the folder a mount left behind, or
    // another file system, or another folder of it, or folders failed because
    // the drive went away.
    const bool driveGone = boundFolder || elsewhere || (rootDevice && rootReader.rootDevice() != *rootDevice) ||
                           rootReader.probeRoot(rootPath);
    if (walk.stopped() || stop.stop_requested() || driveGone) {
        report.finished = false;
        if (progress) progress(report);
        return report;
    }

    const double now = secondsSince1970(currentDate());
    // Rows beneath a folder that could not be read were not seen again, yet they are
    // not gone: a folder that merely became unreadable keeps its files. A folder that
    // vanished is gone with everything beneath it.
    const NameSet kept(failedPaths.begin(), failedPaths.end());
    std::vector<std::int64_t> removed;
    catalog.pool().write([&](Connection& db) {
        const auto addVanished = [&](std::set<std::int64_t>& gone) {
            for (const auto& path : vanishedPaths) {
                db.forEach("SELECT id FROM files WHERE drive_id = ? AND (path = ? OR (path >= ? AND path < ?))",
                           {driveId, path, path + "/", path + "0"},
                           [&](const Row& row) { gone.insert(row.at<std::int64_t>(0)); });
            }
        };
        const auto removeNow = [&](const std::set<std::int64_t>& gone) {
            for (const auto id : gone) {
                if (db.execute("DELETE FROM files WHERE id = ?", {id}) > 0) removed.push_back(id);
            }
        };
        if (walk.compared()) {
            // A rescan knows which rows it did not list again without asking the catalogue. It
            // read them when it began: a row goes only while its id still names the drive's row
            // of that path, since the id of a row deleted meanwhile is given to the next one.
            walk.forEachUnseen([&](std::int64_t id, std::string_view path) {
                if (!clean && isOrIsBeneathOneOf(path, kept)) return;
                if (db.execute("DELETE FROM files WHERE id = ? AND drive_id = ? AND path = ?", {id, driveId, path}) > 0) {
                    removed.push_back(id);
                }
            });
            std::set<std::int64_t> gone;
            addVanished(gone);
            removeNow(gone);
        } else if (clean) {
            db.forEach("SELECT id FROM files WHERE drive_id = ? AND scan_gen < ?", {driveId, scan.gen},
                       [&](const Row& row) { removed.push_back(row.at<std::int64_t>(0)); });
            db.execute("DELETE FROM files WHERE drive_id = ? AND scan_gen < ?", {driveId, scan.gen});
        } else {
            std::set<std::int64_t> gone;
            db.forEach("SELECT id, path FROM files WHERE drive_id = ? AND scan_gen < ?", {driveId, scan.gen},
                       [&](const Row& row) {
                           if (!isOrIsBeneathOneOf(row.at<std::string>(1), kept)) gone.insert(row.at<std::int64_t>(0));
                       });
            addVanished(gone);
            removeNow(gone);
        }
        db.execute("UPDATE drives SET last_indexed = ?, scan_open = 0, file_count = (SELECT count(*) FROM files "
                   "WHERE drive_id = ? AND is_dir = 0)\nWHERE id = ?",
                   {now, driveId, driveId});
        db.execute("DELETE FROM scan_done WHERE drive_id = ?", {driveId});
    });
    catalog.filesRemoved(driveId, removed);
    report.removed = std::int64_t(removed.size());
    report.finished = true;

    const int errors = walk.errors();
    catalog.pool().write([&](Connection& db) {
        const auto used = db.fetchScalar<std::int64_t>("SELECT used_bytes FROM drives WHERE id = ?", {driveId});
        const auto total = db.fetchScalar<std::int64_t>("SELECT total_bytes FROM drives WHERE id = ?", {driveId});
        const auto files = db.fetchScalar<std::int64_t>("SELECT file_count FROM drives WHERE id = ?", {driveId});
        db.execute("INSERT INTO drive_events(drive_id, at, kind, used_bytes, total_bytes, files, added, changed, "
                   "removed, errors)\nVALUES (?, ?, 'scan', ?, ?, ?, ?, ?, ?, ?)",
                   {driveId, now, used.value_or(0), total.value_or(0), files, report.added, report.changed,
                    report.removed, errors});
        // A folder row's hash is never a content hash: '' marks, as for a file, that it
        // could not be read, so the catalogue can name the folders this count stands for.
        db.execute("UPDATE files SET hash = NULL WHERE drive_id = ? AND is_dir = 1 AND hash = ''", {driveId});
        for (const auto& path : failedPaths) {
            db.execute("UPDATE files SET hash = '' WHERE drive_id = ? AND path = ? AND is_dir = 1 AND hash IS NULL",
                       {driveId, path});
        }
    });
    if (progress) progress(report);
    return report;
}

} // namespace pebblenook
