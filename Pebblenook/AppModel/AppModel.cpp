#include "Pebblenook/AppModel/AppModel.hpp"

#include "Pebblenook/AppModel/HandOff.hpp"
#include "Pebblenook/AppModel/LazyTextEncoder.hpp"
#include "Pebblenook/AppModel/PlatformWords.hpp"
#include "Pebblenook/AppModel/ScreenshotWork.hpp"
#include "Pebblenook/AppModel/SettingText.hpp"
#include "PebblenookCore/CLIP/CLIPModel.hpp"
#include "PebblenookCore/CLIP/Embedder.hpp"
#include "PebblenookCore/Drives/FolderVolumeSource.hpp"
#include "PebblenookCore/Drives/SystemVolumeSource.hpp"
#include "PebblenookCore/Faces/FaceModel.hpp"
#include "PebblenookCore/Media/SpeechModel.hpp"
#include "PebblenookCore/Platform/DesktopWorkspace.hpp"
#include "PebblenookCore/Platform/TextRecognizer.hpp"
#include "PebblenookCore/Work/StandardWorkers.hpp"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace pebblenook::app {

class AppModel::Inbox {
public:
    explicit Inbox(AppModel* model) : model_(model) {}

    void post(std::function<void()> action) {
        std::lock_guard held(lock_);
        if (!model_) return;
        // An event posted to the model is discarded with it, should it go first.
        HandOff::give([&] {
            QMetaObject::invokeMethod(
                model_,
                [action = HandOff::Parcel(std::move(action))] {
                    const auto taken = HandOff::take();
                    (*action)();
                },
                Qt::QueuedConnection);
        });
    }
    void close() {
        std::lock_guard held(lock_);
        model_ = nullptr;
    }

private:
    std::mutex lock_;
    AppModel* model_;
};

namespace {

QString workspaceFailureText(bool reveal, const std::filesystem::path& file) {
    const QString name = QString::fromStdString(file.filename().string());
    if (reveal) return QStringLiteral("Couldn't show ") + name + QStringLiteral(": no file manager opened its folder");
    return QStringLiteral("Couldn't open ") + name + QStringLiteral(": no application on ") +
           QString::fromLatin1(PlatformWords::thisComputer) + QStringLiteral(" opens this kind of file");
}

// The windows while no application has handed its own: nothing opens.
class NoWindows final : public AppWindows {
public:
    void showMarker(std::int64_t, std::optional<double>) override {}
    void showSelects() override {}
    void setPreview(const std::vector<PreviewCandidate>&, std::optional<std::int64_t>) override {}
    void togglePreview() override {}
    bool previewShown() const override { return false; }
};

} // namespace

AppWindows& AppModel::windows() const noexcept {
    static NoWindows none;
    return windows_ ? *windows_ : none;
}

AppModel::Options AppModel::Options::fromEnvironment() {
    Options options;
    options.screenshotMode = std::getenv("PEBBLENOOK_SNAPSHOT") != nullptr;
    if (const char* work = std::getenv("PEBBLENOOK_SNAPSHOT_WORK")) options.screenshotWork = std::string(work);
    if (std::getenv(FolderVolumeSource::variable) != nullptr) options.volumes = std::make_shared<FolderVolumeSource>();
    return options;
}

