#include "Pebblenook/AppModel/AppModel.hpp"

#include <map>
#include <type_traits>
#include <variant>

namespace pebblenook::app {

namespace {

// Repeats are judged by what the status shows: the pass, the reason, or idle; not the done count.
bool sameShown(const SchedulerStatus& a, const SchedulerStatus& b) {
    if (const auto* working = a.asWorking()) return b.asWorking() && b.asWorking()->pass == working->pass;
    if (const auto* paused = a.asPaused()) return b.asPaused() && b.asPaused()->reason == paused->reason;
    return a.isIdle() && b.isIdle();
}

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

} // namespace

void AppModel::handle(const DriveManager::Event& event) {
    std::visit(
        [this](const auto& value) {
            using Kind = std::decay_t<decltype(value)>;
            // While an answer is under way no question shows, and the panel waits for the next one.
            if constexpr (std::is_same_v<Kind, DriveManager::NeedsOnboarding>) {
                ask(value.volume);
                if (onboarding_ || ambiguity_) Q_EMIT drivePromptRequested();
            } else if constexpr (std::is_same_v<Kind, DriveManager::Ambiguous>) {
                ask(Ambiguity{value.volume, value.candidate, value.similarity});
                if (onboarding_ || ambiguity_) Q_EMIT drivePromptRequested();
            } else if constexpr (std::is_same_v<Kind, DriveManager::Withdrawn>) {
                withdraw(value.volume);
            } else if constexpr (std::is_same_v<Kind, DriveManager::Mounted>) {
                if (!value.drive.isFolder()) {
                    showToast(text(value.drive.name) + QStringLiteral(" plugged in — updating pebble"));
                } else if (foldersAway_.erase(value.drive.id) > 0) {
                    // A folder found at each launch is no news; one that went away this run is.
                    showToast(text(value.drive.name) + QStringLiteral(" is back — updating pebble"));
                }
                refreshDrives();
            } else if constexpr (std::is_same_v<Kind, DriveManager::Unmounted>) {
                if (value.drive.isFolder()) {
                    foldersAway_.insert(value.drive.id);
                    showToast(text(value.drive.name) + QStringLiteral(" was moved or removed — still searchable"));
                } else {
                    showToast(text(value.drive.name) + QStringLiteral(" ejected — still searchable"));
                }
                refreshDrives();
            } else if constexpr (std::is_same_v<Kind, DriveManager::Indexing>) {
                // The map holds walks that run: a finished one leaves it at once.
                if (value.progress.finished) {
                    progress_.erase(value.progress.driveId);
                } else {
                    progress_[value.progress.driveId] = value.progress;
                }
                Q_EMIT progressChanged();
                if (value.progress.finished) refreshDrives();
            } else if constexpr (std::is_same_v<Kind, DriveManager::Opened>) {
                showToast(QStringLiteral("Opened ") + text(value.file.name));
            } else {
                static_assert(std::is_same_v<Kind, DriveManager::DrivesChanged>);
                // Every walk ends with this event, however it ended: one stopped early,
                // cancelled or failed leaves the map here.
                const auto before = progress_.size();
                std::erase_if(progress_, [this](const auto& entry) { return !manager_->walking(entry.first); });
                if (progress_.size() != before) Q_EMIT progressChanged();
                refreshDrives();
            }
        },
        event.value);
}

void AppModel::report(const SchedulerStatus& status) {
    const bool same = sameShown(status, schedulerStatus_);
    const Date at = now();
    if (same && at - lastStatusAt_ < statusRepeatWindow) return;
    lastStatusAt_ = at;
    setSchedulerStatus(status);

    const auto* working = status.asWorking();
    if (!working) {
        refreshFacets(false);
        refreshWork(!same);
        return;
    }
    const std::optional<std::int64_t> driveId = catalog_->workingDriveId();
    if (driveId != workingDriveId_) setWorkingDriveId(driveId);
    refreshWork(false);
    if (working->pass == "meta") refreshFacets(false);
    if (working->pass == "faces" || working->pass == "scenes") notePeopleChanged(false);
}

void AppModel::refreshDrives() {
    std::vector<Drive> list;
    try {
        list = catalog_->drives();
    } catch (const std::exception&) {
        // Empty until the next refresh.
    }
    showDrives(std::move(list));
}

void AppModel::showDrives(std::vector<Drive> list) {
    setDrives(std::move(list));
    if (!selectedDriveId_ && !showDuplicates_ && !showPeople_) {
        setSelectedDriveId(drives_.empty() ? std::nullopt : std::optional(drives_.front().id));
    }
    if (!measuringCache_) measureThumbnailCache();
    refreshWork(true);
    refreshFacets(false);
}

void AppModel::showToast(const QString& text) {
    setToast(text);
    // A later toast does not cancel this timer: it clears only its own text.
    later(toastDuration, [this, text] {
        if (toast_ == text) setToast(std::nullopt);
    });
}

} // namespace pebblenook::app
