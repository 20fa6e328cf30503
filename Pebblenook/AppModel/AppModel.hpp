#pragma once

#include "Pebblenook/AppModel/AppWindows.hpp"
#include "Pebblenook/AppModel/LatestRequest.hpp"
#include "Pebblenook/AppModel/ClipScans.hpp"
#include "Pebblenook/AppModel/Moment.hpp"
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/Clock.hpp"
#include "PebblenookCore/Catalog/Date.hpp"
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/DriveWork.hpp"
#include "PebblenookCore/Drives/DriveManager.hpp"
#include "PebblenookCore/Drives/IndexProgress.hpp"
#include "PebblenookCore/Drives/VolumeInfo.hpp"
#include "PebblenookCore/Drives/VolumeSource.hpp"
#include "PebblenookCore/Drives/Workspace.hpp"
#include "PebblenookCore/Faces/DownloadDetail.hpp"
#include "PebblenookCore/Faces/Person.hpp"
#include "PebblenookCore/Media/MediaFacets.hpp"
#include "PebblenookCore/Media/Select.hpp"
#include "PebblenookCore/Media/SelectsFormat.hpp"
#include "PebblenookCore/Search/SearchResult.hpp"
#include "PebblenookCore/Search/Searcher.hpp"
#include "PebblenookCore/Work/Scheduler.hpp"
#include "PebblenookCore/Work/SchedulerStatus.hpp"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

class QThreadPool;

namespace pebblenook::app {

// The application's one model: owns the catalogue, the drive manager and the
// searcher, turns their events into published state on the main thread, and
// runs the application's commands. Views read the getters, listen to the
// change signals (each is emitted after the new value is stored, and only when
// it differs) and call the commands; they never call the core themselves for
// anything that could block, but go through offMain().
class AppModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 pauseOnBatteryBelow READ pauseOnBatteryBelow WRITE setPauseOnBatteryBelow NOTIFY pauseOnBatteryBelowChanged)
    Q_PROPERTY(bool pauseWhileOnBattery READ pauseWhileOnBattery WRITE setPauseWhileOnBattery NOTIFY pauseWhileOnBatteryChanged)
    Q_PROPERTY(bool quietHoursEnabled READ quietHoursEnabled WRITE setQuietHoursEnabled NOTIFY quietHoursEnabledChanged)
    Q_PROPERTY(qint64 quietStart READ quietStart WRITE setQuietStart NOTIFY quietStartChanged)
    Q_PROPERTY(qint64 quietEnd READ quietEnd WRITE setQuietEnd NOTIFY quietEndChanged)
    Q_PROPERTY(bool showDuplicates READ showDuplicates WRITE setShowDuplicates NOTIFY showDuplicatesChanged)
    Q_PROPERTY(bool showPeople READ showPeople WRITE setShowPeople NOTIFY showPeopleChanged)
    Q_PROPERTY(bool speechOn READ speechOn NOTIFY speechOnChanged)
    Q_PROPERTY(bool facesOn READ facesOn NOTIFY facesOnChanged)
    Q_PROPERTY(int peopleVersion READ peopleVersion NOTIFY peopleVersionChanged)
    Q_PROPERTY(qint64 thumbnailCacheBytes READ thumbnailCacheBytes NOTIFY thumbnailCacheBytesChanged)

