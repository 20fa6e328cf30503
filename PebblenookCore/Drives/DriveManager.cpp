#include "PebblenookCore/Drives/DriveManager.hpp"

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Drives/DriveMatch.hpp"
#include "PebblenookCore/Drives/Fingerprint.hpp"
#include "PebblenookCore/Drives/SystemVolumeSource.hpp"
#include "PebblenookCore/Platform/DesktopWorkspace.hpp"
#include "PebblenookCore/Work/Scheduler.hpp"

#include <chrono>
#include <condition_variable>
#include <thread>
#include <utility>

namespace pebblenook {

namespace {

std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// Absolute, without "." and ".." and without a trailing slash (except the root itself).
std::filesystem::path standardised(const std::filesystem::path& url) {
    auto path = std::filesystem::absolute(url).lexically_normal();
    if (path.has_relative_path() && !path.has_filename()) path = path.parent_path();
    return path;
}

// Where the path leads, links followed; standardised as given when it leads nowhere.
std::filesystem::path followed(const std::filesystem::path& url) {
    std::error_code error;
    auto path = std::filesystem::canonical(url, error);
    return error ? standardised(url) : path;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The volume an answer names is the one that was asked about.
bool sameVolume(const VolumeInfo& a, const VolumeInfo& b) {
    return a.url == b.url && a.uuid == b.uuid && a.name == b.name && a.filesystem == b.filesystem &&
           a.totalBytes == b.totalBytes;
}

// The volume, whose top-level names are `topLevel`, leads to the folder of a file system that the
// drive is read through. A folder drive is never read through a folder that a mount left behind on
// another disk, nor through another folder of its own disk bound there: its walk would take that
// folder's rows for the drive's and delete the rest. A volume drive is its file system by the
// match's word (its identifier or its names) or the user's, and every road that attaches one hands
// it a volume mounted whole: the volume list and Add Folder or Disk take no other.
bool leadsToDrive(const Drive& drive, const VolumeInfo& volume, const std::vector<std::string>& topLevel) {
    if (!drive.isFolder() || !volume.fsRoot) return true;
    if (!drive.fsRoot) {
        // Catalogued before drives kept where they are read, and not attached since: taken where the
        // volume holding the folder is of the format stored with the drive at its last attach, and
        // of its size or with its top-level names. A folder left behind on the system disk by a bind
        // mount is neither.
        if (drive.filesystem != volume.filesystem) return false;
        const auto difference = drive.totalBytes > volume.totalBytes
                                    ? std::uint64_t(drive.totalBytes) - std::uint64_t(volume.totalBytes)
                                    : std::uint64_t(volume.totalBytes) - std::uint64_t(drive.totalBytes);
        return difference <= std::uint64_t(DriveMatch::sizeTolerance) ||
               Fingerprint::similarity(drive.topLevel, topLevel) >= DriveMatch::knownThreshold;
    }
    // The same folder of the same file system, by its identifier when both sides know one.
    return *drive.fsRoot == *volume.fsRoot && (!drive.fsId || !volume.fsId || *drive.fsId == *volume.fsId);
}

// Set on the threads the manager runs its own work on (probes, walks, the
// monitor's callbacks): a join there could be a join of the thread itself.
thread_local bool onOwnThread = false;

class OwnThread {
public:
    OwnThread() : was_(std::exchange(onOwnThread, true)) {}
    ~OwnThread() { onOwnThread = was_; }
    OwnThread(const OwnThread&) = delete;
    OwnThread& operator=(const OwnThread&) = delete;

private:
    bool was_;
};

} // namespace

struct DriveManager::Tasks {
    std::mutex lock;
    std::condition_variable idle;
    int running = 0;

