#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/FileRecord.hpp"
#include "PebblenookCore/Drives/IndexProgress.hpp"
#include "PebblenookCore/Drives/Indexer.hpp"
#include "PebblenookCore/Drives/VolumeInfo.hpp"
#include "PebblenookCore/Drives/VolumeSource.hpp"
#include "PebblenookCore/Drives/Workspace.hpp"
#include "PebblenookCore/Work/BackgroundLoop.hpp"
#include "PebblenookCore/Work/Worker.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <variant>
#include <vector>

namespace pebblenook {

class Catalog;

// Turns volumes coming and going into catalogue drives: probes, matches and
// attaches them, runs one fast-lane walk per drive and tells the application
// through `onEvent`. The roads driven by the system never throw; the commands
// the application calls throw the catalogue's errors.
class DriveManager : public std::enable_shared_from_this<DriveManager> {
public:
    struct NeedsOnboarding {
        VolumeInfo volume;
    };
    struct Ambiguous {
        VolumeInfo volume;
        Drive candidate;
        double similarity = 0;
    };
    struct Mounted {
        Drive drive;
    };
    struct Unmounted {
        Drive drive;
    };
    struct Indexing {
        IndexProgress progress;
    };
    struct Opened {
        FileRecord file;
        Drive drive;
    };
    struct DrivesChanged {};
    // The volume of an unanswered `NeedsOnboarding` or `Ambiguous` went away, or became a
    // drive by another road: its question has no answer any more.
    struct Withdrawn {
        VolumeInfo volume;
    };
    struct Event {
        std::variant<NeedsOnboarding, Ambiguous, Mounted, Unmounted, Indexing, Opened, DrivesChanged, Withdrawn> value;
    };

    // An answer to a question that has none any more: its volume was unplugged, or it was
    // answered already, or the volume became a drive by another road (`taken`).
    class VolumeGone : public std::runtime_error {
    public:
        explicit VolumeGone(const VolumeInfo& volume, bool taken = false);
    };

    struct Services {
        std::shared_ptr<VolumeSource> volumes;
        std::shared_ptr<BackgroundLoop> scheduler;
        std::shared_ptr<Workspace> workspace;
    };

    // A probe slower than this is noted in the log.
    static constexpr std::chrono::seconds slowProbe{5};

    // On the running system: its volumes, a background loop with the standard workers, the desktop's services.
    static std::shared_ptr<DriveManager> create(std::shared_ptr<Catalog> catalog);
    static std::shared_ptr<DriveManager> create(std::shared_ptr<Catalog> catalog, Services services);
    ~DriveManager();
    DriveManager(const DriveManager&) = delete;
    DriveManager& operator=(const DriveManager&) = delete;

    const std::shared_ptr<Catalog>& catalog() const noexcept { return catalog_; }
    Indexer& indexer() noexcept { return indexer_; }
    const std::shared_ptr<BackgroundLoop>& scheduler() const noexcept { return scheduler_; }

    // Set once, before start(). Called on the thread that produced the event, some while the
    // manager decides a mount: an answer to a question is given from another thread.
    std::function<void(const Event&)> onEvent;

    void start(bool waitForVolumes);
    // Cancels the walks and silences the volumes; waits for nothing, so a probe
    // stuck on a dead share cannot hold up quitting. Walks cannot start afterwards.
    // The drives attached are noted as seen until now.
    void stop();
    // Blocks until every probe and walk has ended (tests); a stuck probe blocks it too.
    void waitUntilIdle();

    void handleMount(const VolumeInfo& volume);
    void handleUnmount(const std::filesystem::path& url);
    // A folder drive has no mount of its own to tell when it goes: attaches folder
    // drives whose folder is there again and lets go of those whose folder is gone, or
    // leads to another folder of a file system than the drive is read through (a mount
    // at it ended).
    // Runs on a thread of its own; returns at once.
    void checkFolders();

