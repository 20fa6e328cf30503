#pragma once

#include "PebblenookCore/Faces/DownloadDetail.hpp"
#include "PebblenookCore/Media/ModelFile.hpp"
#include "PebblenookCore/Media/ModelTransfer.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

namespace pebblenook {

// The face detector and recogniser: where they live, whether they are installed,
// the resumable download of their archive, its install and their removal.
class FaceModel {
public:
    // The tag of the vectors these models produce, stored with every face.
    static constexpr std::string_view name = "auraface-v1";
    static constexpr std::string_view detectorFile = "face_detector.onnx";
    static constexpr std::string_view recognizerFile = "face_recognizer.onnx";
    // The archive holds both models in this folder.
    static constexpr std::string_view archiveFolder = "faces-v1";
    // The partial archive, in the models folder, kept between attempts and runs.
    static constexpr std::string_view partialFile = "faces-v1.download";
    // Attempts in a row that add nothing before the download gives up.
    static constexpr int strikes = 6;
    // The wait after an attempt that added bytes; attempts that did not wait this times their count.
    static constexpr std::chrono::seconds retryWait{2};

    using Progress = std::function<void(double fraction)>;
    using Detail = std::function<void(const DownloadDetail&)>;
    using Sleeper = std::function<void(std::chrono::seconds, std::stop_token)>;

    struct Options {
        // The archive to fetch; none for this build's.
        std::optional<ModelFile> archive;
        ModelTransfer::Settings transfer;
        // Waits between attempts; none sleeps for real. A stop during the wait throws.
        Sleeper sleep;
    };

    // The archive with the size, digest and address of this build.
    static ModelFile archive();
    static std::int64_t downloadBytes() { return archive().bytes; }
    // Whether this build names the archive's digest and address, so that
    // download() can succeed; without them only models put in place by hand serve.
    static bool downloadable();

    // $PEBBLENOOK_FACE_MODELS when set and not empty, otherwise models/faces-v1.
    static std::filesystem::path dir(const std::filesystem::path& models);
    // Both models are present.
    static bool isInstalled(const std::filesystem::path& models);

    // Makes both models installed: resumes the partial archive from its length,
    // checks its digest, installs it. An attempt that fails is logged and retried
    // after a wait; six in a row that do not grow the partial file end the
    // download with the last error. Progress runs to 0.9 during the transfer and
    // jumps to 1 once installed. A stop throws TransferError `cancelled` and keeps
    // the partial file.
    static void download(const std::filesystem::path& models, const Progress& progress, const Detail& detail = {},
                         std::stop_token stop = {}, const Options& options = {});
    // Unpacks `archiveFile` in a private folder, refusing unsafe entries, checks
    // that OpenCV loads both models, moves them into dir() and drops the shared
    // face engine so that the next one loads them. Throws
    // SpeechError::badDownload (named after `archiveName`) for an archive that
    // cannot be unpacked or lacks a model.
    static void install(const std::filesystem::path& archiveFile, const std::filesystem::path& models,
                        std::string_view archiveName);
    // Deletes the two installed models, then their folder only when nothing else
    // is left in it, and drops the shared face engine; ignores every error. The
    // partial archive stays.
    static void remove(const std::filesystem::path& models);

    FaceModel() = delete;
};

} // namespace pebblenook
