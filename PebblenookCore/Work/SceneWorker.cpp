#include "PebblenookCore/Work/SceneWorker.hpp"

#include "PebblenookCore/Catalog/BackgroundPass.hpp"
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Faces/FaceEngine.hpp"
#include "PebblenookCore/Faces/FaceModel.hpp"
#include "PebblenookCore/Platform/ImageFiles.hpp"
#include "PebblenookCore/Platform/MountTable.hpp"
#include "PebblenookCore/Work/ImageClassifier.hpp"
#include "PebblenookCore/Work/TaskWindow.hpp"

#include <algorithm>
#include <system_error>

namespace pebblenook {

namespace {

bool present(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

} // namespace

SceneWorker::SceneWorker(std::shared_ptr<Catalog> catalog, Tools tools)
    : catalog_(std::move(catalog)), tools_(std::move(tools)) {}

int SceneWorker::runBatch(int limit, std::stop_token stop) {
    const auto jobs = catalog_->jobs(BackgroundPass::scenes.jobClause, BackgroundPass::scenes.needsMount,
                                     std::min(limit, concurrency));
    if (jobs.empty()) return 0;
    return runTaskWindow(jobs.size(), std::size_t(concurrency), stop,
                         [&](std::size_t i) { return process(jobs[i], stop) > 0; });
}

StagedPictures SceneWorker::stagePictures(const CatalogPaths& paths, const FileRecord& file, const Result& result) {
    StagedPictures staged(paths);
    for (const auto& scene : result.scenes) {
        if (!scene.image) continue;
        try {
            staged.write(paths.sceneURL(file.driveId, file.id, scene.t), [&](const std::filesystem::path& to) {
                platform::ImageFiles::writeJPEG(*scene.image, to, Catalog::sceneImageQuality);
            });
        } catch (const std::exception&) {
        }
    }
    return staged;
}

int SceneWorker::process(const Job& job, std::stop_token stop) {
    const auto url = job.url();
    if (!url || !present(*url)) return Job::gone(url, job.drive) ? skip(job, "no longer on the drive") : 0;

    if (!job.claim()) return 0;  // let go to a later batch, which reads it
    auto& diagnostics = Diagnostics::shared();
    const Diagnostics::InFlight flight(diagnostics, passName, job.file.path);
    const auto started = std::chrono::steady_clock::now();

    // Faces are gathered only for a video not yet read for them (or read only from its
    // preview) on a drive and a catalogue with people on, and only when they can be kept.
    // The count is taken before the switch is read: face data deleted after it keeps nothing of this read.
    const auto faceGeneration = catalog_->faceDataGeneration();
    std::shared_ptr<FaceEngine> engine;
    try {
        if (tools_.storeFaces && (job.file.passFaces == 0 || job.file.passFaces == 3) && job.drive.facesEnabled &&
            catalog_->facesEnabled() && FaceModel::isInstalled(catalog_->paths().models())) {
            engine = FaceEngine::current(catalog_->paths().models());
        }
    } catch (...) {
        engine.reset();
    }
    std::shared_ptr<ImageClassifier> classifier;
    if (job.drive.tagsEnabled && tools_.classifier) {
        try {
            classifier = tools_.classifier();
        } catch (...) {
        }
    }

    Work work;
    if (tools_.analysis) {
        work = [analysis = tools_.analysis, url = *url](Heartbeat& beat, std::stop_token token) {
            return analysis(url, beat, std::move(token));
        };
    }
    auto result = analyzeWatched(*url, classifier, job.drive.ocrEnabled, engine, std::move(work), stop, tools_.measure);

    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    if (elapsed.count() > slowNote) {
        diagnostics.note("scenes: " + Diagnostics::span(elapsed.count()) + " on " + job.file.path + " (" +
                         std::to_string(result ? result->sampled : 0) + " frames read)");
    }
    if (result) {
        for (const auto& frame : result->textCutShort) {
            diagnostics.note(std::string(frame.inPart ? "scenes: text read in part (" : "scenes: text not readable (") +
                             frame.why + "): " + job.file.path + " (frame at " + timecode(frame.t) + ")");
        }
    }
    if (stop.stop_requested()) return 0;
    // A drive unplugged during the analysis, or whose FUSE process ended, leaves the video to do.
    if (!Job::driveThere(job.drive, platform::MountTable::read())) return 0;
    if (!result || (result->readInPart && result->sampled == 0)) return skip(job, "could not be read in time");
    if (result->readInPart) {
        diagnostics.note("scenes: read in part (" + *result->readInPart + "): " + job.file.path + " (up to " +
                         timecode(result->readUpTo) + ")");
        // The faces pass reads the whole video for its faces.
        result->faces.reset();
    }

    try {
        // What was read of a file deleted or changed meanwhile lands nowhere; a changed
        // file is read again.
        if (!catalog_->storeScenes(job.file, *result, stagePictures(catalog_->paths(), job.file, *result))) return 0;
        if (result->faces) tools_.storeFaces(job.file, *result->faces, faceGeneration);
        return 1;
    } catch (const std::exception& error) {
        return skip(job, std::string("could not be saved: ") + error.what());
    } catch (...) {
        return skip(job, "could not be saved: unknown error");
    }
}

int SceneWorker::skip(const Job& job, const std::string& reason) {
    Diagnostics::shared().note("scenes: skipped (" + reason + "): " + job.file.path);
    try {
        catalog_->setPass("pass_scene", 2, job.file);
        return 1;
    } catch (...) {
        return 0;
    }
}

} // namespace pebblenook