AppModel::AppModel(Options options, QObject* parent)
    : QObject(parent),
      clock_(options.clock ? options.clock : Clock::system()),
      diagnostics_(options.diagnostics ? options.diagnostics : &Diagnostics::shared()),
      screenshotMode_(options.screenshotMode),
      after_(std::move(options.after)),
      speechDownloadFunction_(std::move(options.speechDownload)),
      facesDownloadFunction_(std::move(options.facesDownload)),
      reads_(std::make_unique<QThreadPool>()),
      inbox_(std::make_shared<Inbox>(this)),
      hotKeyLabel_(QString::fromUtf8(PlatformWords::defaultHotKeyLabel)),
      speechEngine_(options.speechEngine.value_or(SpeechModel::available())),
      // A download function of the caller's names its own source.
      speechDownloadOffered_(speechDownloadFunction_ || SpeechModel::downloadable()),
      facesDownloadOffered_(facesDownloadFunction_ || FaceModel::downloadable()) {
    if (!speechDownloadFunction_) {
        speechDownloadFunction_ = [](const std::filesystem::path& models, const std::function<void(double)>& progress,
                                     std::stop_token stop) { SpeechModel::download(models, progress, stop); };
    }
    if (!facesDownloadFunction_) {
        facesDownloadFunction_ = [](const std::filesystem::path& models, const std::function<void(double)>& progress,
                                    const std::function<void(const DownloadDetail&)>& detail,
                                    std::stop_token stop) { FaceModel::download(models, progress, detail, stop); };
    }

    openCatalog(options);
    if (!screenshotMode_) diagnostics_->attach(catalog_->paths().root(), versionLine());
    if (!screenshotMode_) schedulerStatus_ = startingStatus;

    scheduler_ = std::make_shared<Scheduler>(catalog_, options.workers ? *options.workers : standardWorkers(catalog_),
                                             options.loopClock ? options.loopClock : Clock::system(),
                                             platform::PowerState(), *diagnostics_);
    volumes_ = options.volumes ? options.volumes : std::make_shared<SystemVolumeSource>();
    workspace_ = options.workspace ? options.workspace : std::make_shared<platform::DesktopWorkspace>();
    DriveManager::Services services;
    services.volumes = volumes_;
    services.scheduler = scheduler_;
    services.workspace = workspace_;
    manager_ = DriveManager::create(catalog_, std::move(services));
    // The vector leg's query models, when their files are in the models folder:
    // loaded by the first search that needs them, never here on the main thread.
    const auto models = catalog_->paths().models();
    auto image = options.imageEncoder ? options.imageEncoder : [models]() -> std::shared_ptr<TextEncoder> {
        return CLIPModel::shared(models);
    };
    auto sentence = options.sentenceEncoder ? options.sentenceEncoder : [models]() -> std::shared_ptr<TextEncoder> {
        return Embedder::shared(models);
    };
    searcher_ = std::make_unique<Searcher>(
        catalog_, Searcher::Encoders{std::make_shared<LazyTextEncoder>(std::string(CLIPModel::modelName), std::move(image)),
                                     std::make_shared<LazyTextEncoder>(std::string(Embedder::modelName), std::move(sentence))});

    installCallbacks();
    // Looking for Tesseract's English data loads it: off the main thread, and apart from the
    // launch's reads so that neither the drive list nor the background loop waits for it.
    // Screenshot mode runs no loop: nothing waits there.
    if (!screenshotMode_) {
        offMain([](Catalog&) { return platform::TextRecognizer::available(); }, this,
                [this](bool reads) { setReadsText(reads); });
    }
    // The settings, the switches and the drive list are read off the main thread;
    // the drive manager starts once the scheduler has its settings.
    startUp();
    reloadSelects();
    if (screenshotMode_) presetScreenshotWork(options.screenshotWork);
    if (!screenshotMode_) startCleanUp();
}

AppModel::~AppModel() {
    inbox_->close();
    faceUpgradeStop_.request_stop();
    for (std::jthread* thread : {&speechDownloadThread_, &facesDownloadThread_}) {
        if (!thread->joinable()) continue;
        thread->request_stop();
        thread->join();
    }
    // Reads hold the catalogue, not the model; their answers are dropped by the closed inbox.
    reads_->waitForDone();
}

void AppModel::openCatalog(const Options& options) {
    std::optional<CatalogPaths> paths = options.paths;
    try {
        if (!paths) paths = CatalogPaths::defaultPaths();
        // Opened on the main thread: the catalogue's long builds give way to its writes.
        catalog_ = std::make_shared<Catalog>(*paths);
    } catch (const std::exception& error) {
        const std::string where = paths ? " at " + paths->root().string() : std::string();
        throw StartupError("Pebblenook can't open its catalogue" + where + ": " + error.what());
    }
}

// --- Scheduler settings

