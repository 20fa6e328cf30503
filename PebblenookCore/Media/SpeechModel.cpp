#include "PebblenookCore/Media/SpeechModel.hpp"

#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Media/ModelDownload.hpp"
#include "PebblenookCore/Media/SpeechEngine.hpp"
#include "PebblenookCore/Media/SpeechError.hpp"
#include "PebblenookCore/Media/TransferError.hpp"
#include "PebblenookCore/ModelConfiguration.hpp"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <numeric>
#include <string>
#include <system_error>

namespace pebblenook {

namespace {

namespace fs = std::filesystem;

std::string namedModel() {
    const char* value = std::getenv("PEBBLENOOK_SPEECH_MODEL");
    return value ? std::string(value) : std::string();
}

// The file's size, or -1 when it cannot be read.
std::int64_t sizeOf(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? -1 : std::int64_t(size);
}

std::string https(std::string_view host, std::string_view path) {
    return "https://" + std::string(host) + std::string(path);
}

void noteFailure(const std::string& source, std::string_view error) {
    Diagnostics::shared().note("speech model: " + source + " failed: " + std::string(error));
}

} // namespace

std::vector<SpeechModel::File> SpeechModel::downloads() {
    using namespace configuration;
    // The mirror is a second source only when the build names its host and account.
    const auto sources = [](std::string_view account, std::string_view repository, std::string_view name) {
        std::vector<std::string> list{https(modelHost, "/pebblenook/models/" + std::string(name))};
        if (!modelMirrorHost.empty() && !account.empty())
            list.push_back(https(modelMirrorHost, "/" + std::string(account) + "/" + std::string(repository) +
                                                      "/resolve/main/" + std::string(name)));
        return list;
    };
    return {
        File{std::string(vadFile), vadBytes, std::string(vadSHA256), sources(vadMirrorAccount, "whisper-vad", vadFile)},
        File{std::string(whisperFile), whisperBytes, std::string(speechSHA256),
             sources(speechMirrorAccount, "whisper.cpp", whisperFile)},
    };
}

fs::path SpeechModel::whisperURL(const fs::path& models) {
    const auto named = namedModel();
    if (named.empty()) return models / whisperFile;
    if (named.front() == '/') return fs::path(named);
    return models / named;
}

bool SpeechModel::isInstalled(const fs::path& models) {
    const auto whisper = sizeOf(whisperURL(models));
    const bool whisperFits = namedModel().empty() ? whisper == whisperBytes : whisper > 0;
    return whisperFits && sizeOf(models / vadFile) == vadBytes;
}

bool SpeechModel::available() { return bool(SpeechEngine::standard()); }

bool SpeechModel::downloadable() {
    const auto files = downloads();
    return std::all_of(files.begin(), files.end(), [](const File& file) {
        return !file.sha256.empty() && std::any_of(file.sources.begin(), file.sources.end(), ModelTransfer::isURL);
    });
}

void SpeechModel::download(const fs::path& models, const Progress& progress, std::stop_token stop,
                           std::span<const File> files, const ModelTransfer::Settings& settings) {
    const auto standard = files.empty() ? downloads() : std::vector<File>{};
    if (files.empty()) files = standard;
    const auto total = double(std::accumulate(files.begin(), files.end(), std::int64_t(0),
                                              [](std::int64_t sum, const File& file) { return sum + file.bytes; }));
    const auto report = [&](std::int64_t bytes) {
        if (progress) progress(total > 0 ? double(bytes) / total : 1.0);
    };
    fs::create_directories(models);

    std::int64_t done = 0;
    for (const auto& file : files) {
        const auto destination = models / file.name;
        if (sizeOf(destination) == file.bytes) {
            done += file.bytes;
            report(done);
            continue;
        }
        // Without a digest to check against, no copy could ever be installed.
        if (file.sha256.empty()) throw SpeechError::badDownload(file.name);
        std::exception_ptr last =
            std::make_exception_ptr(TransferError(TransferError::Kind::cannotFindHost, "no usable address"));
        bool installed = false;
        for (const auto& source : file.sources) {
            if (!ModelTransfer::isURL(source)) continue;
            fs::path copy;
            try {
                copy = ModelDownload::fetch(
                    source, file.bytes, [&](std::int64_t written) { report(done + written); }, settings, stop);
                const auto digest = ModelDownload::sha256(copy);
                if (digest != file.sha256) throw SpeechError::badDownload(file.name);
                ModelDownload::install(copy, destination);
                installed = true;
                break;
            } catch (const std::exception& error) {
                std::error_code ignored;
                if (!copy.empty()) fs::remove(copy, ignored);
                noteFailure(source, error.what());
                last = std::current_exception();
                if (const auto* transfer = dynamic_cast<const TransferError*>(&error); transfer && transfer->cancelled()) {
                    throw;
                }
            }
        }
        if (!installed) std::rethrow_exception(last);
        done += file.bytes;
        report(done);
    }
}

void SpeechModel::remove(const fs::path& models) {
    std::error_code ignored;
    fs::remove(models / whisperFile, ignored);
    fs::remove(models / vadFile, ignored);
}

std::string SpeechModel::sha256(const fs::path& file) { return ModelDownload::sha256(file); }

} // namespace pebblenook
