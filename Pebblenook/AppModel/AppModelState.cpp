/*
 * Setters for the model's view-facing properties. Each one stores its value through assign and
 * emits the matching change signal only when the value differed, so repeating an update refreshes
 * no view. showQuestion splits one question into the onboarding and ambiguity fields and sets both
 * before it signals either. setSelectedDriveId also leaves the duplicates and people views when a
 * drive is chosen.
 */
#include "Pebblenook/AppModel/AppModel.hpp"

namespace pebblenook::app {

namespace {

// Stores `value` and says whether it differed, so that only changes are announced.
template <class T, class U>
bool assign(T& field, U&& value) {
    // T and U must compare with ==. An equal value leaves the field untouched and returns false.
    if (field == value) return false;
    field = std::forward<U>(value);
    return true;
}

} // namespace

// The whole vector is compared element by element before storing, so a list equal to the current
// one emits nothing.
void AppModel::setDrives(std::vector<Drive> drives) {
    if (assign(drives_, std::move(drives))) Q_EMIT drivesChanged();
}

void AppModel::setHotKeyLabel(const QString& label) {
    if (assign(hotKeyLabel_, label)) Q_EMIT hotKeyLabelChanged();
}

void AppModel::setHotKeyMessage(const std::optional<QString>& message) {
    if (assign(hotKeyMessage_, message)) Q_EMIT hotKeyMessageChanged();
}

void AppModel::setWork(std::map<std::int64_t, DriveWork> work) {
    if (assign(work_, std::move(work))) Q_EMIT workChanged();
}

void AppModel::setWorkingDriveId(std::optional<std::int64_t> driveId) {
    if (assign(workingDriveId_, driveId)) Q_EMIT workingDriveIdChanged();
}

void AppModel::setSchedulerStatus(SchedulerStatus status) {
    if (assign(schedulerStatus_, std::move(status))) Q_EMIT schedulerStatusChanged();
}

void AppModel::setToast(std::optional<QString> text) {
    if (assign(toast_, std::move(text))) Q_EMIT toastChanged();
}

void AppModel::showQuestion(const std::optional<Question>& question) {
    std::optional<VolumeInfo> volume;
    std::optional<Ambiguity> ambiguity;
    // No question clears both fields. A question fills exactly one of them, and the other ends up
    // empty.
    if (question) {
        if (const auto* asked = std::get_if<VolumeInfo>(&*question)) {
            volume = *asked;
        } else {
            // Whatever is not a VolumeInfo is read as the Ambiguity alternative.
            ambiguity = std::get<Ambiguity>(*question);
        }
    }
    // Both fields hold the new question before either change is told: a view never sees half of it.
    const bool newVolume = assign(onboarding_, std::move(volume));
    const bool newAmbiguity = assign(ambiguity_, std::move(ambiguity));
    if (newVolume) Q_EMIT onboardingChanged();
    if (newAmbiguity) Q_EMIT ambiguityChanged();
}

void AppModel::setSelectedDriveId(std::optional<std::int64_t> driveId) {
    if (assign(selectedDriveId_, driveId)) Q_EMIT selectedDriveIdChanged();
    // Choosing any drive, even the one already selected, turns off the duplicates and people
    // views. Clearing the selection with nullopt leaves them as they are.
    if (driveId) {
        setShowDuplicates(false);
        setShowPeople(false);
    }
}

void AppModel::setShowDuplicates(bool show) {
    if (assign(showDuplicates_, show)) Q_EMIT showDuplicatesChanged();
}

void AppModel::setShowPeople(bool show) {
    if (assign(showPeople_, show)) Q_EMIT showPeopleChanged();
}

void AppModel::setConfirmRemove(const std::optional<Drive>& drive) {
    if (assign(confirmRemove_, drive)) Q_EMIT confirmRemoveChanged();
}

void AppModel::setThumbnailCacheBytes(std::int64_t bytes) {
    if (assign(thumbnailCacheBytes_, bytes)) Q_EMIT thumbnailCacheBytesChanged();
}

void AppModel::setSpeechOn(bool on) {
    if (assign(speechOn_, on)) Q_EMIT speechOnChanged();
}

void AppModel::setReadsText(bool reads) {
    if (assign(readsText_, reads)) Q_EMIT readsTextChanged();
}

// nullopt means no download is running. setSpeech reads this field to refuse a second download and
// to drop progress reports that arrive late.
void AppModel::setSpeechDownload(std::optional<double> fraction) {
    if (assign(speechDownload_, fraction)) Q_EMIT speechDownloadChanged();
}

void AppModel::setSpeechError(std::optional<QString> error) {
    if (assign(speechError_, std::move(error))) Q_EMIT speechErrorChanged();
}

void AppModel::setMediaFacets(MediaFacets facets) {
    if (assign(mediaFacets_, std::move(facets))) Q_EMIT mediaFacetsChanged();
}

void AppModel::setFacesOn(bool on) {
    if (assign(facesOn_, on)) Q_EMIT facesOnChanged();
}

void AppModel::setFacesDownload(std::optional<double> fraction) {
    if (assign(facesDownload_, fraction)) Q_EMIT facesDownloadChanged();
}

void AppModel::setFacesDownloadDetail(std::optional<QString> detail) {
    if (assign(facesDownloadDetail_, std::move(detail))) Q_EMIT facesDownloadDetailChanged();
}

void AppModel::setFacesError(std::optional<QString> error) {
    if (assign(facesError_, std::move(error))) Q_EMIT facesErrorChanged();
}

void AppModel::setNamedPeople(std::vector<Person> people) {
    if (assign(namedPeople_, std::move(people))) Q_EMIT namedPeopleChanged();
}

void AppModel::setSelects(std::vector<Select> selects) {
    if (assign(selects_, std::move(selects))) Q_EMIT selectsChanged();
}

} // namespace pebblenook::app
