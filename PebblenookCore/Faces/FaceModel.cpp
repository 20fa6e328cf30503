#include "PebblenookCore/Faces/FaceModel.hpp"

#include <cstdlib>
#include <system_error>

namespace pebblenook {

std::filesystem::path FaceModel::dir(const std::filesystem::path& models) {
    const char* named = std::getenv("PEBBLENOOK_FACE_MODELS");
    if (named && *named) return std::filesystem::path(named);
    return models / "faces-v1";
}

bool FaceModel::isInstalled(const std::filesystem::path& models) {
    const auto folder = dir(models);
    std::error_code error;
    return std::filesystem::exists(folder / detectorFile, error) && std::filesystem::exists(folder / recognizerFile, error);
}

} // namespace pebblenook