    // Runs `body` on a thread nobody joins; `body` lets go of the manager before it returns.
    static void start(const std::shared_ptr<Tasks>& tasks, std::function<void()> body) {
        {
            std::lock_guard held(tasks->lock);
            ++tasks->running;
        }
        std::thread([tasks, body = std::move(body)]() mutable {
            {
                OwnThread mark;
                body();
                body = nullptr;  // whatever it captured goes while the mark still stands
            }
            std::lock_guard held(tasks->lock);
            if (--tasks->running == 0) tasks->idle.notify_all();
        }).detach();
    }
    void waitUntilIdle() {
        std::unique_lock held(lock);
        idle.wait(held, [&] { return running == 0; });
    }
};

DriveManager::VolumeGone::VolumeGone(const VolumeInfo& volume, bool taken)
    : std::runtime_error(volume.name + (taken ? " is catalogued already" : " is no longer plugged in")) {}

std::shared_ptr<DriveManager> DriveManager::create(std::shared_ptr<Catalog> catalog) {
    Services services;
    services.volumes = std::make_shared<SystemVolumeSource>();
    services.scheduler = std::make_shared<Scheduler>(catalog);
    services.workspace = std::make_shared<platform::DesktopWorkspace>();
    return create(std::move(catalog), std::move(services));
}

std::shared_ptr<DriveManager> DriveManager::create(std::shared_ptr<Catalog> catalog, Services services) {
    return std::shared_ptr<DriveManager>(new DriveManager(std::move(catalog), std::move(services)),
                                         [](DriveManager* manager) {
                                             // The last reference may go on a thread of the manager's own,
                                             // which its destructor would then wait for.
                                             if (onOwnThread) {
                                                 std::thread([manager] { delete manager; }).detach();
                                             } else {
                                                 delete manager;
                                             }
                                         });
}

DriveManager::DriveManager(std::shared_ptr<Catalog> catalog, Services services)
    : catalog_(std::move(catalog)),
      indexer_(catalog_),
      scheduler_(std::move(services.scheduler)),
      volumes_(std::move(services.volumes)),
      workspace_(std::move(services.workspace)),
      tasks_(std::make_shared<Tasks>()) {}

// No probe or walk is running: each holds the manager while it runs.
DriveManager::~DriveManager() {
    if (volumes_) volumes_->stop();
}

void DriveManager::emit(Event event) {
    if (onEvent) onEvent(event);
}

std::vector<Drive> DriveManager::drivesOrNone() {
    try {
        return catalog_->drives();
    } catch (const std::exception&) {
        return {};
    }
}

std::shared_future<void> DriveManager::submitVolumeTask(std::function<void()> task) {
    auto promise = std::make_shared<std::promise<void>>();
    std::shared_future<void> done = promise->get_future().share();
    Tasks::start(tasks_, [task = std::move(task), promise]() mutable {
        try {
            task();
        } catch (...) {
            // The volume roads drop every failure.
        }
        task = nullptr;
        promise->set_value();
    });
    return done;
}

void DriveManager::start(bool waitForVolumes) {
    try {
        catalog_->markAllUnmounted();
    } catch (const std::exception&) {
    }
    started_ = true;
    std::weak_ptr<DriveManager> weak = weak_from_this();
    volumes_->start(
        [weak](const std::filesystem::path& url) {
            OwnThread mark;
            if (auto self = weak.lock()) self->mounted(url);
        },
        [weak](const std::filesystem::path& url) {
            OwnThread mark;
            if (auto self = weak.lock()) self->handleUnmount(url);
        });
    if (scheduler_) scheduler_->start();

    std::vector<std::shared_future<void>> group;
    std::vector<std::pair<std::filesystem::path, std::uint64_t>> listed;
    {
        // Held across the read, so that an unmount reported meanwhile cannot leave a listed path marked seen.
        std::lock_guard held(mountsLock_);
        std::vector<std::filesystem::path> urls;
        try {
            urls = volumes_->mountedURLs();
        } catch (const std::exception&) {
        }
        // A volume the source has reported already is on its way.
        for (const auto& url : urls) {
            if (const auto mount = numberMount(url.string())) listed.emplace_back(url, *mount);
        }
    }
    for (const auto& [url, mount] : listed) probeLater(url, mount, &group);
    group.push_back(submitVolumeTask([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->reattachFolders(std::nullopt);
        self->emit({DrivesChanged{}});
    }));
    if (waitForVolumes) {
        for (auto& task : group) task.wait();
    }
}

void DriveManager::stop() {
    {
        std::lock_guard lock(lock_);
        stopped_ = true;
        for (auto& [id, walk] : indexTasks_) walk.request_stop();
        indexTasks_.clear();
    }
    volumes_->stop();
    if (scheduler_) scheduler_->stop();
    // A drive that is gone by the next start-up was last known present now.
    if (started_) {
        try {
            catalog_->markMountedSeen();
        } catch (const std::exception&) {
        }
    }
}

void DriveManager::waitUntilIdle() { tasks_->waitUntilIdle(); }

void DriveManager::mounted(const std::filesystem::path& url) {
    std::optional<std::uint64_t> mount;
    {
        std::lock_guard held(mountsLock_);
        // Start-up's list had it already.
        mount = numberMount(url.string());
    }
    if (mount) probeLater(url, *mount, nullptr);
}

std::optional<std::uint64_t> DriveManager::numberMount(const std::string& path) {
    const auto [found, added] = mountsSeen_.try_emplace(path, lastMount_ + 1);
    if (!added) return std::nullopt;
    return ++lastMount_;
}

std::optional<std::uint64_t> DriveManager::currentMount(const std::filesystem::path& url) {
    std::lock_guard held(mountsLock_);
    const auto found = mountsSeen_.find(url.string());
    if (found == mountsSeen_.end()) return std::nullopt;
    return found->second;
}

void DriveManager::probeLater(const std::filesystem::path& url, std::uint64_t mount,
                              std::vector<std::shared_future<void>>* group) {
    std::weak_ptr<DriveManager> weak = weak_from_this();
    auto done = submitVolumeTask([weak, url, mount] {
        auto self = weak.lock();
        if (!self || self->stopped_) return;
        const auto started = std::chrono::steady_clock::now();
        const auto volume = self->volumes_->probe(url);
        const double seconds = secondsSince(started);
        if (seconds > double(slowProbe.count())) {
            Diagnostics::shared().note("waited " + Diagnostics::span(seconds) + " to read volume " +
                                       url.filename().string() + " (the system may have been asking for permission)");
        }
        // A probe that outlasted stop() reports nothing.
        if (!volume || self->stopped_) return;
        if (!volume->isRoot && (volume->isNetwork || !volume->isInternal)) self->handleMount(*volume, mount);
    });
    if (group) group->push_back(std::move(done));
}

void DriveManager::handleMount(const VolumeInfo& volume) { handleMount(volume, currentMount(volume.url)); }

void DriveManager::handleMount(const VolumeInfo& volume, std::optional<std::uint64_t> mount) {
    reattachFolders(volume.url.string());
    if (volume.isRoot || (volume.isInternal && !volume.isNetwork) || volume.isTimeMachine || volume.isInstallerImage) {
        return;
    }
    // Read before the lock, as everything that touches a drive: a share that stops answering
    // holds up its own mount alone, never an answer or an unplug waiting for the lock.
    VolumeReading reading;
    try {
        reading = catalog_->readVolume(volume);
    } catch (const std::exception&) {
        return;
    }
    if (catalog_->isIgnored(volume, reading.topLevel)) return;
    std::optional<std::int64_t> attachedId;
    std::vector<Question> again;
    {
        // Volumes probed side by side (as at start-up) are matched one at a time, each with
        // what follows from its match: a drive another volume attached is never offered, and
        // a question is told before the attach of its candidate, which asks it again.
        std::lock_guard held(attachLock_);
        // Unplugged since it was probed: its unmount is past and found nothing to undo.
        if (mount && currentMount(volume.url) != mount) return;
        DriveMatch match;
        try {
            match = catalog_->match(volume, reading);
        } catch (const std::exception&) {
            return;
        }
        if (const auto* known = match.known()) {
            if (claim(known->drive.id, volume, reading.topLevel, mount, again)) attachedId = known->drive.id;
        } else if (const auto* ambiguous = match.ambiguous()) {
            questions_[volume.url.string()] = Question{volume, mount, ambiguous->candidate.id};
            emit({Ambiguous{volume, ambiguous->candidate, ambiguous->similarity}});
        } else {
            questions_[volume.url.string()] = Question{volume, mount, std::nullopt};
            emit({NeedsOnboarding{volume}});
        }
    }
    if (!attachedId) return;
    attached(*attachedId, volume);
    askAgain(std::move(again));
}

bool DriveManager::attach(std::int64_t driveId, const VolumeInfo& volume, std::optional<std::uint64_t> mount) {
    std::vector<Question> again;
    const auto topLevel = Fingerprint::topLevel(volume.url);  // before the lock, as in handleMount
    {
        // A mount, start-up, the application's check of folders and the user's answers run on
        // threads of their own and may find the same drive at once: the first one attaches it.
        std::lock_guard held(attachLock_);
        const auto current = currentMount(volume.url);
        if (mount && current != mount) return false;
        if (!claim(driveId, volume, topLevel, mount ? mount : current, again)) return false;
    }
    attached(driveId, volume);
    askAgain(std::move(again));
    return true;
}

bool DriveManager::claim(std::int64_t driveId, const VolumeInfo& volume, const std::vector<std::string>& topLevel,
                         std::optional<std::uint64_t> mount, std::vector<Question>& again) {
    std::optional<Drive> now;
    try {
        now = catalog_->drive(driveId);
    } catch (const std::exception&) {
        return false;
    }
    if (!now || !leadsToDrive(*now, volume, topLevel)) return false;
    const std::string path = volume.url.string();
    if (now->isMounted && now->mountPath == path) {
        // Another road attached it for this very mount; a new mount at the same folder is read again.
        const auto found = attachedMounts_.find(driveId);
        if (!mount || (found != attachedMounts_.end() && found->second == *mount)) return false;
    } else if (!now->isFolder() && now->isMounted && now->mountPath) {
        // A drive plugged in at another path right now is that other volume, never this one.
        return false;
    }
    try {
        catalog_->markMounted(driveId, volume, topLevel);
    } catch (const std::exception&) {
    }
    rememberDevice(driveId, volume);
    if (mount) {
        attachedMounts_[driveId] = *mount;
    } else {
        attachedMounts_.erase(driveId);
    }
    for (auto it = questions_.begin(); it != questions_.end();) {
        Question& question = it->second;
        if (it->first == path) {
            // The volume asked about is this drive now.
            withdraw(path);
            ++it;
            continue;
        }
        // Its candidate is plugged in here: that volume is some other drive, or a new one.
        if (!question.gone && question.candidate == driveId) again.push_back(question);
        ++it;
    }
    return true;
}

void DriveManager::askAgain(std::vector<Question> questions) {
    std::weak_ptr<DriveManager> weak = weak_from_this();
    for (auto& question : questions) {
        submitVolumeTask([weak, question = std::move(question)] {
            auto self = weak.lock();
            if (self && !self->stopped_) self->handleMount(question.volume, question.mount);
        });
    }
}

std::optional<std::uint64_t> DriveManager::takeAnswer(const VolumeInfo& volume) {
    const auto current = currentMount(volume.url);
    const auto found = questions_.find(volume.url.string());
    if (found == questions_.end()) return current;
    // Asked about another volume at the same path since: this one is gone.
    if (!sameVolume(found->second.volume, volume)) throw VolumeGone(volume);
    Question& question = found->second;
    if (question.gone) throw VolumeGone(volume, question.taken);
    // One answer per question: a second one finds it gone.
    question.gone = true;
    if (question.mount != current) throw VolumeGone(volume);
    question.taken = true;
    return current;
}

void DriveManager::withdraw(const std::string& path) {
    const auto found = questions_.find(path);
    if (found == questions_.end() || found->second.gone) return;
    found->second.gone = true;
    found->second.taken = true;
    emit({Withdrawn{found->second.volume}});
}

bool DriveManager::attachedElsewhere(std::int64_t driveId, const VolumeInfo& volume) {
    try {
        const auto drive = catalog_->drive(driveId);
        return drive && drive->isMounted && drive->mountPath && *drive->mountPath != volume.url.string();
    } catch (const std::exception&) {
        return false;
    }
}

void DriveManager::rememberDevice(std::int64_t driveId, const VolumeInfo& volume) {
    std::lock_guard lock(lock_);
    if (volume.device) {
        rootDevices_[driveId] = *volume.device;
    } else {
        rootDevices_.erase(driveId);
    }
}

void DriveManager::attached(std::int64_t driveId, const VolumeInfo& volume) {
    catalog_->recordMount(driveId, volume);
    std::optional<Drive> drive;
    try {
        drive = catalog_->drive(driveId);
    } catch (const std::exception&) {
    }
    // Unplugged again meanwhile: its unmount was told already.
    if (!drive || !drive->isMounted) return;
    emit({Mounted{*drive}});
    emit({DrivesChanged{}});
    firePendingOpens(*drive);
    reindex(*drive);
}

void DriveManager::reattachFolders(const std::optional<std::string>& under) {
    for (const auto& drive : drivesOrNone()) {
        if (!drive.folderPath || drive.isMounted) continue;
        const std::string& folder = *drive.folderPath;
        if (under && folder != *under && !folder.starts_with(withSlash(*under))) continue;
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error)) continue;
        if (const auto volume = volumes_->forFolder(folder)) attach(drive.id, *volume);
    }
}

