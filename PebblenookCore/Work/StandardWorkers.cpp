#include "PebblenookCore/Work/StandardWorkers.hpp"

#include "PebblenookCore/Work/FacesWorker.hpp"
#include "PebblenookCore/Work/HashWorker.hpp"
#include "PebblenookCore/Work/MetaWorker.hpp"
#include "PebblenookCore/Work/SceneWorker.hpp"
#include "PebblenookCore/Work/SizeWorker.hpp"
#include "PebblenookCore/Work/SpeechWorker.hpp"
#include "PebblenookCore/Work/ThumbnailWorker.hpp"

namespace pebblenook {

std::vector<std::shared_ptr<Worker>> standardWorkers(const std::shared_ptr<Catalog>& catalog) {
    // The scene scan keeps the faces it gathers while it reads a video anyway.
    SceneWorker::Tools sceneTools;
    sceneTools.storeFaces = [catalog](std::int64_t driveId, std::int64_t fileId, const std::vector<FoundFace>& faces) {
        catalog->storeFaces(driveId, fileId, faces, false);
    };
    return {
        std::make_shared<SizeWorker>(catalog),
        std::make_shared<ThumbnailWorker>(catalog),
        std::make_shared<MetaWorker>(catalog),
        std::make_shared<HashWorker>(catalog),
        std::make_shared<SceneWorker>(catalog, sceneTools),
        std::make_shared<SpeechWorker>(catalog),
        std::make_shared<FacesWorker>(catalog),
    };
}

} // namespace pebblenook
