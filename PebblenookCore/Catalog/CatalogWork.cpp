#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/DuplicatePolicy.hpp"
#include "PebblenookCore/Faces/FaceModel.hpp"
#include "PebblenookCore/Media/SpeechModel.hpp"

namespace pebblenook {

namespace {

constexpr std::string_view workSQL =
    "SELECT f.drive_id AS id, count(*) AS files, sum(f.kind = 'video') AS videos,\n"
    "       sum(f.pass_thumb = 0) AS t, sum(f.pass_text = 0) AS x,\n"
    "       sum(f.pass_ocr = 0 AND d.ocr_enabled = 1) AS o,\n"
    "       sum(f.pass_tags = 0 AND d.tags_enabled = 1) AS g,\n"
    "       sum(f.pass_vec = 0 AND f.kind <> 'other'\n"
    "           AND (f.pass_ocr <> 0 OR d.ocr_enabled = 1) AND (f.pass_tags <> 0 OR d.tags_enabled = 1)) AS v,\n"
    "       sum(f.pass_scene = 0 AND f.kind = 'video' AND (d.tags_enabled = 1 OR d.ocr_enabled = 1)) AS sc,\n"
    "       sum(f.kind IN ('video', 'audio')) AS av, sum(f.pass_speech = 0 AND f.kind IN ('video', 'audio')) AS sp,\n"
    "       sum(f.kind IN ('video', 'image')) AS mf, sum(f.pass_meta = 0 AND d.is_mounted = 1) AS me,\n"
    "       sum(d.faces_enabled = 1 AND (f.pass_faces = 0 OR (f.pass_faces = 3 AND d.is_mounted = 1))) AS fa,\n"
    "       sum(f.pass_faces = 3 AND d.faces_enabled = 1) AS fp\n"
    "FROM files f JOIN drives d ON d.id = f.drive_id\n"
    "WHERE f.is_dir = 0 GROUP BY f.drive_id";

constexpr std::string_view pendingHashesSQL =
    "SELECT drive_id AS id, count(*) AS c FROM files\n"
    "WHERE is_dir = 0 AND pkg = 0 AND hash IS NULL AND size >= ?\n"
    "  AND size IN (SELECT size FROM files WHERE is_dir = 0 AND size >= ? GROUP BY size HAVING count(*) > 1)\n"
    "GROUP BY drive_id";

} // namespace

bool Catalog::speechEnabled() {
    try {
        return setting("speech_enabled") == "1";
    } catch (const std::exception&) {
        return false;
    }
}

bool Catalog::facesEnabled() {
    try {
        return setting("faces_enabled") == "1";
    } catch (const std::exception&) {
        return false;
    }
}

std::map<std::int64_t, DriveWork> Catalog::backgroundWork() {
    // The model checks look at the disk, so only when the switch is on.
    const bool speechOn = speechEnabled() && SpeechModel::isInstalled(paths_.models());
    const bool facesOn = facesEnabled() && FaceModel::isInstalled(paths_.models());

    return pool_->read([&](Connection& db) {
        std::map<std::int64_t, DriveWork> work;
        db.forEach(workSQL, {}, [&](const Row& row) {
            DriveWork drive;
            drive.files = row.get<std::int64_t>("files");
            drive.videos = row.get<std::int64_t>("videos");
            drive.thumb = row.get<std::int64_t>("t");
            drive.text = row.get<std::int64_t>("x");
            drive.ocr = row.get<std::int64_t>("o");
            drive.tags = row.get<std::int64_t>("g");
            drive.vec = row.get<std::int64_t>("v");
            drive.scenes = row.get<std::int64_t>("sc");
            drive.mediaFiles = row.get<std::int64_t>("mf");
            drive.meta = row.get<std::int64_t>("me");
            drive.speechOn = speechOn;
            if (speechOn) {
                drive.avFiles = row.get<std::int64_t>("av");
                drive.speech = row.get<std::int64_t>("sp");
            }
            drive.facesOn = facesOn;
            if (facesOn) {
                drive.faces = row.get<std::int64_t>("fa");
                drive.facesFromPreview = row.get<std::int64_t>("fp");
            }
            work[row.get<std::int64_t>("id")] = drive;
        });
        db.forEach(pendingHashesSQL, {DuplicatePolicy::minimumSize, DuplicatePolicy::minimumSize},
                   [&](const Row& row) { work[row.get<std::int64_t>("id")].hashes = row.get<std::int64_t>("c"); });
        return work;
    });
}

} // namespace pebblenook
