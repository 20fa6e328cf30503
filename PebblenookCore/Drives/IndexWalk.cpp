#include "PebblenookCore/Drives/IndexWalk.hpp"

#include "PebblenookCore/Catalog/BulkFullTextRows.hpp"
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/DuplicatePolicy.hpp"
#include "PebblenookCore/Catalog/FileKind.hpp"
#include "PebblenookCore/Catalog/WorkCounts.hpp"
#include "PebblenookCore/Database/TriggersOff.hpp"
#include "PebblenookCore/Platform/PackageNames.hpp"
#include "PebblenookCore/Platform/UnicodeText.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <tuple>
#include <span>
#include <string>
#include <pthread.h>
#include <thread>

namespace pebblenook {

namespace {

// More queued items than this make the readers wait for the saver.
constexpr std::size_t saveQueueLimit = 4096;

} // namespace

const char* const IndexWalk::upsertSQL =
    "INSERT INTO files(drive_id, path, name, ext, size, modified, created, kind, is_dir, scan_gen, "
    "pass_thumb, pass_text, pass_ocr, pass_tags, pass_vec, pass_scene, pass_speech, pkg, pass_meta, pass_faces)\n"
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, "
    "CASE WHEN ? = 'video' THEN 0 ELSE 2 END, "
    "CASE WHEN ? IN ('video', 'audio') THEN 0 ELSE 2 END, ?, "
    "CASE WHEN ? IN ('video', 'image') AND ? = 0 THEN 0 ELSE 2 END, "
    "CASE WHEN ? IN ('video', 'image') AND ? = 0 THEN 0 ELSE 2 END)\n"
    "ON CONFLICT(drive_id, path) DO UPDATE SET\n"
    "pkg = CASE WHEN excluded.pkg = 0 THEN (CASE WHEN files.pkg = 3 THEN 3 ELSE 0 END) "
    "WHEN files.pkg = 2 AND files.modified = excluded.modified THEN 2 ELSE 1 END,\n"
    "scan_gen = excluded.scan_gen, name = excluded.name, created = excluded.created,\n"
    // A folder replaced by a file of its name (or the other way) becomes what it is now.
    "kind = CASE WHEN files.is_dir <> excluded.is_dir THEN excluded.kind ELSE files.kind END,\n"
#define PN_CHANGED \
    "((excluded.pkg = 0 AND files.size <> excluded.size) OR files.modified <> excluded.modified " \
    "OR files.is_dir <> excluded.is_dir)"
    "pass_thumb = CASE WHEN " PN_CHANGED " THEN excluded.pass_thumb ELSE files.pass_thumb END,\n"
    "pass_text = CASE WHEN " PN_CHANGED " THEN excluded.pass_text ELSE files.pass_text END,\n"
    "pass_ocr = CASE WHEN " PN_CHANGED " THEN excluded.pass_ocr ELSE files.pass_ocr END,\n"
    "pass_tags = CASE WHEN " PN_CHANGED " THEN excluded.pass_tags ELSE files.pass_tags END,\n"
    "pass_vec = CASE WHEN " PN_CHANGED " THEN 0 ELSE files.pass_vec END,\n"
    "pass_scene = CASE WHEN " PN_CHANGED " THEN excluded.pass_scene ELSE files.pass_scene END,\n"
    "pass_speech = CASE WHEN " PN_CHANGED " THEN excluded.pass_speech ELSE files.pass_speech END,\n"
    "pass_meta = CASE WHEN " PN_CHANGED " THEN excluded.pass_meta ELSE files.pass_meta END,\n"
    "pass_faces = CASE WHEN " PN_CHANGED " THEN excluded.pass_faces ELSE files.pass_faces END,\n"
    "hash = CASE WHEN " PN_CHANGED " THEN NULL ELSE files.hash END,\n"
#undef PN_CHANGED
    "size = CASE WHEN excluded.pkg = 1 THEN files.size ELSE excluded.size END,\n"
    "modified = excluded.modified, is_dir = excluded.is_dir";

namespace {

// Stamps the generation on a row the upsert would leave as it is, and that the probe
// would not count as changed: same name, times and size, and a package state that stays.
// It changes no row when that is not so, and the entry then takes the probe and upsert.
constexpr const char* stampUnchangedSQL =
    "UPDATE files SET scan_gen = ?1\n"
    "WHERE drive_id = ?2 AND path = ?3 AND name = ?4 AND modified = ?5 AND created = ?6 AND size = ?7 "
    "AND is_dir = ?9 AND (CASE WHEN ?8 = 1 THEN pkg IN (1, 2) ELSE pkg IN (0, 3) END)";

// A drive read for the first time has no rows to probe: each entry is inserted as the upsert
// would insert it, and only one that is there already takes the probe. This many go in a
// statement: one statement opens the table and its indexes once for all of them.
constexpr std::size_t rowsPerInsert = 64;

// The pass states the upsert gives a new row from its kind and folder flag.
struct LaterPasses {
    int scene, speech, meta, faces;
};
LaterPasses laterPasses(const Indexer::Entry& e) {
    const bool video = e.kind == "video";
    const bool media = (video || e.kind == "image") && !e.isDir;
    return {video ? 0 : 2, video || e.kind == "audio" ? 0 : 2, media ? 0 : 2, media ? 0 : 2};
}

// The rows of `count` entries as the upsert would insert them; its arguments are the drive id
// and the generation, then per entry: path, name, ext, size, modified, created, kind, isDir,
// pThumb, pText, pOCR, pTags, pkg, and the later passes.
std::string insertManySQL(std::size_t count) {
    std::string sql =
        "INSERT INTO files(drive_id, path, name, ext, size, modified, created, kind, is_dir, scan_gen, "
        "pass_thumb, pass_text, pass_ocr, pass_tags, pass_vec, pass_scene, pass_speech, pkg, pass_meta, pass_faces)\n"
        "SELECT ?1, column1, column2, column3, column4, column5, column6, column7, column8, ?2, "
        "column9, column10, column11, column12, 0, column14, column15, column13, column16, column17\n"
        "FROM (VALUES ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) sql += ", ";
        sql += "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    }
    // "WHERE true" tells the upsert clause from a join's ON.
    return sql + ") WHERE true ON CONFLICT(drive_id, path) DO NOTHING";
}
const std::string insertGroupSQL = insertManySQL(rowsPerInsert);
const std::string insertOneSQL = insertManySQL(1);

// The work counts of a first walk's new rows, added once per batch.
using Tally = std::map<std::tuple<bool, std::string_view, std::int64_t>, std::pair<std::int64_t, std::int64_t>>;

// Inserts a first walk's entries, `rowsPerInsert` to a statement and the rest one by one,
// counting each new row in `tally`; gives the entries whose path the drive holds already.
// A group that holds such a path is rolled back and its entries go one by one.
std::vector<const Indexer::Entry*> insertNew(Connection& db, const std::vector<Indexer::Entry>& entries,
                                             std::int64_t driveId, std::int64_t gen, Tally& tally) {
    const auto count = [&](const Indexer::Entry& e, const LaterPasses& later) {
        auto& [files, bytes] = tally[{e.isDir, e.kind,
                                      WorkCounts::todoOf(e.pThumb, e.pText, e.pOCR, e.pTags, 0, later.scene,
                                                         later.speech, later.meta, later.faces)}];
        ++files;
        bytes += e.size;
    };
    std::vector<DatabaseValue> arguments;
    arguments.reserve(2 + 17 * rowsPerInsert);
    const auto addArguments = [&](const Indexer::Entry& e, const LaterPasses& later) {
        for (DatabaseValue value : {DatabaseValue(e.path), DatabaseValue(e.name), DatabaseValue(e.ext),
                                    DatabaseValue(e.size), DatabaseValue(e.modified), DatabaseValue(e.created),
                                    DatabaseValue(e.kind), DatabaseValue(e.isDir), DatabaseValue(e.pThumb),
                                    DatabaseValue(e.pText), DatabaseValue(e.pOCR), DatabaseValue(e.pTags),
                                    DatabaseValue(e.pkg), DatabaseValue(later.scene), DatabaseValue(later.speech),
                                    DatabaseValue(later.meta), DatabaseValue(later.faces)}) {
            arguments.push_back(std::move(value));
        }
    };
    std::size_t written = 0;
    while (entries.size() - written >= rowsPerInsert) {
        arguments.clear();
        arguments.emplace_back(driveId);
        arguments.emplace_back(gen);
        std::array<LaterPasses, rowsPerInsert> later;
        for (std::size_t i = 0; i < rowsPerInsert; ++i) {
            later[i] = laterPasses(entries[written + i]);
            addArguments(entries[written + i], later[i]);
        }
        db.execute("SAVEPOINT walk_rows");
        if (db.execute(insertGroupSQL, Arguments(arguments)) != std::int64_t(rowsPerInsert)) {
            db.execute("ROLLBACK TO walk_rows");
            db.execute("RELEASE walk_rows");
            break;
        }
        db.execute("RELEASE walk_rows");
        for (std::size_t i = 0; i < rowsPerInsert; ++i) count(entries[written + i], later[i]);
        written += rowsPerInsert;
    }
    std::vector<const Indexer::Entry*> there;
    for (const auto& e : std::span(entries).subspan(written)) {
        const auto later = laterPasses(e);
        arguments.clear();
        arguments.emplace_back(driveId);
        arguments.emplace_back(gen);
        addArguments(e, later);
        if (db.execute(insertOneSQL, Arguments(arguments)) > 0) {
            count(e, later);
        } else {
            there.push_back(&e);
        }
    }
    return there;
}

void nameThread(const std::string& name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }

// Lower case after Unicode, so the stored extension meets the lower-cased text a user types.
std::string lowercased(std::string_view text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
    return ascii ? lowercasedExtension(text) : platform::UnicodeText::lowercased(text);
}

std::string extensionOf(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    return lowercased(std::string_view(name).substr(dot + 1));
}

// The background-pass values a new or changed file starts with.
void setInitialPasses(Indexer::Entry& entry, FileKind kind) {
    const std::string& ext = entry.ext;
    switch (kind) {
    case FileKind::image:
        entry.pThumb = 0;
        entry.pText = 2;
        entry.pOCR = FileKind::ocrImageExts().contains(ext) ? 0 : 2;
        entry.pTags = 0;
        break;
    case FileKind::video:
        entry.pThumb = 0;
        entry.pText = 2;
        entry.pOCR = 2;
        entry.pTags = 0;
        break;
    case FileKind::doc:
        entry.pThumb = FileKind::noPreviewExts().contains(ext) ? 2 : 0;
        entry.pText = FileKind::nativeTextExts().contains(ext) ? 0 : 2;
        entry.pOCR = ext == "pdf" ? 0 : 2;
        entry.pTags = 2;
        break;
    case FileKind::audio:
    case FileKind::other:
        entry.pThumb = entry.pText = entry.pOCR = entry.pTags = 2;
        break;
    }
}

int componentCount(std::string_view rel) { return int(std::count(rel.begin(), rel.end(), '/')) + 1; }

} // namespace

IndexWalk::IndexWalk(Setup setup, std::unique_ptr<platform::DirectoryReader> reader)
    : setup_(std::move(setup)), reader_(std::move(reader)) {
    scanned_ = setup_.alreadyRead;
    report_.driveId = setup_.driveId;
    report_.scanned = setup_.alreadyRead;
}

void IndexWalk::run() {
    const auto start = [this](std::function<void()> body) {
        return setup_.startThread ? setup_.startThread(std::move(body)) : std::thread(std::move(body));
    };
    {
        // Closes the hand-over queue and waits for the saver on every way out, unwinding included.
        struct SaverThread {
            IndexWalk& walk;
            std::thread thread;
            ~SaverThread() {
                {
                    std::lock_guard lock(walk.saveLock_);
                    walk.saveClosed_ = true;
                }
                walk.saveCond_.notify_all();
                walk.saverDone_.acquire();
                thread.join();
            }
        } saver{*this, start([this] {
                    nameThread("pn-save-names");
                    saveLoop();
                })};
        {
            std::lock_guard lock(lock_);
            outstanding_ = 1;
            waiting_ = {std::make_shared<Folder>()};
        }
        struct ReaderThreads {
            std::vector<std::thread> threads;
            ~ReaderThreads() {
                for (auto& thread : threads) thread.join();
            }
        } readers;
        const int count = std::max(1, setup_.threads);
        readers.threads.reserve(std::size_t(count));
        try {
            for (int i = 1; i <= count; ++i) {
                readers.threads.push_back(start([this, i] {
                    nameThread("pn-read-" + std::to_string(i));
                    readLoop();
                }));
            }
        } catch (...) {
            // The readers that did start carry the walk; without any, it fails.
            if (readers.threads.empty()) fail(std::current_exception());
        }
        // The drive's rows are read in parts, here and by readers, while other readers list folders.
        if (setup_.hadRows) planRowParts();
        while (loadRowPart()) {
        }
    }
    std::lock_guard lock(lock_);
    report_.scanned = scanned_;
    if (failure_) std::rethrow_exception(failure_);
}

void IndexWalk::stop() {
    {
        std::lock_guard lock(lock_);
        stopped_ = true;
    }
    cond_.notify_all();
}

bool IndexWalk::stopped() const {
    std::lock_guard lock(lock_);
    return stopped_;
}

int IndexWalk::errors() const {
    std::lock_guard lock(lock_);
    return errors_;
}

std::vector<std::string> IndexWalk::failedPaths() const {
    std::lock_guard lock(lock_);
    return failedPaths_;
}

std::vector<std::string> IndexWalk::vanishedPaths() const {
    std::lock_guard lock(lock_);
    return vanishedPaths_;
}

IndexProgress IndexWalk::report() const {
    std::lock_guard lock(lock_);
    return report_;
}

void IndexWalk::planRowParts() {
    std::optional<DriveRows::Span> span;
    try {
        span = setup_.catalog->pool().read([&](Connection& db) { return DriveRows::span(db, setup_.driveId); });
    } catch (...) {
        fail(std::current_exception());
    }
    {
        std::lock_guard lock(lock_);
        if (!span) {
            // No rows any more: nothing to compare with. Or none could be read: the walk is stopping.
            if (!failure_) rows_ = std::make_unique<DriveRows>(std::vector<DriveRows::Part>{});
            rowsLoaded_ = true;
        } else {
            // Ranges of ids of equal width; a drive of few rows is read in one, however far apart they lie.
            span_ = *span;
            const auto [first, last, count] = *span;
            const std::int64_t read = span->sparse() ? count : last - first + 1;
            const std::int64_t big = read / std::max<std::int64_t>(1, setup_.rowsPerPart);
            const std::int64_t parts = std::clamp<std::int64_t>(std::min<std::int64_t>(setup_.threads, big), 1, maximumRowParts);
            const std::int64_t width = (last - first + parts) / parts;
            for (std::int64_t from = first; from <= last; from += width) {
                rowParts_.emplace_back(from, std::min(last, from + width - 1));
            }
            parts_.resize(rowParts_.size());
            partsLeft_ = int(rowParts_.size());
        }
    }
    cond_.notify_all();
}

bool IndexWalk::loadRowPart() {
    std::size_t index = 0;
    std::pair<std::int64_t, std::int64_t> range;
    DriveRows::Span span;
    bool skipped = false;
    {
        std::lock_guard lock(lock_);
        if (nextRowPart_ >= rowParts_.size()) return false;
        index = nextRowPart_++;
        range = rowParts_[index];
        span = span_;
        // A stopping walk compares nothing more: its parts are not read.
        skipped = stopped_ || partsAbandoned_;
    }
    DriveRows::Part part;
    if (!skipped) {
        try {
            part = setup_.catalog->pool().read([&](Connection& db) {
                return DriveRows::loadPart(db, setup_.driveId, setup_.gen, span, range.first, range.second);
            });
        } catch (...) {
            fail(std::current_exception());
            skipped = true;
        }
    }
    std::vector<DriveRows::Part> parts;
    {
        std::lock_guard lock(lock_);
        parts_[index] = std::move(part);
        if (skipped) partsAbandoned_ = true;
        if (--partsLeft_ > 0) return true;
        if (!partsAbandoned_) parts = std::move(parts_);
    }
    // The last part read groups them all.
    std::unique_ptr<DriveRows> rows;
    if (!parts.empty()) {
        try {
            rows = std::make_unique<DriveRows>(std::move(parts));
        } catch (...) {
            fail(std::current_exception());
        }
    }
    {
        std::lock_guard lock(lock_);
        rows_ = std::move(rows);
        rowsLoaded_ = true;
    }
    cond_.notify_all();
    return true;
}

void IndexWalk::forEachUnseen(const std::function<void(std::int64_t, std::string_view)>& visit) const {
    std::lock_guard lock(lock_);
    if (rows_) rows_->forEachUnseen(visit);
}

void IndexWalk::readLoop() {
    for (;;) {
        std::shared_ptr<Folder> folder;
        std::optional<Listed> listed;
        bool wasStopped = false;
        {
            std::unique_lock lock(lock_);
            cond_.wait(lock, [&] {
                return !waiting_.empty() || finished_ || nextRowPart_ < rowParts_.size() ||
                       (rowsLoaded_ && !deferred_.empty());
            });
            if (finished_) return;
            if (nextRowPart_ < rowParts_.size()) {
                // The drive's rows hold up every comparison: their parts go first.
                lock.unlock();
                loadRowPart();
                continue;
            }
            // Folders listed before the rows were read go next, so their listings do not pile up.
            if (rowsLoaded_ && !deferred_.empty()) {
                listed = std::move(deferred_.back());
                deferred_.pop_back();
            } else {
                folder = std::move(waiting_.back());
                waiting_.pop_back();
            }
            wasStopped = stopped_;
        }
        // A stopped walk drains the stack without reading.
        if (!wasStopped) {
            if (listed) {
                take(*listed);
            } else if (read(folder)) {
                continue;  // it waits for the drive's rows, and still counts as outstanding
            }
        }
        bool last = false;
        {
            std::lock_guard lock(lock_);
            last = --outstanding_ == 0;
            if (last) finished_ = true;
        }
        if (last) cond_.notify_all();
    }
}

bool IndexWalk::skipsFile(const std::string& name, bool topLevel) const {
    if (topLevel && setup_.isWindowsRoot && setup_.indexer->excludedWindowsTopLevel.count(name)) return true;
    if (Indexer::junkFileNames().count(lowercased(name))) return true;
    return Indexer::junkFileExts().count(extensionOf(name)) > 0;
}

bool IndexWalk::skipsFolder(const std::string& name, const std::string& rel, bool topLevel, bool inProject) const {
    const Indexer& indexer = *setup_.indexer;
    if (inProject && Indexer::unityCacheFolders().count(name)) return true;
    if (indexer.excludedFolderNames.count(name)) return true;
    if (setup_.isSystemRoot) {
        if (topLevel && indexer.excludedSystemTopLevel.count(name)) return true;
        if (topLevel && setup_.rootPath == "/" && indexer.excludedLinuxRootTopLevel.count(name)) return true;
        // A user's own library folder on the system volume.
        if (rel.starts_with("home/") && componentCount(rel) == 3 && name == "Library") return true;
    }
    if (setup_.isWindowsRoot) {
        if (topLevel && indexer.excludedWindowsTopLevel.count(name)) return true;
        if (rel.starts_with("Users/") && componentCount(rel) == 3 && name == "AppData") return true;
    }
    return false;
}

bool IndexWalk::read(const std::shared_ptr<Folder>& folder) {
    std::error_code error;
    auto children = reader_->list(folder->rel, error);
    if (error) {
        {
            std::lock_guard lock(lock_);
            if (folder->rel.empty()) {
                // Nothing can be said about a drive whose root cannot be listed.
                if (!failure_) {
                    failure_ = std::make_exception_ptr(std::filesystem::filesystem_error(
                        "cannot list the drive's root", setup_.rootPath, error));
                }
                stopped_ = true;
            } else {
                ++errors_;
                // Gone since its parent was listed, or no folder any more; anything
                // else (no permission, a bad sector) leaves what it held as it was.
                const bool vanished =
                    error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
                (vanished ? vanishedPaths_ : failedPaths_).push_back(folder->rel);
            }
        }
        cond_.notify_all();
        finish(folder, true);
        return false;
    }

    const bool inProject = std::any_of(children.begin(), children.end(),
                                       [](const auto& child) { return child.name == "ProjectSettings"; });
    std::sort(children.begin(), children.end(), [](const auto& a, const auto& b) { return a.name < b.name; });

    // First what the listing alone decides: the children taken, and the folders to read next.
    const bool topLevel = folder->rel.empty();
    Listed listed{folder, {}, {}, false};
    std::vector<std::shared_ptr<Folder>> subfolders;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const auto& child = children[i];
        if (child.type == platform::DirectoryReader::Type::symlink) continue;
        const bool isDirectory = child.type == platform::DirectoryReader::Type::directory;
        const bool isPackage = isDirectory && platform::isPackageName(child.name);
        const bool walked = isDirectory && !isPackage;
        // A file's path is made only when it is written or reported: most of a rescan's are neither.
        const auto pathOf = [&] { return topLevel ? child.name : folder->rel + "/" + child.name; };
        std::string rel = walked ? pathOf() : std::string();

        if (walked ? skipsFolder(child.name, rel, topLevel, inProject) : skipsFile(child.name, topLevel)) continue;
        if (!child.factsRead) {
            if (!walked) rel = pathOf();
            // A child that is there but cannot be looked at (a failing disk, a share's
            // stale handle) is not gone: keep its rows, and everything beneath it.
            {
                std::lock_guard lock(lock_);
                if (walked) ++errors_;
                failedPaths_.push_back(std::move(rel));
            }
            listed.childFailed = true;
            continue;
        }
        if (walked) {
            // A system volume's walk never crosses into another file system.
            if (setup_.isSystemRoot && child.device != reader_->rootDevice()) continue;
            if (!setup_.completed.count(rel)) subfolders.push_back(std::make_shared<Folder>(Folder{rel, folder}));
        }
        listed.taken.push_back({i, std::move(rel), walked, isPackage});
    }
    listed.children = std::move(children);
    {
        std::lock_guard lock(lock_);
        folder->remaining += int(subfolders.size());
        outstanding_ += int(subfolders.size());
        waiting_.insert(waiting_.end(), subfolders.rbegin(), subfolders.rend());
    }
    cond_.notify_all();