void DriveManager::cancelWalk(std::int64_t driveId) {
    std::lock_guard lock(lock_);
    const auto found = indexTasks_.find(driveId);
    if (found == indexTasks_.end()) return;
    found->second.request_stop();
    indexTasks_.erase(found);
}

void DriveManager::detach(std::int64_t driveId) {
    cancelWalk(driveId);
    try {
        catalog_->markUnmounted(driveId);
    } catch (const std::exception&) {
    }
    try {
        if (const auto drive = catalog_->drive(driveId)) emit({Unmounted{*drive}});
    } catch (const std::exception&) {
    }
}

void DriveManager::handleUnmount(const std::filesystem::path& url) {
    const std::string path = url.string();
    {
        // The mount ends in one step: an attach for it either came first, and its drive is
        // detached below, or comes after and finds it ended.
        std::lock_guard held(attachLock_);
        {
            std::lock_guard seen(mountsLock_);
            mountsSeen_.erase(path);
        }
        if (const auto asked = questions_.find(path); asked != questions_.end() && !asked->second.gone) {
            asked->second.gone = true;
            emit({Withdrawn{asked->second.volume}});
        }
    }
    const auto drives = drivesOrNone();
    for (const auto& drive : drives) {
        if (drive.folderPath && drive.isMounted && drive.mountPath && drive.mountPath->starts_with(withSlash(path))) {
            detach(drive.id);
        }
    }
    // Every drive attached here goes, so that none stays plugged in where nothing is; unless
    // its volume is mounted whole at another folder too, where it stays.
    bool changed = false;
    for (const auto& drive : drives) {
        if (drive.folderPath || !drive.isMounted || drive.mountPath != path) continue;
        changed = true;
        std::optional<std::uint64_t> device;
        {
            std::lock_guard lock(lock_);
            if (const auto found = rootDevices_.find(drive.id); found != rootDevices_.end()) device = found->second;
        }
        if (const auto elsewhere = device ? volumes_->mountedElsewhere(*device, url) : std::nullopt) {
            moveMount(drive.id, *elsewhere);
        } else {
            detach(drive.id);
        }
    }
    if (changed) emit({DrivesChanged{}});
}

