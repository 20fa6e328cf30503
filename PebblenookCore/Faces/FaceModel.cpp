#include "PebblenookCore/Faces/FaceModel.hpp"

#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Faces/FaceEngine.hpp"
#include "PebblenookCore/Faces/ResumingFetch.hpp"
#include "PebblenookCore/Media/ModelDownload.hpp"
#include "PebblenookCore/Media/SpeechError.hpp"
#include "PebblenookCore/Media/TransferError.hpp"
#include "PebblenookCore/ModelConfiguration.hpp"
#include "PebblenookCore/Platform/ArchiveUnpacker.hpp"
#include "PebblenookCore/Platform/ExitGate.hpp"
#include "PebblenookCore/Platform/PrivateTempFolder.hpp"

#include <opencv2/dnn.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>

namespace pebblenook {

namespace {

namespace fs = std::filesystem;

std::int64_t sizeOf(const fs::path& file) {
    std::error_code error;
    const auto size = fs::file_size(file, error);
    return error ? 0 : std::int64_t(size);
}

void sleepFor(std::chrono::seconds wait, std::stop_token stop) {
    std::mutex lock;
    std::condition_variable_any wake;
    std::unique_lock guard(lock);
    wake.wait_for(guard, stop, wait, [] { return false; });
    if (stop.stop_requested()) throw TransferError(TransferError::Kind::cancelled, "cancelled");
}

// Removes the unpacking folder however the install ends.
struct RemovedAtEnd {
    fs::path folder;
    ~RemovedAtEnd() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

} // namespace

ModelFile FaceModel::archive() {
    constexpr std::string_view file = "pebblenook-faces-linux-v1.zip";
    return {std::string(file), configuration::facesBytes, std::string(configuration::facesSHA256),
            {"https://" + std::string(configuration::modelHost) + "/pebblenook/models/" + std::string(file)}};
}

bool FaceModel::downloadable() {
    const ModelFile file = archive();
    return !file.sha256.empty() && std::any_of(file.sources.begin(), file.sources.end(), ModelTransfer::isURL);
}

fs::path FaceModel::dir(const fs::path& models) {
    const char* named = std::getenv("PEBBLENOOK_FACE_MODELS");
    if (named && *named) return fs::path(named);
    return models / archiveFolder;
}

bool FaceModel::isInstalled(const fs::path& models) {
    const auto folder = dir(models);
    std::error_code error;
    return fs::exists(folder / detectorFile, error) && fs::exists(folder / recognizerFile, error);
}

void FaceModel::download(const fs::path& models, const Progress& progress, const Detail& detail,
                         std::stop_token stop, const Options& options) {
    const auto report = [&](double fraction) {
        if (progress) progress(fraction);
    };
    if (isInstalled(models)) return report(1);
    const ModelFile file = options.archive ? *options.archive : archive();
    const Sleeper sleep = options.sleep ? options.sleep : Sleeper(sleepFor);
    fs::create_directories(models);
    const auto partial = models / partialFile;
    const auto source = std::find_if(file.sources.begin(), file.sources.end(), ModelTransfer::isURL);
    if (source == file.sources.end()) {
        throw TransferError(TransferError::Kind::cannotFindHost, "no usable address for " + file.name);
    }
    // Without a digest to check against, nothing could ever be installed.
    if (file.sha256.empty() || file.bytes <= 0) throw SpeechError::badDownload(file.name);

    const auto finish = [&] {
        std::error_code ignored;
        fs::remove(partial, ignored);
        report(1);
    };
    int failures = 0;
    for (;;) {
        if (isInstalled(models)) return finish();
        if (stop.stop_requested()) throw TransferError(TransferError::Kind::cancelled, "cancelled");
        const auto have = sizeOf(partial);
        std::exception_ptr failure;
        try {
            if (have != file.bytes) {
                ResumingFetch::run(
                    *source, partial, file.bytes, [&] { return isInstalled(models); },
                    [&](const DownloadDetail& now) {
                        report(std::min(double(now.done) / double(file.bytes) * 0.9, 0.9));
                        if (detail) detail(now);
                    },
                    options.transfer, stop);
            }
            if (isInstalled(models)) return finish();
            if (ModelDownload::sha256(partial) != file.sha256) {
                std::error_code ignored;
                fs::remove(partial, ignored);
                throw SpeechError::badDownload(file.name);
            }
            install(partial, models, file.name);
            return finish();
        } catch (const TransferError& error) {
            if (error.cancelled()) throw;
            failure = std::current_exception();
        } catch (const std::exception&) {
            failure = std::current_exception();
        }
        const auto after = sizeOf(partial);
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            Diagnostics::shared().note("face models: " + *source + " stopped at " + std::to_string(after) +
                                       " bytes: " + error.what());
        }
        const bool grew = after > have;
        sleep(grew ? retryWait : retryWait * (failures + 1), stop);
        failures = grew ? 0 : failures + 1;
        if (failures == strikes) std::rethrow_exception(failure);
    }
}

void FaceModel::install(const fs::path& archiveFile, const fs::path& models, std::string_view archiveName) {
    const auto folder = dir(models);
    fs::create_directories(folder);
    const RemovedAtEnd unpacked{platform::PrivateTempFolder::createFolder("pn-faces-")};
    try {
        platform::ArchiveUnpacker::unpackZip(archiveFile, unpacked.folder);
    } catch (const platform::ArchiveUnpacker::Refused& refused) {
        Diagnostics::shared().note("face models: " + std::string(archiveName) + " refused: " + refused.what());
        throw SpeechError::badDownload(std::string(archiveName));
    }
    const auto inside = unpacked.folder / archiveFolder;
    for (const auto model : {detectorFile, recognizerFile}) {
        const auto file = inside / model;
        std::error_code error;
        if (!fs::is_regular_file(fs::symlink_status(file, error))) throw SpeechError::badDownload(std::string(archiveName));
        try {
            const platform::ExitGate::Pass pass;
            cv::dnn::readNetFromONNX(file.string());
        } catch (const cv::Exception& failed) {
            throw std::runtime_error("face model " + std::string(model) + " could not be loaded: " + failed.what());
        }
    }
    for (const auto model : {detectorFile, recognizerFile}) ModelDownload::install(inside / model, folder / model);
    // The next engine loads the new files.
    FaceEngine::reset();
}

void FaceModel::remove(const fs::path& models) {
    const auto folder = dir(models);
    std::error_code ignored;
    fs::remove(folder / detectorFile, ignored);
    fs::remove(folder / recognizerFile, ignored);
    // Fails, as it should, while anything else is in the folder.
    fs::remove(folder, ignored);
    FaceEngine::reset();
}

} // namespace pebblenook
