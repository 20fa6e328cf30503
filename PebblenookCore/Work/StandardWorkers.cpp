#include "PebblenookCore/Work/StandardWorkers.hpp"

#include "PebblenookCore/Work/EmbeddingWorker.hpp"
#include "PebblenookCore/Work/FacesWorker.hpp"
#include "PebblenookCore/Work/HashWorker.hpp"
#include "PebblenookCore/Work/MetaWorker.hpp"
#include "PebblenookCore/Work/OCRWorker.hpp"
#include "PebblenookCore/Work/OnnxImageClassifier.hpp"
#include "PebblenookCore/Work/SceneWorker.hpp"
#include "PebblenookCore/Work/SizeWorker.hpp"
#include "PebblenookCore/Work/SpeechWorker.hpp"
#include "PebblenookCore/Work/TagWorker.hpp"
#include "PebblenookCore/Work/TextWorker.hpp"
#include "PebblenookCore/Work/ThumbnailWorker.hpp"

namespace pebblenook {

std::vector<std::shared_ptr<Worker>> standardWorkers(const std::shared_ptr<Catalog>& catalog) {
    SceneWorker::Tools sceneTools;
    // Frames are tagged by the tag pass's classifier once its model is installed.
    sceneTools.classifier = [models = catalog->paths().models()] { return OnnxImageClassifier::shared(models); };
    // The scene scan keeps the faces it gathers while it reads a video anyway.
    sceneTools.storeFaces = [catalog](const FileRecord& file, const std::vector<FoundFace>& faces,
                                      std::uint64_t generation) {
        catalog->storeFaces(file, faces, false, generation);
    };
    return {
        std::make_shared<SizeWorker>(catalog),
        std::make_shared<ThumbnailWorker>(catalog),
        std::make_shared<MetaWorker>(catalog),
        std::make_shared<HashWorker>(catalog),
        std::make_shared<TextWorker>(catalog),
        std::make_shared<OCRWorker>(catalog),
        std::make_shared<TagWorker>(catalog),
        std::make_shared<EmbeddingWorker>(catalog),
        std::make_shared<SceneWorker>(catalog, sceneTools),
        std::make_shared<SpeechWorker>(catalog),
        std::make_shared<FacesWorker>(catalog),
    };
}

} // namespace pebblenook