public:
    // The construction could not open the catalogue; nothing else was started.
    class StartupError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // A volume that resembles a known drive, waiting for the same-drive answer.
    struct Ambiguity {
        VolumeInfo volume;
        Drive candidate;
        double similarity = 0;
        bool operator==(const Ambiguity&) const = default;
    };

    // Runs `action` on the main thread once `delay` has passed.
    using Delay = std::function<void(std::chrono::milliseconds delay, std::function<void()> action)>;
    // Fetches the speech model files into the models folder (SpeechModel::download).
    using SpeechDownload = std::function<void(const std::filesystem::path& models,
                                              const std::function<void(double)>& progress, std::stop_token stop)>;
    // Fetches and installs the face models into the models folder (FaceModel::download).
    using FacesDownload = std::function<void(const std::filesystem::path& models,
                                             const std::function<void(double)>& progress,
                                             const std::function<void(const DownloadDetail&)>& detail,
                                             std::stop_token stop)>;

    // What the application takes from its surroundings; tests replace parts.
    struct Options {
        // None: CatalogPaths::defaultPaths().
        std::optional<CatalogPaths> paths;
        // PEBBLENOOK_SNAPSHOT is present (any value): no log, no drive manager start, no clean-up.
        bool screenshotMode = false;
        // PEBBLENOOK_SNAPSHOT_WORK, read only in screenshot mode.
        std::optional<std::string> screenshotWork;
        // The model's throttles and status window.
        std::shared_ptr<Clock> clock = Clock::system();
        // The background loop's rests and sleeps (a test's fake clock holds them until the
        // test moves it); none: the system's clock.
        std::shared_ptr<Clock> loopClock;
        // None: the log of the process.
        Diagnostics* diagnostics = nullptr;
        // None: the running system's volumes and desktop.
        std::shared_ptr<VolumeSource> volumes;
        std::shared_ptr<Workspace> workspace;
        // None: standardWorkers(catalog).
        std::optional<Scheduler::Workers> workers;
        // None: a single-shot Qt timer on the model.
        Delay after;
        // None: SpeechModel::download with this build's files and sources, offered
        // only when the build names them (SpeechModel::downloadable()).
        SpeechDownload speechDownload;
        // None: FaceModel::download with this build's archive, offered only when
        // the build names it (FaceModel::downloadable()).
        FacesDownload facesDownload;
        // Whether the build has a speech engine; none: SpeechModel::available().
        std::optional<bool> speechEngine;
        // The search's vector models, asked for on a search's first use; none: the
        // image/text and the sentence models of the models folder.
        std::function<std::shared_ptr<TextEncoder>()> imageEncoder;
        std::function<std::shared_ptr<TextEncoder>()> sentenceEncoder;

        // The process environment's choices: screenshot mode and its work preset, and
        // volumes of folders alone when FolderVolumeSource::variable is set.
        static Options fromEnvironment();
    };

    // Seconds between unforced reads of the work counts, at least, and the factor
    // on the last read's duration that stretches the spacing when reads grow slow.
    static constexpr std::chrono::seconds workReadSpacing{5};
    static constexpr std::chrono::seconds facetsReadSpacing{20};
    static constexpr double readSpacingFactor = 20;
    // Folder drives are looked for this often, besides each time the application comes forward.
    static constexpr std::chrono::minutes folderCheckSpacing{3};
    // A status equal to the one shown is dropped within this time.
    static constexpr std::chrono::seconds statusRepeatWindow{1};
    static constexpr std::chrono::milliseconds toastDuration{3500};
    // Unforced notes of changed people data are this far apart at least.
    static constexpr std::chrono::seconds peopleNoteSpacing{4};
    // A person is sorted again this long after the last of a run of single answers.
    static constexpr std::chrono::milliseconds sortWait{700};
    // Earlier than any real time, so the first comparison always lets the action through.
    static constexpr Date distantPast{Date::duration(std::numeric_limits<double>::lowest())};

    // Scheduler settings as the settings table stores them.
    static constexpr std::string_view pauseOnBatteryBelowKey = "pauseOnBatteryBelow";
    static constexpr std::string_view pauseWhileOnBatteryKey = "pauseWhileOnBattery";
    static constexpr std::string_view quietHoursEnabledKey = "quietHoursEnabled";
    static constexpr std::string_view quietStartKey = "quietStart";
    static constexpr std::string_view quietEndKey = "quietEnd";
    static constexpr std::int64_t defaultPauseOnBatteryBelow = 30;
    static constexpr std::int64_t defaultQuietStart = 22;
    static constexpr std::int64_t defaultQuietEnd = 7;

    // Opens the catalogue and starts the core. Throws StartupError when the
    // catalogue cannot be opened; the caller then stops the process in order.
    explicit AppModel(Options options = Options::fromEnvironment(), QObject* parent = nullptr);
    // Releases what the model holds; waits for its background reads to return.
    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // "Pebblenook <version> (<build>)", the launch line of the log.
    static std::string versionLine();

    // --- The core services
    Catalog& catalog() const noexcept { return *catalog_; }
    const std::shared_ptr<Catalog>& sharedCatalog() const noexcept { return catalog_; }
    DriveManager& manager() const noexcept { return *manager_; }
    Scheduler& scheduler() const noexcept { return *scheduler_; }
    Searcher& searcher() const noexcept { return *searcher_; }
    Diagnostics& diagnostics() const noexcept { return *diagnostics_; }
    Clock& clock() const noexcept { return *clock_; }
    bool screenshotMode() const noexcept { return screenshotMode_; }

    // --- The application's windows
    // The application's; one that does nothing until the application hands its own.
    AppWindows& windows() const noexcept;
    // None: back to the one that does nothing.
    void setWindows(AppWindows* windows) noexcept { windows_ = windows; }

    // --- Background reads
    // Runs body(catalog) on a worker thread and hands its value to done(value) on
    // the main thread, unless `context` is gone by then. Any thread may call it;
    // calls run side by side. body must not throw: it turns catalogue failures
    // into a value (none, an empty list, 0). Should it throw anyway, the failure
    // is logged and done is not called.
    template <class Body, class Done>
    void offMain(Body body, const QObject* context, Done done);
    // The same, but done runs only while `ticket` is still the request's latest:
    // an answer to a request that a newer one replaced is dropped. `request`
    // must live as long as `context` (make it a member of the context).
    template <class Body, class Done>
    void offMain(LatestRequest& request, Body body, const QObject* context, Done done);
    // Main thread: returns once every background read has finished and its answer
    // was handed on (or dropped). For tests and an orderly quit.
    void waitForReads();

    // --- Published state
    const std::vector<Drive>& drives() const noexcept { return drives_; }
    const QString& hotKeyLabel() const noexcept { return hotKeyLabel_; }
    void setHotKeyLabel(const QString& label);
    const std::optional<QString>& hotKeyMessage() const noexcept { return hotKeyMessage_; }
    void setHotKeyMessage(const std::optional<QString>& message);
    // The latest report of each walk that runs now; a walk's entry goes when it ends.
    const std::map<std::int64_t, IndexProgress>& progress() const noexcept { return progress_; }
    const SchedulerStatus& schedulerStatus() const noexcept { return schedulerStatus_; }
    // The status from launch until the background loop's first report: at work, on no
    // pass yet, since its first round is looking for work. (No loop runs in screenshot
    // mode: there it is idle unless preset.)
    static inline const SchedulerStatus startingStatus = SchedulerStatus::working("", 0);
    const std::map<std::int64_t, DriveWork>& work() const noexcept { return work_; }
    std::optional<std::int64_t> workingDriveId() const noexcept { return workingDriveId_; }
    const std::optional<QString>& toast() const noexcept { return toast_; }
    // The question the new-drive prompt shows, about a new volume or about a look-alike of a
    // drive: at most one of the two is set. Questions asked meanwhile wait behind it, in the
    // order they came, and the first of them shows once its volume goes or its answer has been
    // given (which reads the volume off the main thread). A question about a volume whose
    // answer is still under way waits for it to land; one about another volume does not.
    const std::optional<VolumeInfo>& onboarding() const noexcept { return onboarding_; }
    const std::optional<Ambiguity>& ambiguity() const noexcept { return ambiguity_; }
    // No question shows, and another waits for the answer about its own volume to land.
    bool questionWaitsOnAnswer() const noexcept { return !onboarding_ && !ambiguity_ && !waitingQuestions_.empty(); }
    // The colours of the drives listed and of the drives being added, which are not listed yet.
    std::vector<std::string> takenColors() const;
    // Asks about the volume. A volume asked about again keeps its place with the later question,
    // shown or waiting.
    void ask(const VolumeInfo& volume);
    void ask(const Ambiguity& question);
    // The volume's question goes, shown or waiting.
    void withdraw(const VolumeInfo& volume);
    std::optional<std::int64_t> selectedDriveId() const noexcept { return selectedDriveId_; }
    // Selecting a drive (not none) hides the duplicates and people pages.
    void setSelectedDriveId(std::optional<std::int64_t> driveId);
    bool showDuplicates() const noexcept { return showDuplicates_; }
    void setShowDuplicates(bool show);
    bool showPeople() const noexcept { return showPeople_; }
    void setShowPeople(bool show);
    const std::optional<Drive>& confirmRemove() const noexcept { return confirmRemove_; }
    void setConfirmRemove(const std::optional<Drive>& drive);
    // The folder the next drive page opens; not published.
    std::optional<std::string> pendingFolder;

    // The scheduler settings; every change is stored and handed to the scheduler.
    std::int64_t pauseOnBatteryBelow() const noexcept { return pauseOnBatteryBelow_; }
    void setPauseOnBatteryBelow(std::int64_t percent);
    bool pauseWhileOnBattery() const noexcept { return pauseWhileOnBattery_; }
    void setPauseWhileOnBattery(bool on);
    bool quietHoursEnabled() const noexcept { return quietHoursEnabled_; }
    void setQuietHoursEnabled(bool on);
    std::int64_t quietStart() const noexcept { return quietStart_; }
    void setQuietStart(std::int64_t hour);
    std::int64_t quietEnd() const noexcept { return quietEnd_; }
    void setQuietEnd(std::int64_t hour);
    // The user's pause of all enrichment: kept in the scheduler's settings only, so
    // every launch starts unpaused. Setting it restarts the loop so it obeys at once.
    bool userPaused() const;
    void setUserPaused(bool paused);

    std::int64_t thumbnailCacheBytes() const noexcept { return thumbnailCacheBytes_; }
    bool speechOn() const noexcept { return speechOn_; }
    // What this build can do, fixed for the run: transcribe at all, read text in pictures
    // (Tesseract finds its English data; taken to be so until start-up has looked), and
    // fetch the speech and face models (a build that names no digest cannot).
    bool speechEngine() const noexcept { return speechEngine_; }
    bool readsText() const noexcept { return readsText_; }
    bool speechDownloadOffered() const noexcept { return speechDownloadOffered_; }
    bool facesDownloadOffered() const noexcept { return facesDownloadOffered_; }
    // The errors the switches report when the build cannot do what they ask.
    static inline const QString noSpeechEngineText =
        QStringLiteral("This build can't transcribe speech: it was made without whisper.cpp.");
    static inline const QString noSpeechSourceText =
        QStringLiteral("This build names no source for the speech model, so it can't download it.");
    static inline const QString noFacesSourceText =
        QStringLiteral("This build names no source for the face models, so it can't download them.");
    const std::optional<double>& speechDownload() const noexcept { return speechDownload_; }
    const std::optional<QString>& speechError() const noexcept { return speechError_; }
    const MediaFacets& mediaFacets() const noexcept { return mediaFacets_; }
    bool facesOn() const noexcept { return facesOn_; }
    const std::optional<double>& facesDownload() const noexcept { return facesDownload_; }
    const std::optional<QString>& facesError() const noexcept { return facesError_; }
    int peopleVersion() const noexcept { return peopleVersion_; }
    const std::vector<Person>& namedPeople() const noexcept { return namedPeople_; }
    std::optional<std::int64_t> peopleDriveId() const noexcept { return peopleDriveId_; }
    // The People page's drive filter; none: every drive.
    void setPeopleDriveId(std::optional<std::int64_t> driveId);
    const std::optional<QString>& facesDownloadDetail() const noexcept { return facesDownloadDetail_; }
    const std::vector<Select>& selects() const noexcept { return selects_; }

    // --- The core's callbacks: any thread; they copy the value, queue it for the
    // main thread and return at once. A value arriving after the model is gone is dropped.
    void receive(const DriveManager::Event& event);
    void receive(const SchedulerStatus& status);

    // --- Commands
    // Reloads the drive list, picks the first drive when nothing is shown, and
    // starts the preview-cache measurement, the work counts and the facets.
    void refreshDrives();
    // Shows `text` for toastDuration unless another text replaces it first.
    void showToast(const QString& text);
    // Shows `text`, or clears the toast, with no timer: the screenshot tool's shots.
    void setStandingToast(std::optional<QString> text);
    // Re-reads the work counts unless a read is in flight or, unforced, it is too soon.
    void refreshWork(bool force);
    // Re-reads the media facets the same way; changed facets reset the search vocabulary.
    void refreshFacets(bool force);
    // Measures the stored previews again in the background (after the one under way, if any).
    void measureThumbnailCache();
    // Switches speech transcripts on or off, downloading the model first when missing.
    void setSpeech(bool on);
    // People data may have changed: bumps peopleVersion and reloads the named
    // people, at most every peopleNoteSpacing (and only with Find people on) unless `now`.
    void notePeopleChanged(bool now);
    // Re-reads the named people.
    void reloadPeople();
    // Re-reads the selects list.
    void reloadSelects();
    // Restarts the drive's walk when the catalogue says it is mounted, else says why not.
    void rescan(const Drive& drive);
    // Asks to remove the selected drive; beeps when no listed drive is selected.
    void confirmRemoveSelected();
    // Show the duplicates or the people page in place of a drive page.
    void openDuplicates();
    void openPeople();

    // --- Drive commands
    // Answers of the new-drive prompt for the volume in `onboarding` or `ambiguity`.
    void finishOnboarding(const QString& name, const QString& color);
    void skipOnboarding();
    void resolveAmbiguity(bool sameDrive, const QString& newName, const QString& color);
    // Asks for a folder or disk with a dialog and catalogues it (addFolder).
    void addFolderOrDisk();
    // Catalogues one folder or volume as a drive; a failure toasts "Couldn't add ...". Reads the
    // folder off the main thread and returns at once; the outcome comes back on the main thread.
    // A folder picked while an answer or an add about it is under way is added once that lands.
    void addFolder(const std::filesystem::path& folder);
    // Removes the drive from the catalogue (after the window's confirmation).
    void forget(const Drive& drive);
    // Opens the file (reveal: shows it in its folder) now when its drive is
    // there, else keeps the open for when the drive comes back and says so.
    void open(const SearchResult& hit, bool reveal);
    void open(const FileRecord& file, bool reveal);
    // What an open did: the file went to the desktop now, its open waits for its
    // drive (and a toast says so), or the open could not even be kept (a toast too).
    enum class OpenOutcome { opened, waiting, failed };
    // The same open as open(hit, reveal), telling what happened, so that a panel
    // can close only once the file really opened.
    OpenOutcome openReporting(const SearchResult& hit, bool reveal);
    // The stored image of a hit: its scene picture, else its preview; none without one.
    std::optional<std::filesystem::path> thumbnail(const SearchResult& hit) const;
    // The three stored frames of a video with a preview; empty otherwise.
    std::vector<std::filesystem::path> frames(const FileRecord& file) const;

    // --- Faces and people
    // Switches Find people on or off, downloading the face models first when missing.
    void setFaces(bool on);
    // Stops a running face-model download.
    void stopFacesDownload();
    // Switches Find people off and deletes every face, person, answer and the face models.
    void deleteAllFaceData();
    // Stores the folder the faces pass looks in first; returns an error text or none.
    std::optional<QString> lookForPeopleFirst(std::int64_t driveId, const std::string& folder);
    // Re-sorts one person's faces in the background, after a short wait when `wait`.
    void sortPersonSoon(std::int64_t personId, bool wait);

    // --- Selects and clips
    void setSelectNote(std::int64_t id, const QString& note);
    // Removes one select, or all of them, from the catalogue and the list; the clips stay as they are.
    void removeSelect(std::int64_t id);
    void clearSelects();
    // Moves the selects at `from` (offsets before the move) before offset `to` and stores the order.
    void moveSelects(const std::vector<int>& from, int to);
    // Asks where to save and writes the selects in that format.
    void exportSelects(SelectsFormat format);
    // The save dialog's choices for a format: its own files first, then all files.
    static QStringList exportFilters(SelectsFormat format);
    // Writes the selects to `target` in that format; false (and a toast) on failure.
    bool exportSelects(SelectsFormat format, const std::filesystem::path& target);
    // True when the desktop has a handler for FCPXML files; asked anew on each call.
    bool editorInstalled() const;
    // Hands the selects as FCPXML to the desktop's handler for that file type.
    void openSelectsInEditor();
    // The said lines and scene changes of one clip, ordered by time, with how far
    // its scans have come, handed to done on the main thread unless `context` is gone.
    void moments(std::int64_t fileId, const QObject* context, std::function<void(std::vector<Moment>, ClipScans)> done);

    // --- Display texts
    // Bytes done of total, the speed and the time left of a model download.
    static QString downloadWords(const DownloadDetail& detail);
    // "Pebblenook Selects " and the local date and time, fresh on every call.
    static QString exportTitle();

