#include "Pebblenook/AppModel/AppModel.hpp"

#include "PebblenookCore/Catalog/FileKind.hpp"

#include <algorithm>

namespace pebblenook::app {

namespace {

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// The file's drive is mounted now and the file is not on it: waiting for the
// drive to come back would never open it.
bool goneFromMountedDrive(const Catalog& catalog, const FileRecord& file) {
    std::optional<Drive> drive;
    try {
        drive = catalog.drive(file.driveId);
    } catch (const std::exception&) {
        return false;  // the drive manager reports the failure
    }
    if (!drive || !drive->isMounted || !drive->mountPath) return false;
    std::error_code error;
    const bool there = std::filesystem::exists(std::filesystem::path(*drive->mountPath) / file.path, error);
    return !there && !error;
}

} // namespace

void AppModel::open(const SearchResult& hit, bool reveal) { openReporting(hit, reveal); }

AppModel::OpenOutcome AppModel::openReporting(const SearchResult& hit, bool reveal) {
    if (goneFromMountedDrive(*catalog_, hit.file)) {
        showToast(QStringLiteral("Couldn't open: ") + text(hit.file.name) + QStringLiteral(" is no longer on ") +
                  text(hit.drive.name));
        return OpenOutcome::failed;
    }
    bool opened = false;
    try {
        opened = manager_->open(hit.file, reveal);
    } catch (const std::exception& error) {
        showToast(QStringLiteral("Couldn't open: ") + text(error.what()));
        return OpenOutcome::failed;
    }
    if (opened) return OpenOutcome::opened;
    if (hit.drive.isNetwork()) {
        showToast(QStringLiteral("Connecting to ") + text(hit.drive.name) + QStringLiteral(" — it'll open when the share mounts"));
    } else if (hit.drive.isFolder()) {
        // Nothing to plug in: the folder was moved, renamed or is on a disk that is away.
        showToast(QStringLiteral("On ") + text(hit.drive.name) + QStringLiteral(" — it'll open when the folder is back"));
    } else {
        showToast(QStringLiteral("On ") + text(hit.drive.name) + QStringLiteral(" — plug it in and I'll open it"));
    }
    return OpenOutcome::waiting;
}

void AppModel::open(const FileRecord& file, bool reveal) {
    const auto drive = std::find_if(drives_.begin(), drives_.end(), [&](const Drive& d) { return d.id == file.driveId; });
    if (drive == drives_.end()) return;
    open(SearchResult(file, *drive, 0, std::string()), reveal);
}

std::optional<std::filesystem::path> AppModel::thumbnail(const SearchResult& hit) const {
    const CatalogPaths& paths = catalog_->paths();
    if (hit.sceneTime) {
        const auto scene = paths.sceneURL(hit.file.driveId, hit.file.id, *hit.sceneTime);
        std::error_code error;
        if (std::filesystem::exists(scene, error)) return scene;
    }
    if (hit.file.passThumb == 1) return paths.thumbURL(hit.file.driveId, hit.file.id);
    return std::nullopt;
}

std::vector<std::filesystem::path> AppModel::frames(const FileRecord& file) const {
    if (file.kind != FileKind::video || file.passThumb != 1) return {};
    const CatalogPaths& paths = catalog_->paths();
    std::vector<std::filesystem::path> frames;
    for (int index = 0; index < 3; ++index) frames.push_back(paths.frameURL(file.driveId, file.id, index));
    // The last frame is written last, so it stands for all three.
    std::error_code error;
    if (!std::filesystem::exists(frames.back(), error)) return {};
    return frames;
}

} // namespace pebblenook::app
