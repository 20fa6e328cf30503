#include "PebblenookCore/Work/StandardWorkers.hpp"

#include "PebblenookCore/Work/FacesWorker.hpp"
#include "PebblenookCore/Work/HashWorker.hpp"
#include "PebblenookCore/Work/MetaWorker.hpp"
#include "PebblenookCore/Work/SizeWorker.hpp"
#include "PebblenookCore/Work/SpeechWorker.hpp"
#include "PebblenookCore/Work/ThumbnailWorker.hpp"

namespace pebblenook {

std::vector<std::shared_ptr<Worker>> standardWorkers(const std::shared_ptr<Catalog>& catalog) {
    return {
        std::make_shared<SizeWorker>(catalog),
        std::make_shared<ThumbnailWorker>(catalog),
        std::make_shared<MetaWorker>(catalog),
        std::make_shared<HashWorker>(catalog),
        std::make_shared<SpeechWorker>(catalog),
        std::make_shared<FacesWorker>(catalog),
    };
}

} // namespace pebblenook
