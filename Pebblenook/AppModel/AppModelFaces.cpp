#include "Pebblenook/AppModel/AppModel.hpp"

#include "PebblenookCore/Faces/FaceModel.hpp"

#include <algorithm>

namespace pebblenook::app {

namespace {

void storeFacesSetting(Catalog& catalog, bool on) {
    try {
        catalog.setFacesEnabled(on);
    } catch (const std::exception&) {
        // The switch follows the request; the setting is written again next time.
    }
}

} // namespace

void AppModel::setFaces(bool on) {
    setFacesError(std::nullopt);
    if (!on) {
        storeFacesSetting(*catalog_, false);
        setFacesOn(false);
        refreshWork(true);
        return;
    }
    const std::filesystem::path models = catalog_->paths().models();
    if (FaceModel::isInstalled(models)) {
        facesReady(false);
        return;
    }
    if (facesDownload_) return;  // one download at a time
    if (!facesDownloadOffered_) {
        setFacesError(noFacesSourceText);
        return;
    }
    setFacesDownload(0.0);
    setFacesDownloadDetail(std::nullopt);

    // The transfer blocks, so it gets a thread of its own; its reports hop to the
    // main thread and count only while this download is the latest and running.
    const std::uint64_t run = ++facesDownloadRun_;
    const auto post = mainThreadPoster();
    facesDownloadThread_ = std::jthread([this, run, models, post, download = facesDownloadFunction_](std::stop_token stop) {
        std::optional<std::string> failure;
        try {
            download(
                models,
                [this, run, post](double fraction) {
                    post([this, run, fraction] {
                        if (run == facesDownloadRun_ && facesDownload_) setFacesDownload(fraction);
                    });
                },
                [this, run, post](const DownloadDetail& detail) {
                    post([this, run, words = downloadWords(detail)] {
                        if (run == facesDownloadRun_ && facesDownload_) setFacesDownloadDetail(words);
                    });
                },
                stop);
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "unknown error";
        }
        const bool stopped = stop.stop_requested();
        post([this, run, failure, stopped] {
            // Deleting all face data ended this download and took its place.
            if (run != facesDownloadRun_) return;
            if (!failure) {
                facesReady(true);
            } else if (stopped) {
                setFacesError(QStringLiteral("Download stopped. Turn Find people on again and it carries on from where it stopped."));
            } else {
                setFacesError(QStringLiteral("Couldn't download the face models: ") + QString::fromStdString(*failure) +
                              QStringLiteral(" What came down so far is kept: try again and it carries on."));
            }
            setFacesDownload(std::nullopt);
            setFacesDownloadDetail(std::nullopt);
        });
    });
}

void AppModel::facesReady(bool afterDownload) {
    storeFacesSetting(*catalog_, true);
    setFacesOn(true);
    scheduler_->poke();
    refreshWork(true);
    if (afterDownload) showToast(QStringLiteral("Find people is on. Plug in a drive with photos or video to start."));
}

void AppModel::stopFacesDownload() {
    if (facesDownloadThread_.joinable()) facesDownloadThread_.request_stop();
}

void AppModel::deleteAllFaceData() {
    // The download goes first: models it installed after the deletion would
    // bring Find people back, and its end must not switch it on again.
    if (facesDownloadThread_.joinable()) {
        facesDownloadThread_.request_stop();
        facesDownloadThread_.join();
    }
    ++facesDownloadRun_;
    setFacesDownload(std::nullopt);
    setFacesDownloadDetail(std::nullopt);

    storeFacesSetting(*catalog_, false);
    try {
        catalog_->deleteAllFaceData();
    } catch (const std::exception& error) {
        diagnostics_->note(std::string("faces: delete all failed: ") + error.what());
    }
    FaceModel::remove(catalog_->paths().models());
    setFacesOn(false);
    notePeopleChanged(true);
    refreshWork(true);
    showToast(QStringLiteral("All face data deleted"));
}

std::optional<QString> AppModel::lookForPeopleFirst(std::int64_t driveId, const std::string& folder) {
    try {
        catalog_->setFacesFirst(driveId, folder);
    } catch (const std::exception& error) {
        return QStringLiteral("Pebblenook couldn't save that: ") + QString::fromStdString(error.what());
    }
    const auto listed = std::find_if(drives_.begin(), drives_.end(), [&](const Drive& drive) { return drive.id == driveId; });
    const std::string name = listed != drives_.end() ? listed->name : "drive " + std::to_string(driveId);
    diagnostics_->note("faces: asked to look first in " + name + "/" + folder);
    refreshDrives();
    scheduler_->poke();
    refreshWork(true);
    notePeopleChanged(true);
    return std::nullopt;
}

void AppModel::sortPersonSoon(std::int64_t personId, bool wait) {
    // A newer request replaces a waiting one, so a run of answers sorts once, after the last.
    const std::uint64_t ticket = ++sortTickets_[personId];
    if (!wait) {
        sortPerson(personId);
        return;
    }
    later(sortWait, [this, personId, ticket] {
        if (sortTickets_[personId] == ticket) sortPerson(personId);
    });
}

void AppModel::sortPerson(std::int64_t personId) {
    offMain(
        [this, personId](Catalog& catalog) {
            try {
                catalog.sort(personId);
            } catch (const std::exception& error) {
                diagnostics_->note("faces: sorting person " + std::to_string(personId) + " failed: " + error.what());
            }
        },
        this, [this] { notePeopleChanged(true); });
}

void AppModel::startFaceGroupUpgrade() {
    bool due = false;
    try {
        due = catalog_->facesNeedRegrouping() || catalog_->facesNeedRelook();
    } catch (const std::exception&) {
        due = true;
    }
    if (!due) return;
    offMain(
        [stop = faceUpgradeStop_.get_token()](Catalog& catalog) {
            bool hadFaces = true;
            try {
                hadFaces = catalog.faceCounts().faces > 0;
            } catch (const std::exception&) {
                // Unknown: the people views reload to be sure.
            }
            catalog.upgradeFaceGroupsIfNeeded(stop);
            return hadFaces;
        },
        // Without faces no person or group can have changed, so the views need not reload.
        this, [this](bool hadFaces) {
            if (hadFaces) notePeopleChanged(true);
        });
}

} // namespace pebblenook::app