Q_SIGNALS:
    void drivesChanged();
    void hotKeyLabelChanged();
    void hotKeyMessageChanged();
    void progressChanged();
    void schedulerStatusChanged();
    void workChanged();
    void workingDriveIdChanged();
    void toastChanged();
    void onboardingChanged();
    void ambiguityChanged();
    void selectedDriveIdChanged();
    void showDuplicatesChanged();
    void showPeopleChanged();
    void confirmRemoveChanged();
    void pauseOnBatteryBelowChanged();
    void pauseWhileOnBatteryChanged();
    void quietHoursEnabledChanged();
    void quietStartChanged();
    void quietEndChanged();
    void userPausedChanged();
    void thumbnailCacheBytesChanged();
    void speechOnChanged();
    void readsTextChanged();
    void speechDownloadChanged();
    void speechErrorChanged();
    void mediaFacetsChanged();
    void facesOnChanged();
    void facesDownloadChanged();
    void facesErrorChanged();
    void peopleVersionChanged();
    void namedPeopleChanged();
    void peopleDriveIdChanged();
    void facesDownloadDetailChanged();
    void selectsChanged();
    // The new-drive prompt should be shown (a volume needs onboarding or is ambiguous).
    void drivePromptRequested();
    // An answer has landed, and the question next in line, if any, shows.
    void answerLanded();