AppModel::SchedulerValues AppModel::readSchedulerValues(Catalog& catalog) {
    // Every row is read before any is written, so a row not read yet is never overwritten.
    const auto read = [&catalog](std::string_view key) -> std::optional<std::string> {
        try {
            return catalog.setting(key);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    const auto pauseBelow = read(pauseOnBatteryBelowKey);
    const auto whileOnBattery = read(pauseWhileOnBatteryKey);
    const auto quietEnabled = read(quietHoursEnabledKey);
    const auto start = read(quietStartKey);
    const auto end = read(quietEndKey);

    const auto integer = [](const std::optional<std::string>& text, std::int64_t fallback) {
        const auto value = text ? SettingText::integer(*text) : std::nullopt;
        return value.value_or(fallback);
    };
    const auto flag = [](const std::optional<std::string>& text) { return text && SettingText::flag(*text); };
    return {integer(pauseBelow, defaultPauseOnBatteryBelow), flag(whileOnBattery), flag(quietEnabled),
            integer(start, defaultQuietStart), integer(end, defaultQuietEnd)};
}

void AppModel::writeSchedulerValues(Catalog& catalog, const SchedulerValues& values) {
    const std::pair<std::string_view, std::string> rows[] = {
        {pauseOnBatteryBelowKey, std::to_string(values.pauseOnBatteryBelow)},
        {pauseWhileOnBatteryKey, SettingText::flagText(values.pauseWhileOnBattery)},
        {quietHoursEnabledKey, SettingText::flagText(values.quietHoursEnabled)},
        {quietStartKey, std::to_string(values.quietStart)},
        {quietEndKey, std::to_string(values.quietEnd)},
    };
    for (const auto& [key, value] : rows) {
        try {
            catalog.setSetting(key, value);
        } catch (const std::exception&) {
            // The field keeps its value and the scheduler still receives it.
        }
    }
}

void AppModel::startUp() {
    struct Found {
        SchedulerValues settings;
        std::vector<Drive> drives;
        bool speechReady = false;
        bool facesReady = false;
    };
    offMain(
        [markUnmounted = !screenshotMode_](Catalog& catalog) {
            Found found;
            found.settings = readSchedulerValues(catalog);
            // Writes back exactly what was loaded, and the defaults of rows that were missing.
            writeSchedulerValues(catalog, found.settings);
            try {
                // As the drive manager's start does: no drive shows as plugged in from a
                // run that ended without unplugging it.
                if (markUnmounted) catalog.markAllUnmounted();
                found.drives = catalog.drives();
            } catch (const std::exception&) {
                // Empty until the next refresh.
            }
            try {
                found.speechReady = catalog.speechReady();
            } catch (const std::exception&) {
            }
            try {
                found.facesReady = catalog.facesEnabled() && FaceModel::isInstalled(catalog.paths().models());
            } catch (const std::exception&) {
            }
            return found;
        },
        this,
        [this](Found found) {
            const auto assign = [](auto& field, auto value) {
                const bool changed = field != value;
                field = value;
                return changed;
            };
            const SchedulerValues& loaded = found.settings;
            const bool batteryChanged = assign(pauseOnBatteryBelow_, loaded.pauseOnBatteryBelow);
            const bool whileChanged = assign(pauseWhileOnBattery_, loaded.pauseWhileOnBattery);
            const bool quietChanged = assign(quietHoursEnabled_, loaded.quietHoursEnabled);
            const bool startChanged = assign(quietStart_, loaded.quietStart);
            const bool endChanged = assign(quietEnd_, loaded.quietEnd);
            // The scheduler has its settings before the background loop ever runs.
            applySchedulerSettings();
            if (batteryChanged) Q_EMIT pauseOnBatteryBelowChanged();
            if (whileChanged) Q_EMIT pauseWhileOnBatteryChanged();
            if (quietChanged) Q_EMIT quietHoursEnabledChanged();
            if (startChanged) Q_EMIT quietStartChanged();
            if (endChanged) Q_EMIT quietEndChanged();
            if (!screenshotMode_) {
                manager_->start(false);
                // Folders are looked for once the manager runs, never before.
                watchFolderDrives();
                // What a walk that never ended left to build is built now, off the main
                // thread: the window never waited for it.
                catalog_->firstWalkHold().startCatchUp();
            }
            showDrives(std::move(found.drives));
            setSpeechOn(speechEngine_ && found.speechReady);
            setFacesOn(found.facesReady);
            reloadPeople();
            startFaceGroupUpgrade();
        });
}

void AppModel::persistSettings() {
    writeSchedulerValues(*catalog_, {pauseOnBatteryBelow_, pauseWhileOnBattery_, quietHoursEnabled_, quietStart_, quietEnd_});
    applySchedulerSettings();
}

void AppModel::applySchedulerSettings() {
    // The loop counts in int; stored values beyond it act like the nearest it has.
    const auto narrow = [](std::int64_t value) {
        return int(std::clamp<std::int64_t>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    };
    SchedulerSettings settings = scheduler_->settings();
    settings.pauseOnBatteryBelow = narrow(pauseOnBatteryBelow_);
    settings.pauseWhileOnBattery = pauseWhileOnBattery_;
    settings.quietHours = quietHoursEnabled_
                              ? std::optional(SchedulerSettings::QuietHours{narrow(quietStart_), narrow(quietEnd_)})
                              : std::nullopt;
    scheduler_->setSettings(settings);
}

void AppModel::setPauseOnBatteryBelow(std::int64_t percent) {
    if (percent == pauseOnBatteryBelow_) return;
    pauseOnBatteryBelow_ = percent;
    persistSettings();
    Q_EMIT pauseOnBatteryBelowChanged();
}

void AppModel::setPauseWhileOnBattery(bool on) {
    if (on == pauseWhileOnBattery_) return;
    pauseWhileOnBattery_ = on;
    persistSettings();
    Q_EMIT pauseWhileOnBatteryChanged();
}

void AppModel::setQuietHoursEnabled(bool on) {
    if (on == quietHoursEnabled_) return;
    quietHoursEnabled_ = on;
    persistSettings();
    Q_EMIT quietHoursEnabledChanged();
}

void AppModel::setQuietStart(std::int64_t hour) {
    if (hour == quietStart_) return;
    quietStart_ = hour;
    persistSettings();
    Q_EMIT quietStartChanged();
}

void AppModel::setQuietEnd(std::int64_t hour) {
    if (hour == quietEnd_) return;
    quietEnd_ = hour;
    persistSettings();
    Q_EMIT quietEndChanged();
}

// --- Start-up steps

std::function<void(std::function<void()>)> AppModel::mainThreadPoster() const {
    // Holds the model only through its inbox: a late action finds it closed.
    return [inbox = std::weak_ptr<Inbox>(inbox_)](std::function<void()> action) {
        if (auto open = inbox.lock()) open->post(std::move(action));
    };
}

void AppModel::installCallbacks() {
    manager_->onEvent = [post = mainThreadPoster(), model = this](const DriveManager::Event& event) {
        post([model, event] { model->handle(event); });
    };
    scheduler_->setOnStatus([post = mainThreadPoster(), model = this](const SchedulerStatus& status) {
        post([model, status] { model->report(status); });
    });
    // What the desktop could not open or show is said; only the desktop's own workspace learns of it.
    if (auto desktop = std::dynamic_pointer_cast<platform::DesktopWorkspace>(workspace_)) {
        desktop->setFailureHandler([post = mainThreadPoster(), model = this](const platform::DesktopWorkspace::Failure& failure) {
            post([model, failure] { model->showToast(workspaceFailureText(failure.reveal, failure.file)); });
        });
    }
}

void AppModel::receive(const DriveManager::Event& event) {
    inbox_->post([this, event] { handle(event); });
}

void AppModel::receive(const SchedulerStatus& status) {
    inbox_->post([this, status] { report(status); });
}

void AppModel::presetScreenshotWork(const std::optional<std::string>& value) {
    if (!value) return;
    const auto preset = ScreenshotWork::parse(*value);
    if (!preset) return;
    setSchedulerStatus(SchedulerStatus::working(preset->pass, 0));
    setWorkingDriveId(preset->driveId);
}

void AppModel::startCleanUp() {
    offMain(
        [](Catalog& catalog) {
            const auto rows = [](auto prune) -> std::int64_t {
                try {
                    return prune();
                } catch (const std::exception&) {
                    return 0;
                }
            };
            return rows([&] { return catalog.pruneWindowsSystemFiles(); }) +
                   rows([&] { return catalog.pruneGeneratedFiles(); });
        },
        this,
        [this](std::int64_t removed) {
            if (removed > 0) refreshDrives();
        });
}

// --- Plumbing

void AppModel::later(std::chrono::milliseconds delay, std::function<void()> action) {
    if (after_) {
        after_(delay, std::move(action));
    } else {
        QTimer::singleShot(delay, this, std::move(action));
    }
}

void AppModel::runOffMain(std::function<void()> task) {
    HandOff::give([&] {
        reads_->start([task = std::move(task)] {
            const auto taken = HandOff::take();
            task();
        });
    });
}

void AppModel::postRead(std::function<void()> answer) {
    inbox_->post([this, answer = std::move(answer)] {
        --pendingReads_;
        answer();
    });
}

void AppModel::readFailed(const char* what) {
    diagnostics_->note(std::string("background read failed: ") + what);
    --pendingReads_;
}

void AppModel::waitForReads() {
    // An answer may start further reads (the clean-up refreshes the drives), so go round until none is left.
    while (pendingReads_ > 0) {
        reads_->waitForDone();
        QCoreApplication::sendPostedEvents(this);
    }
}

} // namespace pebblenook::app