void DriveManager::moveMount(std::int64_t driveId, const std::filesystem::path& at) {
    {
        // The source reports that mount next, as a volume newly listed: it is this drive's
        // mount now, numbered here so that it is not probed and attached again.
        std::lock_guard held(attachLock_);
        {
            std::lock_guard seen(mountsLock_);
            numberMount(at.string());
        }
        if (const auto mount = currentMount(at)) attachedMounts_[driveId] = *mount;
        try {
            catalog_->markMountPath(driveId, at.string());
        } catch (const std::exception&) {
        }
    }
    // A walk under way read through the folder that went: the drive is read again through this one.
    if (walking(driveId)) reindexAttached(driveId);
}

void DriveManager::checkFolders() {
    std::weak_ptr<DriveManager> weak = weak_from_this();
    submitVolumeTask([weak] {
        auto self = weak.lock();
        if (!self || self->stopped_) return;
        bool gone = false;
        for (const auto& drive : self->drivesOrNone()) {
            if (!drive.folderPath || !drive.isMounted) continue;
            std::error_code error;
            if (std::filesystem::is_directory(*drive.folderPath, error)) {
                // A mount at the folder, or above it, ended or changed: the folder is there but
                // leads elsewhere. A drive that does not know where it is read is left as it is.
                if (!drive.fsRoot) continue;
                const auto volume = self->volumes_->forFolder(*drive.folderPath);
                if (!volume || leadsToDrive(drive, *volume, drive.topLevel)) continue;
            }
            self->detach(drive.id);
            gone = true;
        }
        if (gone) self->emit({DrivesChanged{}});
        if (!self->stopped_) self->reattachFolders(std::nullopt);
    });
}