private:
    // Mailbox of the core's callbacks: they run on core threads and reach the
    // model only through it, and not at all once the model is gone.
    class Inbox;

    // The five scheduler settings as the settings table holds them.
    struct SchedulerValues {
        std::int64_t pauseOnBatteryBelow = defaultPauseOnBatteryBelow;
        bool pauseWhileOnBattery = false;
        bool quietHoursEnabled = false;
        std::int64_t quietStart = defaultQuietStart;
        std::int64_t quietEnd = defaultQuietEnd;
    };
    // Any thread: the five rows, read all before any is written (unreadable or
    // malformed rows give their defaults), and written back.
    static SchedulerValues readSchedulerValues(Catalog& catalog);
    static void writeSchedulerValues(Catalog& catalog, const SchedulerValues& values);

    void openCatalog(const Options& options);
    // The launch's reads, off the main thread: the scheduler settings, the drive
    // list and the speech and faces switches; then the drive manager starts.
    void startUp();
    void persistSettings();
    void applySchedulerSettings();
    void installCallbacks();
    // A folder drive's folder has no mount to announce it: it is looked for when the
    // application comes forward and every folderCheckSpacing.
    void watchFolderDrives();
    void presetScreenshotWork(const std::optional<std::string>& value);
    void startCleanUp();
    // Publishes a freshly read drive list, then what follows from it (refreshDrives).
    void showDrives(std::vector<Drive> list);

    // A question of the new-drive prompt: a new volume, or a look-alike of a drive.
    using Question = std::variant<VolumeInfo, Ambiguity>;
    void enqueue(Question question);
    // Puts `question` on screen in place of the one shown; none: nothing is shown.
    void showQuestion(const std::optional<Question>& question);
    // The question shown was answered or went: the first waiting one takes its place.
    void showNextQuestion();
    // Drive work given to the drive manager: the volume or folder it reads, and the colour of
    // the drive it adds, if it adds one.
    struct DriveWorkUnderWay {
        std::filesystem::path about;
        std::optional<std::string> color;
    };
    // Runs `call` on a thread of the drive manager's, since it reads a volume, which may have
    // stopped answering; then `landed` on the main thread with the call's failure, if any.
    void onManagerThread(std::function<void(DriveManager&)> call, std::function<void(std::exception_ptr)> landed);
    // The same, with `work` under way until it lands: questions about its volume wait for it,
    // and its colour counts as taken; then, with nothing on screen, the next waiting question shows.
    void giveDriveWork(DriveWorkUnderWay work, std::function<void(DriveManager&)> call,
                       std::function<void(std::exception_ptr)> landed);
    // An answer: drive work about the volume asked about.
    void answer(DriveWorkUnderWay work, std::function<void(DriveManager&)> call,
                std::function<void(const std::optional<QString>&)> landed);
    bool driveWorkAbout(const std::filesystem::path& about) const;
    // A folder picked, as the drive manager found it: followed, and whether it is a volume's root.
    struct PickedFolder {
        std::filesystem::path picked;
        std::filesystem::path folder;
        std::filesystem::path home;
        bool isRoot = false;
        std::optional<std::string> volumeName;
    };
    void addPickedFolder(const PickedFolder& found);

    void handle(const DriveManager::Event& event);
    void report(const SchedulerStatus& status);

    void setDrives(std::vector<Drive> drives);
    void setWork(std::map<std::int64_t, DriveWork> work);
    void setWorkingDriveId(std::optional<std::int64_t> driveId);
    void setSchedulerStatus(SchedulerStatus status);
    void setToast(std::optional<QString> text);
    void setThumbnailCacheBytes(std::int64_t bytes);
    void setSpeechOn(bool on);
    void setReadsText(bool reads);
    void setSpeechDownload(std::optional<double> fraction);
    void setSpeechError(std::optional<QString> error);
    void setMediaFacets(MediaFacets facets);
    void setFacesOn(bool on);
    void setNamedPeople(std::vector<Person> people);
    void setSelects(std::vector<Select> selects);
    void setFacesDownload(std::optional<double> fraction);
    void setFacesDownloadDetail(std::optional<QString> detail);
    void setFacesError(std::optional<QString> error);
    // Switches Find people on for good once the models are there.
    void facesReady(bool afterDownload);
    // Regroups and re-reads faces in the background when a newer way of doing it is due.
    void startFaceGroupUpgrade();
    void sortPerson(std::int64_t personId);
    // Writes `text` to `target` as UTF-8 through a temporary file moved over it;
    // none on success, else the reason.
    static std::optional<QString> writeAtomically(const std::filesystem::path& target, const std::string& text);

    Date now() const { return clock_->now(); }
    void later(std::chrono::milliseconds delay, std::function<void()> action);
    // Runs `task` on the pool of background reads.
    void runOffMain(std::function<void()> task);
    // Queues actions for the main thread from any thread, for as long as the model lives.
    std::function<void(std::function<void()>)> mainThreadPoster() const;
    // Queues the answer of a read for the main thread; dropped when the model is gone by then.
    void postRead(std::function<void()> answer);
    // A read's body threw: the failure is logged and there is no answer.
    void readFailed(const char* what);

    std::shared_ptr<Clock> clock_;
    Diagnostics* diagnostics_ = nullptr;
    AppWindows* windows_ = nullptr;
    bool screenshotMode_ = false;
    Delay after_;
    SpeechDownload speechDownloadFunction_;
    FacesDownload facesDownloadFunction_;
    std::unique_ptr<QThreadPool> reads_;
    // Reads started whose answer has not been handed on yet.
    std::atomic<int> pendingReads_{0};
    std::shared_ptr<Inbox> inbox_;

    std::shared_ptr<Catalog> catalog_;
    std::shared_ptr<Scheduler> scheduler_;
    std::shared_ptr<DriveManager> manager_;
    std::unique_ptr<Searcher> searcher_;
    std::shared_ptr<VolumeSource> volumes_;
    std::shared_ptr<Workspace> workspace_;

    std::vector<Drive> drives_;
    QString hotKeyLabel_;
    std::optional<QString> hotKeyMessage_;
    std::map<std::int64_t, IndexProgress> progress_;
    SchedulerStatus schedulerStatus_ = SchedulerStatus::idle();
    std::map<std::int64_t, DriveWork> work_;
    std::optional<std::int64_t> workingDriveId_;
    std::optional<QString> toast_;
    std::optional<VolumeInfo> onboarding_;
    std::optional<Ambiguity> ambiguity_;
    // The questions behind the one shown, in the order they were asked.
    std::deque<Question> waitingQuestions_;
    // Drive work given whose call of the drive manager has not returned yet, by number.
    std::map<std::uint64_t, DriveWorkUnderWay> driveWork_;
    std::uint64_t lastDriveWork_ = 0;
    // Folders picked while drive work about them was under way: each is added once it has landed.
    std::vector<PickedFolder> picksWaiting_;
    std::optional<std::int64_t> selectedDriveId_;
    bool showDuplicates_ = false;
    bool showPeople_ = false;
    std::optional<Drive> confirmRemove_;
    std::int64_t pauseOnBatteryBelow_ = defaultPauseOnBatteryBelow;
    bool pauseWhileOnBattery_ = false;
    bool quietHoursEnabled_ = false;
    std::int64_t quietStart_ = defaultQuietStart;
    std::int64_t quietEnd_ = defaultQuietEnd;
    std::int64_t thumbnailCacheBytes_ = 0;
    Date lastStatusAt_ = distantPast;
    bool readingWork_ = false;
    Date nextWorkRead_ = distantPast;
    bool speechOn_ = false;
    bool speechEngine_ = false;
    bool readsText_ = true;
    bool speechDownloadOffered_ = false;
    bool facesDownloadOffered_ = false;
    std::optional<double> speechDownload_;
    std::optional<QString> speechError_;
    MediaFacets mediaFacets_;
    bool readingFacets_ = false;
    Date nextFacetsRead_ = distantPast;
    bool facesOn_ = false;
    std::optional<double> facesDownload_;
    std::optional<QString> facesError_;
    int peopleVersion_ = 0;
    std::vector<Person> namedPeople_;
    Date lastPeopleNote_ = distantPast;
    std::optional<std::int64_t> peopleDriveId_;
    std::optional<QString> facesDownloadDetail_;
    std::vector<Select> selects_;
    bool measuringCache_ = false;
    bool measureCacheAgain_ = false;
    // Folder drives that went away during this run; their coming back is told.
    std::set<std::int64_t> foldersAway_;

    // The latest request to sort each person; a waiting sort runs only while it is the latest.
    std::map<std::int64_t, std::uint64_t> sortTickets_;
    // Counts face-model downloads; the end of one that is no longer the latest is dropped.
    std::uint64_t facesDownloadRun_ = 0;

    // The speech-model download; stopped and joined when the model goes.
    std::jthread speechDownloadThread_;
    // The face-model download, the same way.
    std::jthread facesDownloadThread_;
    // Asked to stop when the model goes, so that quitting does not wait out a long regrouping.
    std::stop_source faceUpgradeStop_;
};

