#include "PebblenookCore/Catalog/CatalogPaths.hpp"

#include "PebblenookCore/Platform/ApplicationSupport.hpp"

#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace pebblenook {

CatalogPaths CatalogPaths::defaultPaths() {
    if (const char* env = std::getenv("PEBBLENOOK_CATALOG"); env && *env) {
        return CatalogPaths(std::filesystem::absolute(std::filesystem::path(env)).lexically_normal());
    }
    const auto support = platform::applicationSupportFolder();
    if (!support) {
        throw std::runtime_error("no folder for the catalogue: neither PEBBLENOOK_CATALOG nor a home folder is set");
    }
    return CatalogPaths(*support / "Pebblenook");
}

std::filesystem::path CatalogPaths::thumbURL(std::int64_t driveId, std::int64_t fileId) const {
    return thumbs() / std::to_string(driveId) / (std::to_string(fileId) + ".jpg");
}

std::filesystem::path CatalogPaths::frameURL(std::int64_t driveId, std::int64_t fileId, int index) const {
    return thumbs() / std::to_string(driveId) / (std::to_string(fileId) + "_" + std::to_string(index) + ".jpg");
}

std::filesystem::path CatalogPaths::sceneURL(std::int64_t driveId, std::int64_t fileId, double t) const {
    const long long ms = std::llround(t * 1000.0);
    return thumbs() / std::to_string(driveId) / (std::to_string(fileId) + "_s" + std::to_string(ms) + ".jpg");
}

std::filesystem::path CatalogPaths::faceURL(std::int64_t faceId) const {
    return faces() / (std::to_string(faceId) + ".jpg");
}

} // namespace pebblenook