    // --- The user's answers about drives
    // The answers to a question throw VolumeGone once the question is gone: an answer changes
    // nothing then.
    Drive catalogNewDrive(const VolumeInfo& volume, std::string_view name, std::string_view color);
    // A volume picked here is no question's answer: its question, if one is open, is withdrawn.
    // A link is taken for the volume or folder it leads to.
    // Throws std::filesystem::filesystem_error (permission denied) when the location cannot be probed,
    // and std::runtime_error when the folder drive at the path is read through another folder of a
    // file system than the one the location leads to now (a mount there ended): nothing is read.
    Drive catalogFolder(const std::filesystem::path& url, std::string_view name, std::string_view color);
    // Asks about the volume again when the drive was plugged in elsewhere meanwhile.
    void mergeIntoExisting(const VolumeInfo& volume, std::int64_t driveId);
    void ignore(const VolumeInfo& volume);
    void remove(const Drive& drive);
    // Runs `task` on a thread of the manager's own, as a probe runs, for a caller that must not
    // wait on a volume: the answers above read it, and it may have stopped answering. The task
    // catches its own failures; waitUntilIdle() waits for it too.
    void submit(std::function<void()> task);

    // --- Walks and opens
    // Walks the drive again: its walk under way, if any, is told to stop, and the new one
    // starts reading once that one has ended. Returns at once.
    void reindex(const Drive& drive);
    // True from reindex() until that walk of the drive has ended, whatever its
    // outcome; the `drivesChanged` that a walk sends at its end comes after.
    bool walking(std::int64_t driveId) const;
    // True when the file was handed to the desktop now; false when its open waits for its drive.
    bool open(const FileRecord& file, bool reveal);
    void connect(const Drive& drive);

private:
    DriveManager(std::shared_ptr<Catalog> catalog, Services services);

    struct Tasks;
    // A question asked about the volume at a path, kept until the path is asked about again:
    // an answer after it is gone finds it gone.
    struct Question {
        VolumeInfo volume;
        // None when the source never reported the mount (a volume handed in by hand).
        std::optional<std::uint64_t> mount;
        std::optional<std::int64_t> candidate;
        // Its volume went away, or it was answered, or the volume was taken by another road.
        bool gone = false;
        // Gone with its volume still plugged in: answered, or taken.
        bool taken = false;
    };

    std::shared_future<void> submitVolumeTask(std::function<void()> task);
    // The source reported a mount: probed unless start-up's list had it.
    void mounted(const std::filesystem::path& url);
    // Numbers the mount at the path; none when one is numbered there already. Under mountsLock_.
    std::optional<std::uint64_t> numberMount(const std::string& path);
    // The number of the mount at the path now, if the source reported one.
    std::optional<std::uint64_t> currentMount(const std::filesystem::path& url);
    // Probes the volume on a thread of its own, then hands it to handleMount.
    void probeLater(const std::filesystem::path& url, std::uint64_t mount, std::vector<std::shared_future<void>>* group);
    // `mount`: the mount the volume was probed for; nothing happens once it has ended.
    void handleMount(const VolumeInfo& volume, std::optional<std::uint64_t> mount);
    // False, doing nothing, when another road attached the drive for this very mount already, a
    // volume drive is attached at another path, its row is gone, or the mount `mount` has ended.
    bool attach(std::int64_t driveId, const VolumeInfo& volume, std::optional<std::uint64_t> mount = std::nullopt);
    // attach's decision, under attachLock_: marks the drive attached and returns true, noting the
    // questions whose candidate it is, asked about other volumes, in `askAgain`. `topLevel`: the
    // volume's names, read before the lock, since nothing under it may wait on a drive.
    bool claim(std::int64_t driveId, const VolumeInfo& volume, const std::vector<std::string>& topLevel,
               std::optional<std::uint64_t> mount, std::vector<Question>& askAgain);
    // Under attachLock_: the mount an answer about the volume is for, and the question gone.
    // Throws VolumeGone when the volume asked about is not mounted any more, or its question is gone.
    std::optional<std::uint64_t> takeAnswer(const VolumeInfo& volume);
    // Under attachLock_: the question about the volume at the path, if one is open, is gone: the
    // volume is taken by another road.
    void withdraw(const std::string& path);
    // Adds the volume as a new drive, attached; `answer`: it answers the volume's question.
    Drive addVolumeDrive(const VolumeInfo& volume, std::string_view name, std::string_view color, bool answer);
    // The drive's volume is mounted whole at `at` besides the folder it went from: it stays attached there.
    void moveMount(std::int64_t driveId, const std::filesystem::path& at);
    // Matches each volume again, on threads of their own.
    void askAgain(std::vector<Question> questions);
    // The drive is marked attached at another path than the volume's.
    bool attachedElsewhere(std::int64_t driveId, const VolumeInfo& volume);
    // Notes the device of the drive's root as the volume was probed, with the drive marked mounted.
    void rememberDevice(std::int64_t driveId, const VolumeInfo& volume);
    // What attach does once the drive is marked mounted.
    void attached(std::int64_t driveId, const VolumeInfo& volume);
    // The user picked a drive again that is attached already: it is read again, not attached again.
    void reindexAttached(std::int64_t driveId);
    // Cancels the drive's walk, marks it unmounted and says so.
    void detach(std::int64_t driveId);
    void reattachFolders(const std::optional<std::string>& under);
    void walk(const Drive& drive, const std::filesystem::path& root, std::stop_token stop, std::uint64_t number,
              std::optional<std::uint64_t> rootDevice);
    void firePendingOpens(const Drive& drive);
    void openNow(const std::filesystem::path& file, bool reveal);
    void cancelWalk(std::int64_t driveId);
    void emit(Event event);
    std::vector<Drive> drivesOrNone();

