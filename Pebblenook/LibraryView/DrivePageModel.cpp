/*
 * Holds a drive page's state: the drive, the current folder with back and forward stacks, the
 * folder's rows, the selection, the drive's counts and the rows' media lines. Each load takes a
 * new generation number and runs its catalogue reads off the main thread as a chain: a small first
 * batch of rows, then the rest, then the counts, then the media lines, each result dropped once a
 * newer load has begun. A timer polls the counts while work remains and reloads the rows once more
 * previews exist; a walk starting or ending reloads too. The read functions come in through Reads.
 */
#include "Pebblenook/LibraryView/DrivePageModel.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "PebblenookCore/Catalog/UnreadFolders.hpp"

#include <algorithm>
#include <exception>

namespace pebblenook::app {

namespace {

// The rows of a folder read so far, and whether they are all of them.
struct Batch {
    DrivePageModel::Items rows;
    bool last = true;
    // Read with the first rows only.
    std::optional<std::vector<std::string>> unreadFolders;
};

} // namespace

// Each read is a direct catalogue call; other Reads can be given to the constructor in their
// place.
DrivePageModel::Reads DrivePageModel::Reads::fromCatalog() {
    return {
        [](Catalog& catalog, std::int64_t driveId, const std::string& folder, const FileRecord* after,
           std::size_t limit) { return catalog.children(driveId, folder, after, limit); },
        [](Catalog& catalog, std::int64_t driveId) { return catalog.stats(driveId); },
        [](Catalog& catalog, const std::vector<FileRecord>& rows) { return catalog.mediaLines(rows); },
    };
}

DrivePageModel::DrivePageModel(AppModel& model, const Drive& drive, Reads reads, QObject* parent)
    : QObject(parent), model_(model), reads_(std::move(reads)), drive_(drive),
      items_(std::make_shared<const std::vector<FileRecord>>()) {
    // The walk state at creation is the baseline, so only a later start or end brings a reload.
    lastFinished_ = walkFinished();
    connect(&model_, &AppModel::progressChanged, this, &DrivePageModel::progressMaybeChanged);
    poll_.setInterval(pollPeriod);
    connect(&poll_, &QTimer::timeout, this, [this] { pollOnce(); });
    // The timer runs for the page's life; pollOnce decides each turn whether to read.
    poll_.start();
}

void DrivePageModel::setDrive(const Drive& drive) {
    // An identical record changes nothing; a record with the same id only tells the views, while
    // another id drops the counts, resets the walk baseline and reloads the folder blank.
    if (drive == drive_) return;
    const bool otherDrive = drive.id != drive_.id;
    drive_ = drive;
    Q_EMIT driveChanged();
    if (!otherDrive) return;
    stats_.reset();
    Q_EMIT statsChanged();
    lastFinished_ = walkFinished();
    poll_.start();
    reload(true);
}

void DrivePageModel::setFolder(const std::string& folder) {
    // The current folder again is not a move, but it still clears the flag a step in history set.
    if (folder == folder_) {
        movingInHistory_ = false;
        return;
    }
    const std::string from = std::exchange(folder_, folder);
    folderMoved(from);
}

void DrivePageModel::folderMoved(const std::string& from) {
    // A step in history has already moved the stacks; any other move pushes the old folder and
    // clears the forward stack.
    if (movingInHistory_) {
        movingInHistory_ = false;
    } else {
        backStack_.push_back(from);
        forwardStack_.clear();
    }
    // Going up selects the child that leads back: from "A/B/C" to "A" the prefix is "A/" and
    // reselectPath_ becomes "A/B"; at the root the prefix is empty, so every old folder qualifies.
    const std::string prefix = folder_.empty() ? std::string() : folder_ + "/";
    if (from != folder_ && from.starts_with(prefix)) {
        reselectPath_ = child(folder_, from);
    } else {
        reselectPath_.reset();
    }
    Q_EMIT folderChanged();
    Q_EMIT historyChanged();
    reload(true);
}

void DrivePageModel::setSelectedFile(std::optional<std::int64_t> id) {
    if (id == selectedFile_) return;
    selectedFile_ = id;
    Q_EMIT selectedFileChanged();
}

const FileRecord* DrivePageModel::entry(std::int64_t id) const {
    const auto found = std::find_if(items_->begin(), items_->end(), [id](const FileRecord& row) { return row.id == id; });
    return found == items_->end() ? nullptr : &*found;
}

void DrivePageModel::appear() {
    // A folder another part of the program asked this page to show is taken once and cleared; if
    // it is the current folder, the folder is just reloaded.
    if (auto pending = std::exchange(model_.pendingFolder, std::nullopt); pending && *pending != folder_) {
        // The folder change reloads; a second load would only overtake it.
        setFolder(*pending);
        return;
    }
    reload(true);
}

void DrivePageModel::reload(bool clearing) {
    // A new generation makes every callback of older loads return without touching state.
    const int generation = ++loadGeneration_;
    // Counts read later than this are compared with it: the rows are at least this fresh.
    previewsOverBeforeRows_ = stats_ ? std::optional(previewsOver(*stats_)) : std::nullopt;
    // Clearing empties the rows, marks the page loading and drops the selection at once; otherwise
    // the old rows stay until the new read completes.
    if (clearing) {
        items_ = std::make_shared<const std::vector<FileRecord>>();
        loading_ = true;
        setSelectedFile(std::nullopt);
        Q_EMIT itemsChanged();
    }
    loadingMore_ = true;
    // A refresh keeps the rows on screen until the whole folder is read again.
    readBatch(generation, clearing || items_->empty(), std::make_shared<const std::vector<FileRecord>>());
}

void DrivePageModel::readBatch(int generation, bool showing, Items read) {
    auto children = reads_.children;
    // A load's first read fetches firstBatch rows so something shows quickly; later ones ask for
    // allRows after the last row held.
    const std::size_t limit = read->empty() ? firstBatch : allRows;
    model_.offMain(
        [children, driveId = drive_.id, folder = folder_, read, limit](Catalog& catalog) -> Batch {
            std::optional<std::vector<std::string>> unread;
            // The unread-folder list is read only with a load's first batch; a failure counts as
            // no unread folders.
            if (read->empty()) {
                try {
                    unread = UnreadFolders::of(catalog, driveId);
                } catch (const std::exception&) {
                    unread = std::vector<std::string>();
                }
            }
            try {
                auto rows = children(catalog, driveId, folder, read->empty() ? nullptr : &read->back(), limit);
                // Fewer rows than asked for means the folder ends here: asking for 50 and getting
                // 37 ends it, getting 50 asks again.
                const bool last = rows.size() < limit;
                // The rows shown are shared with the views, so copies of them go in front of the
                // rest, which is the larger part and usually has room for them.
                rows.insert(rows.begin(), read->begin(), read->end());
                return {std::make_shared<const std::vector<FileRecord>>(std::move(rows)), last, std::move(unread)};
            } catch (const std::exception&) {
                // A failed read ends the load with the rows read so far.
                return {read, true, std::move(unread)};
            }
        },
        this,
        [this, generation, showing, first = read->empty()](Batch batch) {
            if (generation != loadGeneration_) return;
            if (batch.unreadFolders) setUnreadFolders(std::move(*batch.unreadFolders));
            // While showing, the first batch replaces the rows and later ones grow them; when not
            // showing, batches are held and reading goes on to the last, which replaces the rows
            // in one step.
            const Arrival arrival = showing ? (first ? Arrival::replaced : Arrival::grown)
                                            : (batch.last ? Arrival::refreshed : Arrival::held);
            batchArrived(generation, arrival, std::move(batch.rows), batch.last);
        });
}

void DrivePageModel::batchArrived(int generation, Arrival arrival, Items rows, bool last) {
    switch (arrival) {
    case Arrival::held:
        // A held batch is not shown; reading continues, still not showing, with the rows so far.
        readBatch(generation, false, std::move(rows));
        return;
    case Arrival::grown: {
        // Rows before `before` were already searched for the reselection, so only the new ones are
        // searched.
        const std::size_t before = items_->size();
        items_ = std::move(rows);
        loadingMore_ = !last;
        Q_EMIT itemsGrew();
        reselectAmong(before, last);
        break;
    }
    case Arrival::replaced:
    case Arrival::refreshed:
        items_ = std::move(rows);
        loading_ = false;
        loadingMore_ = !last;
        // The lines go by file id: those of the same folder stay right until read again.
        if (arrival == Arrival::replaced) mediaLines_.clear();
        Q_EMIT itemsChanged();
        if (arrival == Arrival::replaced) Q_EMIT mediaLinesChanged();
        reselectAmong(0, last);
        break;
    }
    // A slot of those signals may have started another load.
    if (generation != loadGeneration_) return;
    // After the last batch the counts and then the media lines are read for the full rows;
    // otherwise the next batch is read and shown.
    if (last) {
        readCounts(generation, items_);
    } else {
        readBatch(generation, true, items_);
    }
}

void DrivePageModel::setUnreadFolders(std::vector<std::string> folders) {
    if (folders == unreadFolders_) return;
    unreadFolders_ = std::move(folders);
    Q_EMIT unreadFoldersChanged();
}

bool DrivePageModel::folderUnread() const {
    // The current folder is unread when its path is in the drive's unread list; the root is the
    // empty string.
    return std::find(unreadFolders_.begin(), unreadFolders_.end(), folder_) != unreadFolders_.end();
}

void DrivePageModel::reselectAmong(std::size_t from, bool last) {
    // Looks for the child folder the user came up from among the rows from `from` on; missing it
    // keeps the search for later batches until the last one, after which it is dropped.
    if (!reselectPath_) return;
    const auto& rows = *items_;
    const auto match = std::find_if(rows.begin() + std::ptrdiff_t(std::min(from, rows.size())), rows.end(),
                                    [&](const FileRecord& row) { return row.path == *reselectPath_; });
    if (match == rows.end() && !last) return;
    // Rows that come late do not take the selection from one made meanwhile.
    if (match != rows.end() && (from == 0 || !selectedFile_)) setSelectedFile(match->id);
    reselectPath_.reset();
}

void DrivePageModel::readCounts(int generation, Items rows) {
    auto stats = reads_.stats;
    model_.offMain(
        [stats, driveId = drive_.id](Catalog& catalog) -> std::optional<DriveStats> {
            try {
                return stats(catalog, driveId);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        },
        this,
        [this, generation, rows = std::move(rows)](std::optional<DriveStats> counts) mutable {
            if (generation != loadGeneration_) return;
            // Read after the rows: a walk that set previews to be made again since the
            // counts before them lowers what later counts are compared with.
            if (counts && previewsOverBeforeRows_) {
                previewsOverBeforeRows_ = std::min(*previewsOverBeforeRows_, previewsOver(*counts));
            }
            stats_ = std::move(counts);
            Q_EMIT statsChanged();
            // Media lines come last, for the same rows the counts were read after.
            readMediaLines(generation, std::move(rows));
        });
}

void DrivePageModel::readMediaLines(int generation, Items rows) {
    auto mediaLines = reads_.mediaLines;
    model_.offMain(
        [mediaLines, rows = std::move(rows)](Catalog& catalog) -> MediaLines {
            try {
                return mediaLines(catalog, *rows);
            } catch (const std::exception&) {
                // A failed read leaves no lines.
                return {};
            }
        },
        this,
        [this, generation](MediaLines lines) {
            if (generation != loadGeneration_) return;
            mediaLines_ = std::move(lines);
            Q_EMIT mediaLinesChanged();
        });
}

// All work still to be done for the drive: the five pending queues plus pending scenes.
std::int64_t DrivePageModel::pendingWork(const DriveStats& stats) {
    const auto& p = stats.pending;
    return p.thumb + p.text + p.ocr + p.tags + p.vec + stats.pendingScenes;
}

// Files minus those still waiting for a preview: 1000 files with 300 pending give 700.
std::int64_t DrivePageModel::previewsOver(const DriveStats& stats) { return stats.files - stats.pending.thumb; }

bool DrivePageModel::pollOnce() {
    // Reads only while the scheduler works or the last counts still show pending work; with
    // neither, the turn is skipped.
    const bool working = model_.schedulerStatus().asWorking() != nullptr;
    const bool workLeft = stats_ && pendingWork(*stats_) > 0;
    // One read at a time: a slow read is not stacked under the next turn's.
    if (polling_ || !(working || workLeft)) return false;
    polling_ = true;
    auto stats = reads_.stats;
    model_.offMain(
        [stats, driveId = drive_.id](Catalog& catalog) -> std::optional<DriveStats> {
            try {
                return stats(catalog, driveId);
            } catch (const std::exception&) {
                return std::nullopt;
            }
        },
        this,
        [this, driveId = drive_.id](std::optional<DriveStats> counts) {
            polling_ = false;
            // A failed read keeps the counts shown; an answer for another drive is dropped.
            if (!counts || driveId != drive_.id) return;
            // A tile shows a preview only when its row says it was made: rows read before
            // previews of the drive were made are read again (unknown: once, to be sure).
            // Not the previews still to make: the walk adds to those as the pass takes away.
            const bool previewsMade =
                !previewsOverBeforeRows_ || previewsOver(*counts) > *previewsOverBeforeRows_;
            stats_ = std::move(counts);
            Q_EMIT statsChanged();
            // A reload without clearing keeps the rows on screen and takes its new comparison
            // point from these counts.
            if (previewsMade) reload(false);
        });
    return true;
}

std::optional<bool> DrivePageModel::walkFinished() const {
    const auto& progress = model_.progress();
    const auto found = progress.find(drive_.id);
    // No entry for the drive gives none, so a walk entry appearing or disappearing also counts as
    // a change.
    if (found == progress.end()) return std::nullopt;
    return found->second.finished;
}

void DrivePageModel::progressMaybeChanged() {
    const auto finished = walkFinished();
    if (finished == lastFinished_) return;
    lastFinished_ = finished;
    // A walk that starts or ends refreshes the folder and the counts without blanking them.
    reload(false);
}

void DrivePageModel::goBack() { stepInHistory(backStack_, forwardStack_); }

void DrivePageModel::goForward() { stepInHistory(forwardStack_, backStack_); }

void DrivePageModel::stepInHistory(std::vector<std::string>& from, std::vector<std::string>& to) {
    if (from.empty()) return;
    // The target leaves one stack and the current folder joins the other; the flag then keeps
    // folderMoved from touching history.
    std::string target = std::move(from.back());
    from.pop_back();
    to.push_back(folder_);
    movingInHistory_ = true;
    setFolder(target);
}

void DrivePageModel::goUp() {
    if (folder_.empty()) return;
    const auto slash = folder_.rfind('/');
    // The parent of "A/B" is "A"; the parent of "A" is the root, the empty string.
    setFolder(slash == std::string::npos ? std::string() : folder_.substr(0, slash));
}

void DrivePageModel::openSelected() {
    if (!selectedFile_) return;
    if (const FileRecord* found = entry(*selectedFile_)) openEntry(*found);
}

void DrivePageModel::openEntry(const FileRecord& entry) {
    if (entry.isDir) {
        setFolder(entry.path);
        return;
    }
    const auto& drives = model_.drives();
    const auto drive = std::find_if(drives.begin(), drives.end(), [&](const Drive& d) { return d.id == entry.driveId; });
    if (drive == drives.end()) return;
    // A file opens through the application model as a result on its own drive; a drive no longer
    // listed opens nothing.
    model_.open(SearchResult(entry, *drive, 0, std::string()), false);
}

// The first path component of `deeper` below `parent`, joined to it: child("A", "A/B/C") gives
// "A/B" and child("", "A/B") gives "A"; empty components from doubled slashes are skipped.
std::string DrivePageModel::child(const std::string& parent, const std::string& deeper) {
    const std::size_t skip = parent.empty() ? 0 : parent.size() + 1;
    const std::string rest = skip < deeper.size() ? deeper.substr(skip) : std::string();
    std::string component = rest;
    std::size_t start = 0;
    while (start <= rest.size()) {
        const std::size_t end = std::min(rest.find('/', start), rest.size());
        if (end > start) {
            component = rest.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    return parent.empty() ? component : parent + "/" + component;
}

std::vector<DrivePageModel::Breadcrumb> DrivePageModel::breadcrumbs() const {
    // The drive's name is the first crumb, standing for the root; each later crumb holds one
    // component and the path up to it, so "A/B" gives the name, "A" with "A", and "B" with "A/B".
    std::vector<Breadcrumb> crumbs{{QString::fromStdString(drive_.name), std::string()}};
    std::string path;
    std::size_t start = 0;
    while (start <= folder_.size()) {
        const std::size_t end = std::min(folder_.find('/', start), folder_.size());
        if (end > start) {
            const std::string component = folder_.substr(start, end - start);
            path += path.empty() ? component : "/" + component;
            crumbs.push_back({QString::fromStdString(component), path});
        }
        start = end + 1;
    }
    return crumbs;
}

} // namespace pebblenook::app
