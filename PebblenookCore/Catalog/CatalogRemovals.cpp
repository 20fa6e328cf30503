#include "PebblenookCore/Catalog/Catalog.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace pebblenook {

namespace fs = std::filesystem;

namespace {

// The file a picture of a drive's thumbs folder belongs to: "<file id>.jpg", the frames
// "<file id>_<index>.jpg", the scene pictures "<file id>_s<milliseconds>.jpg", and what
// the JPEG writer leaves when cut short ("<name>.jpg.part...").
std::optional<std::int64_t> pictureOwner(std::string_view name) {
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), id);
    if (error != std::errc() || end == name.data()) return std::nullopt;
    const std::string_view rest(end, std::size_t(name.data() + name.size() - end));
    if (rest.starts_with(".jpg") || rest.starts_with("_")) return id;
    return std::nullopt;
}

// One pass over the drive's folder: scene pictures are named by their times, which
// went with the rows, and a large removal costs no more than the folder holds.
void removePictures(const CatalogPaths& paths, std::int64_t driveId, std::span<const std::int64_t> fileIds) {
    std::vector<std::int64_t> gone(fileIds.begin(), fileIds.end());
    std::sort(gone.begin(), gone.end());
    std::error_code ignored;
    for (fs::directory_iterator it(paths.thumbs() / std::to_string(driveId), ignored), end; !ignored && it != end;
         it.increment(ignored)) {
        const auto owner = pictureOwner(it->path().filename().string());
        if (owner && std::binary_search(gone.begin(), gone.end(), *owner)) fs::remove(it->path(), ignored);
    }
}

} // namespace

void Catalog::filesRemoved(std::int64_t driveId, std::span<const std::int64_t> fileIds) noexcept {
    // A file id is given again once the newest row is gone: nothing of the old file may stay for the new one.
    if (!fileIds.empty()) {
        try {
            removePictures(paths_, driveId, fileIds);
        } catch (const std::exception&) {
            // Pictures left behind take space; the preview pass overwrites those of a later row.
        }
    }
    sweepRemovedFaces();
}

void Catalog::sweepRemovedFaces() noexcept {
    bool any = false;
    try {
        for (;;) {
            const auto gone = pool_->read([](Connection& db) {
                return db.fetchAll<std::int64_t>("SELECT face_id FROM faces_gone ORDER BY face_id LIMIT ?",
                                                 {removedFacesChunk},
                                                 [](const Row& row) { return row.at<std::int64_t>(0); });
            });
            if (gone.empty()) break;
            any = true;
            std::error_code ignored;
            for (const auto id : gone) fs::remove(paths_.faceURL(id), ignored);
            pool_->write([&](Connection& db) {
                for (const auto id : gone) db.execute("DELETE FROM faces_gone WHERE face_id = ?", {id});
            });
            if (std::int64_t(gone.size()) < removedFacesChunk) break;
        }
    } catch (const std::exception&) {
        // What is still noted waits for the next sweep.
    }
    // Face ids are never given again, so a stale row could only sit idle: dropped all the same.
    if (any) faceIndex_.reset();
}

} // namespace pebblenook
