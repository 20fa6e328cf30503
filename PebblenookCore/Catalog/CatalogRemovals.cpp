#include "PebblenookCore/Catalog/Catalog.hpp"

#include <charconv>
#include <set>
#include <system_error>

namespace pebblenook {

namespace fs = std::filesystem;

namespace {

// The file id in a scene picture's name, "<file id>_s<milliseconds>.jpg".
std::optional<std::int64_t> sceneOwner(std::string_view name) {
    const auto mark = name.find("_s");
    if (mark == std::string_view::npos || !name.ends_with(".jpg")) return std::nullopt;
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + mark, id);
    if (error != std::errc() || end != name.data() + mark) return std::nullopt;
    return id;
}

void removePictures(const CatalogPaths& paths, std::int64_t driveId, std::span<const std::int64_t> fileIds) {
    std::error_code ignored;
    const std::set<std::int64_t> gone(fileIds.begin(), fileIds.end());
    for (const auto id : gone) {
        fs::remove(paths.thumbURL(driveId, id), ignored);
        for (int index = 0; index < 3; ++index) fs::remove(paths.frameURL(driveId, id, index), ignored);
    }
    // Scene pictures are named by their times, which went with the rows: the folder says which there are.
    for (fs::directory_iterator it(paths.thumbs() / std::to_string(driveId), ignored), end; !ignored && it != end;
         it.increment(ignored)) {
        const auto owner = sceneOwner(it->path().filename().string());
        if (owner && gone.contains(*owner)) fs::remove(it->path(), ignored);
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