Drive DriveManager::catalogNewDrive(const VolumeInfo& volume, std::string_view name, std::string_view color) {
    return addVolumeDrive(volume, name, color, true);
}

Drive DriveManager::addVolumeDrive(const VolumeInfo& volume, std::string_view name, std::string_view color,
                                   bool answer) {
    std::optional<Drive> drive;
    const auto topLevel = Fingerprint::topLevel(volume.url);  // before the lock, as in handleMount
    {
        // Added mounted at the volume's path, in one step with its unmount; no other road
        // knows the row yet.
        std::lock_guard held(attachLock_);
        std::optional<std::uint64_t> mount;
        if (answer) {
            mount = takeAnswer(volume);
        } else {
            mount = currentMount(volume.url);
            withdraw(volume.url.string());
        }
        drive = catalog_->addDrive(volume, topLevel, name, color, std::nullopt);
        rememberDevice(drive->id, volume);
        if (mount) attachedMounts_[drive->id] = *mount;
    }
    attached(drive->id, volume);
    return *drive;
}

Drive DriveManager::catalogFolder(const std::filesystem::path& url, std::string_view name, std::string_view color) {
    // A link picked is the volume or folder it leads to: its question, its mount and its drive.
    const auto path = followed(url);
    const auto volume = volumes_->forFolder(path);
    if (!volume) {
        throw std::filesystem::filesystem_error("cannot read this location", path,
                                                std::make_error_code(std::errc::permission_denied));
    }
    catalog_->setIgnored(catalog_->ignoreKey(*volume), false);

    if (volumes_->isVolumeRoot(path) && volume->isExternal()) {
        const DriveMatch match = catalog_->match(*volume);
        if (const auto* known = match.known()) {
            if (!attach(known->drive.id, *volume)) reindexAttached(known->drive.id);
            return known->drive;
        }
        return addVolumeDrive(*volume, name, color, false);
    }
    for (const auto& drive : catalog_->drives()) {
        // Older folder drives may be stored under the link they were added through.
        if (drive.folderPath == path.string() || drive.folderPath == standardised(url).string()) {
            // The folder left behind by a mount that ended is not the drive: reading it would
            // take its emptiness for the drive's. Said, so that the pick is not taken for an add.
            if (!leadsToDrive(drive, *volume, Fingerprint::topLevel(volume->url))) {
                throw std::runtime_error("\u201c" + drive.name +
                                         "\u201d was catalogued from another disk or folder, which is not mounted here now");
            }
            if (!attach(drive.id, *volume)) reindexAttached(drive.id);
            return drive;
        }
    }
    const Drive drive = catalog_->addDrive(*volume, name, color, path.string());
    rememberDevice(drive.id, *volume);
    attached(drive.id, *volume);
    return drive;
}