    // A rescan compares the entries with the drive's rows; until those are read, the
    // folder waits and this reader lists the next one.
    if (setup_.hadRows) {
        std::lock_guard lock(lock_);
        if (!rowsLoaded_) {
            deferred_.push_back(std::move(listed));
            return true;
        }
    }
    take(listed);
    return false;
}

void IndexWalk::take(Listed& listed) {
    const auto& folder = listed.folder;
    DriveRows* rows = nullptr;
    {
        std::lock_guard lock(lock_);
        rows = rows_.get();
        // Stopping, or the rows could not be read and the walk is stopping.
        if (stopped_ || (setup_.hadRows && !rows)) return;
    }
    const auto stored = rows ? rows->childrenOf(folder->rel) : std::span<DriveRows::Row>{};
    auto nextStored = stored.begin();
    std::int64_t unchanged = 0;

    std::vector<Indexer::Entry> entries;
    bool stoppedHere = false;
    for (auto& taken : listed.taken) {
        const auto& child = listed.children[taken.child];
        if (rows) {
            while (nextStored != stored.end() && rows->name(*nextStored) < child.name) ++nextStored;
            if (nextStored != stored.end() && rows->name(*nextStored) == child.name) {
                DriveRows::Row& row = *nextStored++;
                row.seen = true;
                // What the catalogue would find unchanged: the same name, times and size, and a
                // package state that stays. Such a row is left as it is.
                const std::int64_t size = taken.walked ? 0 : child.size;
                const bool packageStays =
                    taken.isPackage ? (row.pkg == 1 || row.pkg == 2) : (row.pkg == 0 || row.pkg == 3);
                if (row.comparable && row.modified == child.modified && row.created == child.created &&
                    row.size == size && row.isDir == taken.walked && packageStays) {
                    ++unchanged;
                    // Counted one by one only when the walk is to stop after a number of entries.
                    if (!setup_.indexer->stopAfter) continue;
                    std::lock_guard lock(lock_);
                    ++scanned_;
                    if (scanned_ - setup_.alreadyRead >= *setup_.indexer->stopAfter) {
                        stopped_ = true;
                        stoppedHere = true;
                        break;
                    }
                    continue;
                }
            }
        }

        Indexer::Entry entry;
        entry.name = child.name;
        entry.ext = extensionOf(child.name);
        entry.modified = child.modified;
        entry.created = child.created;
        if (taken.walked) {
            entry.kind = FileKind(FileKind::other).rawValue();
            entry.isDir = true;
        } else {
            // A pipe, a device or a socket is catalogued by its name only: no pass reads it.
            const bool special = child.type == platform::DirectoryReader::Type::other;
            const FileKind kind = special ? FileKind(FileKind::other) : FileKind::of(entry.ext);
            entry.kind = kind.rawValue();
            entry.size = child.size;
            entry.pkg = taken.isPackage ? 1 : 0;
            setInitialPasses(entry, kind);
        }
        entry.path = taken.walked ? std::move(taken.rel)
                                  : folder->rel.empty() ? child.name
                                                        : folder->rel + "/" + child.name;

        {
            std::lock_guard lock(lock_);
            if (stopped_) {
                stoppedHere = true;
                break;
            }
            ++scanned_;
            currentPath_ = entry.path;
            if (setup_.indexer->stopAfter && scanned_ - setup_.alreadyRead >= *setup_.indexer->stopAfter) {
                stopped_ = true;
                stoppedHere = true;
            }
        }
        entries.push_back(std::move(entry));
        if (stoppedHere) break;
    }
    if (unchanged > 0) {
        std::lock_guard lock(lock_);
        if (!setup_.indexer->stopAfter) scanned_ += unchanged;
        if (entries.empty()) currentPath_ = folder->rel;
    }
    if (!entries.empty() || unchanged > 0) save(std::move(entries), std::nullopt, unchanged);
    if (stoppedHere) {
        cond_.notify_all();
        return;
    }
    finish(folder, listed.childFailed);
}