template <class Body, class Done>
void AppModel::offMain(Body body, const QObject* context, Done done) {
    using Result = std::invoke_result_t<Body&, Catalog&>;
    // std::function wants copyable callables; the shares keep move-only captures working.
    auto work = std::make_shared<Body>(std::move(body));
    auto deliver = std::make_shared<Done>(std::move(done));
    QPointer<const QObject> receiver(context);
    ++pendingReads_;
    runOffMain([this, catalog = catalog_, work, deliver, receiver] {
        try {
            if constexpr (std::is_void_v<Result>) {
                (*work)(*catalog);
                postRead([deliver, receiver] {
                    if (receiver) (*deliver)();
                });
            } else {
                auto value = std::make_shared<Result>((*work)(*catalog));
                postRead([deliver, receiver, value] {
                    if (receiver) (*deliver)(std::move(*value));
                });
            }
        } catch (const std::exception& error) {
            readFailed(error.what());
        } catch (...) {
            readFailed("unknown error");
        }
    });
}

template <class Body, class Done>
void AppModel::offMain(LatestRequest& request, Body body, const QObject* context, Done done) {
    const LatestRequest::Ticket ticket = request.next();
    using Result = std::invoke_result_t<Body&, Catalog&>;
    if constexpr (std::is_void_v<Result>) {
        offMain(std::move(body), context, [&request, ticket, done = std::move(done)]() mutable {
            if (request.isCurrent(ticket)) done();
        });
    } else {
        offMain(std::move(body), context, [&request, ticket, done = std::move(done)](Result value) mutable {
            if (request.isCurrent(ticket)) done(std::move(value));
        });
    }
}

} // namespace pebblenook::app