void DriveManager::reindexAttached(std::int64_t driveId) {
    std::optional<Drive> drive;
    try {
        drive = catalog_->drive(driveId);
    } catch (const std::exception&) {
    }
    if (drive) reindex(*drive);
}

void DriveManager::mergeIntoExisting(const VolumeInfo& volume, std::int64_t driveId) {
    std::optional<std::uint64_t> mount;
    {
        std::lock_guard held(attachLock_);
        mount = takeAnswer(volume);
    }
    // The drive was plugged in at another path since the question was asked: it cannot be this
    // volume, which is asked about again.
    if (!attach(driveId, volume, mount) && attachedElsewhere(driveId, volume)) handleMount(volume, mount);
}

void DriveManager::ignore(const VolumeInfo& volume) { catalog_->setIgnored(catalog_->ignoreKey(volume), true); }

void DriveManager::submit(std::function<void()> task) { submitVolumeTask(std::move(task)); }

void DriveManager::remove(const Drive& drive) {
    cancelWalk(drive.id);
    if (!drive.folderPath) {
        std::string key;
        if (drive.uuid) {
            key = *drive.uuid;
        } else if (const auto probed = drive.isMounted && drive.mountPath ? volumes_->probe(*drive.mountPath) : std::nullopt) {
            key = catalog_->ignoreKey(*probed, drive.id);
        } else {
            key = "fp:" + drive.fingerprint;
        }
        catalog_->setIgnored(key, true);
    }
    catalog_->removeDrive(drive.id);
    emit({DrivesChanged{}});
}