void IndexWalk::finish(std::shared_ptr<Folder> folder, bool incomplete) {
    std::vector<std::string> done;
    {
        std::lock_guard lock(lock_);
        if (incomplete) folder->incomplete = true;
        --folder->remaining;
        while (folder->remaining == 0) {
            // A folder is done only when its whole subtree was listed.
            // A rescan leaves its unchanged rows unwritten, so it cannot be resumed from its done folders.
            if (!folder->rel.empty() && !stopped_ && !folder->incomplete && !setup_.hadRows) {
                done.push_back(folder->rel);
            }
            if (!folder->parent) break;
            if (folder->incomplete) folder->parent->incomplete = true;
            folder = folder->parent;
            --folder->remaining;
        }
    }
    for (auto& path : done) save({}, std::move(path));
}

void IndexWalk::save(std::vector<Indexer::Entry> entries, std::optional<std::string> done, std::int64_t unchanged) {
    {
        std::unique_lock lock(saveLock_);
        saveCond_.wait(lock, [&] { return toSave_.size() < saveQueueLimit || saveClosed_; });
        toSave_.push_back({std::move(entries), std::move(done), unchanged});
    }
    saveCond_.notify_all();
}

void IndexWalk::saveLoop() {
    std::vector<Indexer::Entry> batch;
    batch.reserve(std::size_t(setup_.indexer->batchSize));
    std::vector<std::string> donePaths;
    std::int64_t unchanged = 0;  // since the last report
    bool failed = false;
    const auto tryFlush = [&] {
        try {
            flush(batch, donePaths);
        } catch (...) {
            fail(std::current_exception());
            failed = true;
        }
    };
    for (;;) {
        std::deque<SaveItem> items;
        {
            std::unique_lock lock(saveLock_);
            saveCond_.wait(lock, [&] { return !toSave_.empty() || saveClosed_; });
            if (toSave_.empty()) {
                lock.unlock();
                if (!failed) tryFlush();
                saverDone_.release();
                return;
            }
            items.swap(toSave_);
        }
        saveCond_.notify_all();
        if (failed) continue;
        for (auto& item : items) {
            std::move(item.entries.begin(), item.entries.end(), std::back_inserter(batch));
            if (item.done) donePaths.push_back(std::move(*item.done));
            unchanged += item.unchanged;
            if (batch.size() + std::size_t(unchanged) >= std::size_t(setup_.indexer->batchSize)) {
                // Nothing to write when all were unchanged: only the progress is told.
                if (batch.empty() && donePaths.empty()) {
                    reportUnchanged();
                } else {
                    tryFlush();
                }
                unchanged = 0;
                if (failed) break;
            }
        }
    }
}

