#include "PebblenookCore/Media/SpeechModel.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

namespace pebblenook {

namespace {

std::string namedModel() {
    const char* value = std::getenv("PEBBLENOOK_SPEECH_MODEL");
    return value ? std::string(value) : std::string();
}

// The file's size, or -1 when it cannot be read.
std::int64_t sizeOf(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    return error ? -1 : std::int64_t(size);
}

} // namespace

std::filesystem::path SpeechModel::whisperURL(const std::filesystem::path& models) {
    const auto named = namedModel();
    if (named.empty()) return models / whisperFile;
    if (named.front() == '/') return std::filesystem::path(named);
    return models / named;
}

bool SpeechModel::isInstalled(const std::filesystem::path& models) {
    const auto whisper = sizeOf(whisperURL(models));
    const bool whisperFits = namedModel().empty() ? whisper == whisperBytes : whisper > 0;
    return whisperFits && sizeOf(models / vadFile) == vadBytes;
}

} // namespace pebblenook
