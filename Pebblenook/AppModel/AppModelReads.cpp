#include "Pebblenook/AppModel/AppModel.hpp"

#include <algorithm>

namespace pebblenook::app {

namespace {

// The earliest next unforced read: a slow read spaces the next one out, so the
// display never takes more than a small share of the catalogue's time.
Date nextRead(Date started, Date finished, std::chrono::seconds least, double factor) {
    const std::chrono::duration<double> elapsed = finished - started;
    return finished + std::max<std::chrono::duration<double>>(elapsed * factor, least);
}

} // namespace

void AppModel::refreshWork(bool force) {
    if (readingWork_) return;  // a forced request is not queued behind a read in flight
    if (!force && now() < nextWorkRead_) return;
    readingWork_ = true;
    const Date started = now();
    offMain(
        [](Catalog& catalog) -> std::optional<std::map<std::int64_t, DriveWork>> {
            try {
                return catalog.backgroundWork();
            } catch (...) {
                return std::nullopt;
            }
        },
        this,
        [this, started](std::optional<std::map<std::int64_t, DriveWork>> work) {
            // An equal answer is not stored, so nothing redraws for it.
            if (work) setWork(std::move(*work));
            const Date finished = now();
            nextWorkRead_ = nextRead(started, finished, workReadSpacing, readSpacingFactor);
            readingWork_ = false;
        });
}

void AppModel::refreshFacets(bool force) {
    if (readingFacets_) return;
    if (!force && now() < nextFacetsRead_) return;
    readingFacets_ = true;
    const Date started = now();
    offMain(
        [](Catalog& catalog) -> std::optional<MediaFacets> {
            try {
                return catalog.mediaFacets();
            } catch (...) {
                return std::nullopt;
            }
        },
        this,
        [this, started](std::optional<MediaFacets> facets) {
            if (facets && *facets != mediaFacets_) {
                setMediaFacets(std::move(*facets));
                // The camera and format words of searches come from these facts.
                searcher_->resetVocabulary();
            }
            const Date finished = now();
            nextFacetsRead_ = nextRead(started, finished, facetsReadSpacing, readSpacingFactor);
            readingFacets_ = false;
        });
}

void AppModel::measureThumbnailCache() {
    // One already under way may have counted before the latest previews: once more after it.
    if (measuringCache_) {
        measureCacheAgain_ = true;
        return;
    }
    measuringCache_ = true;
    offMain(
        [](Catalog& catalog) -> std::optional<std::int64_t> {
            try {
                return catalog.thumbnailCacheSize(std::nullopt);
            } catch (...) {
                return std::nullopt;
            }
        },
        this,
        [this](std::optional<std::int64_t> bytes) {
            if (bytes) setThumbnailCacheBytes(*bytes);
            measuringCache_ = false;
            if (std::exchange(measureCacheAgain_, false)) measureThumbnailCache();
        });
}

void AppModel::reloadSelects() {
    offMain(
        [](Catalog& catalog) -> std::vector<Select> {
            try {
                return catalog.selects();
            } catch (const std::exception&) {
                return {};
            }
        },
        this, [this](std::vector<Select> selects) { setSelects(std::move(selects)); });
}

void AppModel::reloadPeople() {
    offMain(
        [](Catalog& catalog) -> std::vector<Person> {
            std::vector<Person> people;
            try {
                people = catalog.people(false, std::nullopt);
            } catch (const std::exception&) {
                return {};
            }
            std::erase_if(people, [](const Person& person) { return person.name.empty(); });
            return people;
        },
        // Overlapping reloads are not ordered: the one that finishes last wins.
        this, [this](std::vector<Person> people) { setNamedPeople(std::move(people)); });
}

void AppModel::notePeopleChanged(bool now) {
    const Date at = this->now();
    if (!now) {
        if (!facesOn_) return;
        if (!(at - lastPeopleNote_ > peopleNoteSpacing)) return;
    }
    lastPeopleNote_ = at;
    ++peopleVersion_;
    Q_EMIT peopleVersionChanged();
    reloadPeople();
}

} // namespace pebblenook::app