void IndexWalk::flush(std::vector<Indexer::Entry>& batch, std::vector<std::string>& donePaths) {
    if (batch.empty() && donePaths.empty()) return;
    const auto entries = std::move(batch);
    const auto paths = std::move(donePaths);
    batch.clear();
    donePaths.clear();

    std::int64_t added = 0, changed = 0;
    setup_.catalog->pool().write([&](Connection& db) {
        const auto maxId = db.fetchScalar<std::int64_t>("SELECT coalesce(max(id), 0) FROM files").value_or(0);
        for (const auto& path : paths) {
            db.execute("INSERT OR IGNORE INTO scan_done(drive_id, path) VALUES (?, ?)", {setup_.driveId, path});
        }
        // Entries for the probe and upsert: a rescan's, and those of a first walk whose path is there already.
        std::vector<const Indexer::Entry*> rest;
        std::optional<std::int64_t> bulkEnd;
        if (setup_.hadRows) {
            for (const auto& e : entries) rest.push_back(&e);
        } else {
            // A first walk inserts with the triggers off, and adds what they would count and
            // the rows' full text for all of its new rows at once.
            const TriggersOff off(db);
            Tally tally;
            rest = insertNew(db, entries, setup_.driveId, setup_.gen, tally);
            added += std::int64_t(entries.size() - rest.size());
            for (const auto& [key, counts] : tally) {
                const auto& [isDir, kind, todo] = key;
                WorkCounts::addToTally(db, setup_.driveId, isDir, kind, todo, counts.first, counts.second);
            }
            if (added > 0) {
                // The duplicate counts take only files of their least size.
                const bool anyLarge = std::any_of(entries.begin(), entries.end(), [](const Indexer::Entry& e) {
                    return !e.isDir && e.size >= DuplicatePolicy::minimumSize;
                });
                if (anyLarge) WorkCounts::countInsertedSizes(db, maxId);
                BulkFullTextRows::add(db, maxId);
            }
            if (!rest.empty()) bulkEnd = db.fetchScalar<std::int64_t>("SELECT coalesce(max(id), 0) FROM files");
        }
        bool insertedAfterBulk = false;
        for (const auto* entry : rest) {
            const auto& e = *entry;
            // Most entries of a rescan have not changed: their rows only take the generation.
            if (setup_.hadRows && db.execute(stampUnchangedSQL,
                           {setup_.gen, setup_.driveId, e.path, e.name, e.modified, e.created, e.size, e.pkg,
                            e.isDir}) > 0) {
                continue;
            }
            std::optional<std::int64_t> differs;
            bool found = false;
            db.forEach("SELECT size <> ? OR modified <> ? OR is_dir <> ? FROM files WHERE drive_id = ? AND path = ?",
                       {e.size, e.modified, e.isDir, setup_.driveId, e.path}, [&](const Row& row) {
                           found = true;
                           differs = row.optionalAt<std::int64_t>(0);
                           return false;
                       });
            if (!found) {
                ++added;
                insertedAfterBulk = true;
            } else if (differs.value_or(0) != 0) {
                ++changed;
            }
            db.execute(upsertSQL, {setup_.driveId, e.path, e.name, e.ext, e.size, e.modified, e.created, e.kind,
                                   e.isDir, setup_.gen, e.pThumb, e.pText, e.pOCR, e.pTags, e.kind, e.kind, e.pkg,
                                   e.kind, e.isDir, e.kind, e.isDir});
        }
        if (setup_.hadRows ? added > 0 : insertedAfterBulk) BulkFullTextRows::add(db, bulkEnd.value_or(maxId));
    });

    IndexProgress copy;
    {
        std::lock_guard lock(lock_);
        report_.added += added;
        report_.changed += changed;
        report_.scanned = scanned_;
        report_.currentPath = currentPath_;
        copy = report_;
    }
    if (setup_.progress) setup_.progress(copy);
}

void IndexWalk::reportUnchanged() {
    IndexProgress copy;
    {
        std::lock_guard lock(lock_);
        report_.scanned = scanned_;
        report_.currentPath = currentPath_;
        copy = report_;
    }
    if (setup_.progress) setup_.progress(copy);
}

void IndexWalk::fail(std::exception_ptr error) {
    {
        std::lock_guard lock(lock_);
        if (!failure_) failure_ = error;
        stopped_ = true;
    }
    cond_.notify_all();
}

} // namespace pebblenook