void DriveManager::reindex(const Drive& drive) {
    if (!drive.isMounted || !drive.mountPath) return;
    const std::filesystem::path root(*drive.mountPath);
    std::lock_guard lock(lock_);
    if (stopped_) return;
    auto& cancel = indexTasks_[drive.id];
    cancel.request_stop();  // the drive's previous walk, if any, gives way
    cancel = std::stop_source();
    const std::uint64_t number = lastWalk_ + 1;
    std::optional<std::uint64_t> device;
    if (const auto found = rootDevices_.find(drive.id); found != rootDevices_.end()) device = found->second;
    Tasks::start(tasks_, [self = shared_from_this(), drive, root, stop = cancel.get_token(), number, device]() mutable {
        self->walk(drive, root, stop, number, device);
        self.reset();
    });
    // Queued once the walk's thread exists; the thread looks at the queue under this lock, so not before.
    lastWalk_ = number;
    walks_[drive.id].push_back(number);
}

bool DriveManager::walking(std::int64_t driveId) const {
    std::lock_guard lock(lock_);
    return walks_.contains(driveId);
}

void DriveManager::walk(const Drive& drive, const std::filesystem::path& root, std::stop_token stop,
                        std::uint64_t number, std::optional<std::uint64_t> rootDevice) {
    {
        // The rows a walk read stay as it read them: the drive's earlier walk, told to stop,
        // ends before this one begins.
        std::unique_lock lock(lock_);
        walkEnded_.wait(lock, [&] { return walks_[drive.id].front() == number; });
    }
    // Gives the drive to its next walk on every way out.
    class Turn {
    public:
        Turn(DriveManager& manager, std::int64_t driveId) : manager(manager), driveId(driveId) {}
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() {
            {
                std::lock_guard lock(manager.lock_);
                auto& queued = manager.walks_[driveId];
                queued.pop_front();
                if (queued.empty()) manager.walks_.erase(driveId);
            }
            manager.walkEnded_.notify_all();
        }

    private:
        DriveManager& manager;
        std::int64_t driveId;
    };
    std::optional<Turn> turn(std::in_place, *this, drive.id);
    Diagnostics::shared().note("reading file names: " + drive.name);
    const auto started = std::chrono::steady_clock::now();
    // The walk is shown from its start, not from its first saved batch.
    IndexProgress begun;
    begun.driveId = drive.id;
    emit({Indexing{begun}});
    try {
        const auto report = indexer_.fastLane(
            drive.id, root, [this](const IndexProgress& progress) { emit({Indexing{progress}}); }, stop, rootDevice,
            drive.fsRoot);
        Diagnostics::shared().note("file names read: " + drive.name + " in " + Diagnostics::span(secondsSince(started)) +
                                   " (" + std::to_string(report.added) + " new, " +
                                   (report.finished ? "finished" : "stopped early") + ")");
    } catch (const std::exception& error) {
        Diagnostics::shared().note("reading file names stopped: " + drive.name + ": " + error.what());
    }
    turn.reset();
    emit({DrivesChanged{}});
    // Decided under the lock stop() takes: once stop() has begun, the loop it ends stays ended.
    std::lock_guard lock(lock_);
    if (scheduler_ && !stopped_) scheduler_->poke();
}

void DriveManager::firePendingOpens(const Drive& drive) {
    std::vector<PendingOpen> opens;
    try {
        opens = catalog_->pendingOpens(drive.id);
    } catch (const std::exception&) {
        return;
    }
    for (const auto& pending : opens) {
        if (drive.isMounted && drive.mountPath) {
            const auto file = std::filesystem::path(*drive.mountPath) / pending.file.path;
            std::error_code error;
            if (std::filesystem::exists(file, error)) {
                openNow(file, pending.reveal);
                emit({Opened{pending.file, drive}});
            }
        }
        try {
            catalog_->clearPendingOpen(pending.file.id);
        } catch (const std::exception&) {
        }
    }
}

bool DriveManager::open(const FileRecord& file, bool reveal) {
    const auto drive = catalog_->drive(file.driveId);
    if (!drive) return false;
    if (drive->isMounted && drive->mountPath) {
        const auto path = std::filesystem::path(*drive->mountPath) / file.path;
        std::error_code error;
        if (std::filesystem::exists(path, error)) {
            openNow(path, reveal);
            return true;
        }
    }
    catalog_->queueOpen(file.id, reveal);
    connect(*drive);
    return false;
}

void DriveManager::openNow(const std::filesystem::path& file, bool reveal) {
    if (!workspace_) return;
    if (reveal) {
        workspace_->reveal(file);
    } else {
        workspace_->open(file);
    }
}

void DriveManager::connect(const Drive& drive) {
    if (workspace_ && drive.remoteURL && !drive.isMounted) workspace_->connect(*drive.remoteURL);
}

} // namespace pebblenook
