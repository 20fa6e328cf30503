/*
 * Runs the faces pass. Each batch picks its files through staged queries: the folder asked for
 * first, then connected drives, then files read earlier from previews, then unplugged drives.
 * Faces are read from the files themselves on mounted drives, or from stored previews, frames and
 * scene pictures otherwise, and handed to the catalogue. A face data generation taken at batch
 * start is compared before each file and after each store, so a deletion of all face data ends the
 * batch. Files that cannot give faces are marked pass_faces 2, and files whose drive went away are
 * left for later.
 */
#include "PebblenookCore/Work/FacesWorker.hpp"

#include "PebblenookCore/Catalog/FileKind.hpp"
#include "PebblenookCore/Faces/FaceCollector.hpp"
#include "PebblenookCore/Faces/FaceEngine.hpp"
#include "PebblenookCore/Faces/FaceModel.hpp"
#include "PebblenookCore/Media/MediaInfo.hpp"
#include "PebblenookCore/Platform/ImageFiles.hpp"
#include "PebblenookCore/Platform/MountTable.hpp"
#include "PebblenookCore/Platform/RawPreview.hpp"
#include "PebblenookCore/Work/SceneWorker.hpp"
#include "PebblenookCore/Work/ThumbnailWorker.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>

namespace pebblenook {

namespace fs = std::filesystem;
using platform::ImageFiles;
using platform::Picture;

namespace {

// The error_code overload returns false instead of throwing, so an unreadable path counts as
// absent.
bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

std::string extensionOf(const fs::path& file) {
    auto ext = file.extension().string();
    // The leading dot is removed before lowercasedExtension, so a file without an extension yields
    // lowercasedExtension of an empty string.
    if (!ext.empty()) ext.erase(0, 1);
    return lowercasedExtension(ext);
}

} // namespace

FacesWorker::FacesWorker(std::shared_ptr<Catalog> catalog, Diagnostics& diagnostics)
    : FacesWorker(catalog, EngineSource(), diagnostics) {}

FacesWorker::FacesWorker(std::shared_ptr<Catalog> catalog, EngineSource engine, Diagnostics& diagnostics)
    : catalog_(std::move(catalog)), engine_(std::move(engine)), diagnostics_(diagnostics) {
    if (!engine_) {
        // The models path is captured by value, so every call asks FaceEngine::current about the
        // folder as it was at construction.
        engine_ = [models = catalog_->paths().models()] { return FaceEngine::current(models); };
    }
}

const std::set<std::string, std::less<>>& FacesWorker::photoExts() {
    // Built once, on first call; a static local's initialisation runs once even when several
    // threads call at the same time.
    static const auto exts = [] {
        std::set<std::string, std::less<>> set;
        for (const auto ext : FileKind::ocrImageExts()) set.emplace(ext);
        for (const auto ext : MediaInfo::rawPhotoExts()) set.emplace(ext);
        set.emplace("avif");
        return set;
    }();
    return exts;
}

bool FacesWorker::isPhoto(std::string_view ext) { return photoExts().contains(lowercasedExtension(ext)); }

std::string FacesWorker::firstClause(const Catalog::FacesFirst& first) {
    // The unary plus keeps the partial index on pass_faces out of this plan: the
    // folder's path range is the narrower way in.
    return "+f.pass_faces = 0 AND d.faces_enabled = 1 AND f.kind IN ('image', 'video') AND " +
           Catalog::facesFirstSQL(first);
}

std::vector<FacesWorker::Stage> FacesWorker::firstStages(const Catalog::FacesFirst& first, bool mounted, int limit) {
    const auto base = firstClause(first);
    // The first stage takes images only, up to stageLimit when the drive is mounted, or
    // previewImageLimit when it is unplugged and only small previews are read. The second stage
    // takes images and videos. std::min keeps the caller's limit as the ceiling.
    return {
        {base + " AND f.kind = 'image'", mounted, std::min(limit, mounted ? stageLimit : previewImageLimit)},
        {base, mounted, std::min(limit, stageLimit)},
    };
}

std::vector<FacesWorker::Stage> FacesWorker::stages(int limit) {
    // Stages 1 and 2 take unread files on connected drives: images, then anything with a finished
    // preview pass. Videos qualify only once the scene pass ran, or when the drive has tags and
    // OCR off so it never will. Stages 3 and 4 repeat this for pass_faces 3. Stages 5 and 6 read
    // previews of unplugged drives.
    const int few = std::min(limit, stageLimit);
    return {
        {"f.pass_faces = 0 AND d.faces_enabled = 1 AND f.kind = 'image'", true, few},
        {"f.pass_faces = 0 AND d.faces_enabled = 1 AND f.pass_thumb <> 0\n"
         "AND (f.kind = 'image' OR f.pass_scene <> 0 OR (d.tags_enabled = 0 AND d.ocr_enabled = 0))",
         true, few},
        {"f.pass_faces = 3 AND d.faces_enabled = 1 AND f.kind = 'image'", true, few},
        {"f.pass_faces = 3 AND d.faces_enabled = 1 AND f.pass_thumb <> 0\n"
         "AND (f.pass_scene <> 0 OR (d.tags_enabled = 0 AND d.ocr_enabled = 0))",
         true, few},
        {"f.pass_faces = 0 AND d.faces_enabled = 1 AND d.is_mounted = 0 AND f.kind = 'image'", false,
         std::min(limit, previewImageLimit)},
        {"f.pass_faces = 0 AND d.faces_enabled = 1 AND d.is_mounted = 0 AND f.kind = 'video'", false, few},
    };
}

std::optional<Picture> FacesWorker::loadPicture(const fs::path& file, int side) {
    try {
        // A raw file is read through its largest embedded picture, and gives none when it has
        // none.
        if (MediaInfo::rawPhotoExts().contains(extensionOf(file))) {
            const auto embedded = platform::RawPreview::largest(file);
            if (!embedded) return std::nullopt;
            return ImageFiles::thumbnail(embedded->bytes, side);
        }
        const auto header = ImageFiles::header(file);
        // A header this large is more often a trap than a photo.
        if (!header || std::int64_t(header->size.width) * header->size.height > ThumbnailWorker::fallbackPixels) {
            return std::nullopt;
        }
        return ImageFiles::thumbnail(file, side);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

namespace {

// A picture the models cannot take gives no faces rather than holding up the pass.
std::vector<FoundFace> facesIn(FaceEngine& engine, const std::optional<Picture>& picture) {
    if (!picture) return {};
    try {
        return engine.faces(*picture);
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

std::vector<FoundFace> FacesWorker::photoFaces(const fs::path& url, FaceEngine& engine) {
    return facesIn(engine, loadPicture(url, maxPixel));
}

std::vector<FoundFace> FacesWorker::clipFaces(const fs::path& url, const std::shared_ptr<FaceEngine>& engine,
                                              std::stop_token stop) {
    // The scene analysis gets only the face engine: no tagging model, text recognition off, and
    // the stop token so the caller can interrupt it.
    auto result = SceneWorker::analyzeWatched(url, nullptr, false, engine, {}, std::move(stop));
    if (!result || !result->faces) return {};
    return std::move(*result->faces);
}

std::vector<FoundFace> FacesWorker::previewFaces(const Job& job, Catalog& catalog,
                                                 const std::shared_ptr<FaceEngine>& engine) {
    const auto& paths = catalog.paths();
    const auto driveId = job.drive.id;
    const auto fileId = job.file.id;
    // Until the preview pass made this row's own preview and frames, any found under
    // its id were left by an earlier row of that id.
    const bool pictured = job.file.passThumb == 1;
    // An image's only stored picture is its preview.
    if (job.file.kind == FileKind::image) {
        if (!pictured) return {};
        return facesIn(*engine, loadPicture(paths.thumbURL(driveId, fileId), maxPixel));
    }

    FaceCollector collector(engine);
    const auto addPicture = [&](const fs::path& file, double t) {
        const auto picture = loadPicture(file, maxPixel);
        if (picture) collector.add(*picture, t);
        return picture.has_value();
    };
    bool framed = false;
    const double duration = job.file.duration.value_or(0);
    // Each frame's time is duration times its share; a 200 s video gives 20, 100 and 180 s, and an
    // unknown duration gives 0 for all. addPicture comes before || framed so it runs for every
    // frame.
    for (std::size_t index = 0; pictured && index < frameShares.size(); ++index) {
        const auto frame = paths.frameURL(driveId, fileId, int(index));
        framed = addPicture(frame, duration * frameShares[index]) || framed;
    }
    // The preview stands in at time 0 only when no frame decoded.
    if (pictured && !framed) addPicture(paths.thumbURL(driveId, fileId), 0);
    std::vector<double> times;
    try {
        times = catalog.sceneTimes(fileId);
    } catch (const std::exception&) {
        // Without scene times the frames and the preview are all there is.
    }
    // Scene pictures are tried even when pictured is false, because their times come from the
    // catalogue and not from the preview pass.
    for (const double t : times) addPicture(paths.sceneURL(driveId, fileId, t), t);
    return collector.takeFound();
}

// A catalogue error counts as unmounted, so the folder's stages fall back to the preview limit.
bool FacesWorker::driveMounted(std::int64_t driveId) const {
    try {
        const auto drive = catalog_->drive(driveId);
        return drive && drive->isMounted;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<Job> FacesWorker::choose(int limit) {
    if (const auto first = catalog_->facesFirst()) {
        // The first stage that returns any jobs becomes the whole batch.
        for (const auto& stage : firstStages(*first, driveMounted(first->driveId), limit)) {
            auto jobs = catalog_->jobs(stage.clause, stage.needsMount, stage.limit);
            if (!jobs.empty()) return jobs;
        }
        const auto progress = catalog_->facesFirstProgress();
        // The request is cleared only when the folder's stages found nothing and its progress
        // shows every file done. Files still waiting on another pass keep the request while the
        // general stages run.
        if (progress.done >= progress.total) {
            diagnostics_.note("faces: finished the folder asked for first (" + std::to_string(progress.done) +
                              " of " + std::to_string(progress.total) + ")");
            catalog_->clearFacesFirst();
        }
    }
    for (const auto& stage : stages(limit)) {
        auto jobs = catalog_->jobs(stage.clause, stage.needsMount, stage.limit);
        if (!jobs.empty()) return jobs;
    }
    return {};
}

int FacesWorker::runBatch(int limit, std::stop_token stop) {
    // Taken before the switch is read: a deletion of all face data after this point
    // makes the batch store nothing.
    const auto generation = catalog_->faceDataGeneration();
    // Find people being off or the models being missing counts as no work and stores nothing.
    if (!catalog_->facesEnabled() || !FaceModel::isInstalled(catalog_->paths().models())) return 0;
    const auto engine = engine_();
    if (!engine) return 0;
    // Cleanup and placement of unplaced faces run once per batch, before any file is chosen.
    catalog_->sweepRemovedFaces();
    catalog_->placeUnplacedFaces(unplacedPerBatch);

    int count = 0;
    for (const auto& job : choose(limit)) {
        if (stop.stop_requested() || catalog_->faceDataGeneration() != generation) break;
        const auto outcome = handle(job, engine, generation, stop);
        // A left file is neither counted nor a reason to stop; only cancelled ends the loop early.
        if (outcome == Outcome::cancelled) break;
        if (outcome == Outcome::finished) ++count;
    }
    return count;
}

FacesWorker::Outcome FacesWorker::mark(const Job& job) {
    catalog_->setPass("pass_faces", 2, job.file);
    return Outcome::finished;
}

FacesWorker::Outcome FacesWorker::handle(const Job& job, const std::shared_ptr<FaceEngine>& engine,
                                         std::uint64_t generation, std::stop_token stop) {
    const auto& file = job.file;
    const bool image = file.kind == FileKind::image;
    // On an unplugged drive, faces come from stored pictures, and true tells storeFaces they came
    // from previews.
    if (!job.drive.isMounted) {
        if (image && !isPhoto(file.ext)) return mark(job);
        catalog_->storeFaces(file, previewFaces(job, *catalog_, engine), true, generation);
        return stored(generation);
    }

    const auto url = job.url();
    if (!url || !present(*url)) {
        // With no url the file is left. A missing path is marked only when Job::gone judges the
        // file itself gone, not its drive.
        if (!url) return Outcome::left;
        return Job::gone(url, job.drive) ? mark(job) : Outcome::left;
    }
    // This check comes after the existence check, so a missing non-photo goes through the gone
    // test first.
    if (image && !isPhoto(file.ext)) return mark(job);

    if (!job.claim()) return Outcome::left;  // let go to a later batch, which reads it
    const Diagnostics::InFlight flight(diagnostics_, passName, file.path);
    std::vector<FoundFace> faces;
    if (image) {
        faces = photoFaces(*url, *engine);
    } else {
        faces = clipFaces(*url, engine, stop);
        // An interrupted analysis stores nothing: the video stays to do.
        if (stop.stop_requested()) return Outcome::cancelled;
    }
    // A read that failed because the drive went away (or its FUSE process ended) says nothing about the file.
    if (!Job::driveThere(job.drive, platform::MountTable::read())) return Outcome::left;
    // False: these faces were read from the file itself.
    catalog_->storeFaces(file, faces, false, generation);
    return stored(generation);
}

FacesWorker::Outcome FacesWorker::stored(std::uint64_t generation) const {
    // Deleted face data took the reading with it: the file stays to do and the batch ends.
    return catalog_->faceDataGeneration() == generation ? Outcome::finished : Outcome::cancelled;
}

bool FacesWorker::urgent() const {
    // Uses the same gate as runBatch, then a one-row query over the folder's clause; any catalogue
    // error reports not urgent.
    if (!catalog_->facesEnabled() || !FaceModel::isInstalled(catalog_->paths().models())) return false;
    const auto first = catalog_->facesFirst();
    if (!first) return false;
    try {
        const auto drive = catalog_->drive(first->driveId);
        if (!drive) return false;
        return !catalog_->jobs(firstClause(*first), drive->isMounted, 1).empty();
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace pebblenook