    std::shared_ptr<Catalog> catalog_;
    Indexer indexer_;
    std::shared_ptr<BackgroundLoop> scheduler_;
    std::shared_ptr<VolumeSource> volumes_;
    std::shared_ptr<Workspace> workspace_;

    // Guards indexTasks_, rootDevices_ and walks_; stopped_ is set under it, and a walk decides
    // under it whether to start or to wake the background loop. Taken inside attachLock_ when both are held.
    mutable std::mutex lock_;
    std::map<std::int64_t, std::stop_source> indexTasks_;
    // The device of each drive's root when it was last attached: its walks read that volume or
    // nothing, and an unmount finds where else the volume is mounted.
    std::map<std::int64_t, std::uint64_t> rootDevices_;
    // Walks started and not yet ended, per drive, in the order they were asked for. Only the
    // first one reads: the next waits for its end, so a drive never has two walks at once.
    std::map<std::int64_t, std::deque<std::uint64_t>> walks_;
    std::uint64_t lastWalk_ = 0;
    std::condition_variable walkEnded_;
    // Makes finding a drive unattached and marking it attached one step, on every road; on the
    // mount road the match and what follows from it are decided in the same step, and an
    // unmount ends its mount in one. Guards questions_ and attachedMounts_. The main thread and
    // the mount watcher wait for it: nothing under it touches a drive.
    std::mutex attachLock_;
    // Volume paths whose mount was reported (by the source or by start-up's list) and has not
    // gone since, each with the number of that mount: a volume mounted while start-up reads the
    // list is both reported and listed, and is probed once. Start-up holds the lock while it
    // reads the list. Taken inside attachLock_ when both are held.
    std::mutex mountsLock_;
    std::map<std::string, std::uint64_t> mountsSeen_;
    std::uint64_t lastMount_ = 0;
    // By volume path.
    std::map<std::string, Question> questions_;
    // The mount each drive was last attached for, when the source reported it.
    std::map<std::int64_t, std::uint64_t> attachedMounts_;
    std::atomic<bool> stopped_{false};
    // start() ran: the mount state in the catalogue is this run's.
    std::atomic<bool> started_{false};
    // Probes and walks run on threads of their own that nobody joins: each holds
    // the manager while it runs, so none can outlive it. This counts them.
    std::shared_ptr<Tasks> tasks_;
};

} // namespace pebblenook
