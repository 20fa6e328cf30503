#pragma once

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/DriveStats.hpp"
#include "PebblenookCore/Catalog/FileRecord.hpp"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pebblenook::app {

class AppModel;

// The state of one drive page apart from its widgets: the current folder, its
// children as last loaded, the drive's counts, the selection and the folder history.
// A folder loads in three steps (children, counts, camera lines), each read off the
// main thread and applied only while its load is the newest: older loads are never
// cancelled, they stop writing. The children come in two batches: the first few
// hundred show at once, so a folder of a hundred thousand entries shows its first
// rows without waiting for the rest, which follow in one read (more batches would
// each copy the rows before them). While background work runs the counts are
// re-read every pollPeriod.
class DrivePageModel : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds pollPeriod{4};
    // More than a screen of tiles or table rows.
    static constexpr std::size_t firstBatch = 500;
    // The limit of the read after the first batch.
    static constexpr std::size_t allRows = std::numeric_limits<std::size_t>::max();

    using Items = std::shared_ptr<const std::vector<FileRecord>>;
    using MediaLines = std::map<std::int64_t, std::string>;

    // The catalogue reads of a load; tests slow them down. Each may throw; a failure
    // reads as an empty list, no counts or an empty map. children reads at most
    // `limit` entries of the folder after `after` (from the first when null); a
    // failure after the first batch keeps the rows read before it.
    struct Reads {
        std::function<std::vector<FileRecord>(Catalog&, std::int64_t driveId, const std::string& folder,
                                              const FileRecord* after, std::size_t limit)>
            children;
        std::function<DriveStats(Catalog&, std::int64_t driveId)> stats;
        std::function<MediaLines(Catalog&, const std::vector<FileRecord>&)> mediaLines;

        static Reads fromCatalog();
    };

    struct Breadcrumb {
        QString name;
        std::string path;
        bool operator==(const Breadcrumb&) const = default;
    };

    DrivePageModel(AppModel& model, const Drive& drive, Reads reads = Reads::fromCatalog(), QObject* parent = nullptr);

    AppModel& appModel() const noexcept { return model_; }
    const Drive& drive() const noexcept { return drive_; }
    // The drive's fresh record; another id starts over with no counts.
    void setDrive(const Drive& drive);

    const std::string& folder() const noexcept { return folder_; }
    // Records the move in the history (unless Back or Forward made it), picks the
    // child to reselect when the new folder is an ancestor of the old, and reloads.
    void setFolder(const std::string& folder);

    const Items& items() const noexcept { return items_; }
    const std::optional<DriveStats>& stats() const noexcept { return stats_; }
    // True until the first rows of the folder arrived (or none did).
    bool loading() const noexcept { return loading_; }
    // True while later batches of the folder are still being read.
    bool loadingMore() const noexcept { return loadingMore_; }
    int loadGeneration() const noexcept { return loadGeneration_; }
    const MediaLines& mediaLines() const noexcept { return mediaLines_; }
    // The folders of the drive its last complete walk could not list, read with each folder's first rows.
    const std::vector<std::string>& unreadFolders() const noexcept { return unreadFolders_; }
    // The current folder is one of them.
    bool folderUnread() const;
    const std::vector<std::string>& backStack() const noexcept { return backStack_; }
    const std::vector<std::string>& forwardStack() const noexcept { return forwardStack_; }
    const std::optional<std::string>& reselectPath() const noexcept { return reselectPath_; }

    std::optional<std::int64_t> selectedFile() const noexcept { return selectedFile_; }
    void setSelectedFile(std::optional<std::int64_t> id);
    // The entry of items with that id, or null.
    const FileRecord* entry(std::int64_t id) const;

    // The page came on screen: opens the model's pending folder, else reloads.
    void appear();
    // Starts a load of the current folder and returns at once. Clearing empties the
    // contents and shows the loading state until the rows arrive.
    void reload(bool clearing);
    // One turn of the counts poll: re-reads the counts when the background loop works
    // or this drive still has work left. True when a read was started. Counts that show
    // previews made since the rows shown were read reload the folder without blanking it.
    bool pollOnce();

    void goBack();
    void goForward();
    void goUp();
    // Enters the selected folder, or opens the selected file.
    void openSelected();
    // A folder is entered; a file is handed to the model to open (or to queue).
    void openEntry(const FileRecord& entry);

    // The path of the child of `parent` on the way down to `deeper`.
    static std::string child(const std::string& parent, const std::string& deeper);
    // The drive, then one crumb per component of the current folder.
    std::vector<Breadcrumb> breadcrumbs() const;
    // Files still waiting in the five first passes plus videos waiting for their scene scan.
    static std::int64_t pendingWork(const DriveStats& stats);
    // Files whose preview pass is over: the pass raises it, rows the walk adds do not.
    static std::int64_t previewsOver(const DriveStats& stats);

Q_SIGNALS:
    void driveChanged();
    void folderChanged();
    // items and loading changed together (a clearing load or arrived rows).
    void itemsChanged();
    // A later batch of the folder arrived: items holds the rows it had, in the same
    // order, and more after them.
    void itemsGrew();
    void statsChanged();
    void unreadFoldersChanged();
    void mediaLinesChanged();
    void selectedFileChanged();
    void historyChanged();

private:
    void folderMoved(const std::string& from);
    // Back and forward: the folder on top of `from` becomes current, the current one goes to `to`.
    void stepInHistory(std::vector<std::string>& from, std::vector<std::string>& to);
    // Reads the batch after `read`; `showing` loads put each batch on screen, the
    // others only the whole folder.
    void readBatch(int generation, bool showing, Items read);
    // What a batch does: replaces the rows shown, adds to them, waits for the rest, or
    // (the whole folder read again) refreshes them, keeping the camera lines meanwhile.
    enum class Arrival { replaced, grown, held, refreshed };
    void batchArrived(int generation, Arrival arrival, Items rows, bool last);
    void setUnreadFolders(std::vector<std::string> folders);
    // Selects the entry to reselect once it is among the items from `from` on; the
    // last batch ends the wait for it.
    void reselectAmong(std::size_t from, bool last);
    void readCounts(int generation, Items rows);
    void readMediaLines(int generation, Items rows);
    void progressMaybeChanged();
    std::optional<bool> walkFinished() const;

    AppModel& model_;
    Reads reads_;
    Drive drive_;
    std::string folder_;
    Items items_;
    std::optional<DriveStats> stats_;
    bool loading_ = true;
    bool loadingMore_ = true;
    int loadGeneration_ = 0;
    std::optional<std::int64_t> selectedFile_;
    std::vector<std::string> backStack_;
    std::vector<std::string> forwardStack_;
    bool movingInHistory_ = false;
    std::optional<std::string> reselectPath_;
    MediaLines mediaLines_;
    std::vector<std::string> unreadFolders_;
    std::optional<bool> lastFinished_;
    // Files of the drive whose preview pass was over: the fewest counted from just before
    // the rows shown were read to just after; none when no counts were known before.
    std::optional<std::int64_t> previewsOverBeforeRows_;
    bool polling_ = false;
    QTimer poll_;
};

} // namespace pebblenook::app
