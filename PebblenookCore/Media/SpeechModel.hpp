#pragma once

#include "PebblenookCore/Media/ModelFile.hpp"
#include "PebblenookCore/Media/ModelTransfer.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace pebblenook {

// The speech-recognition and voice-activity model files in the models folder:
// where they are, whether they are installed, their download and removal.
class SpeechModel {
public:
    using File = ModelFile;
    using Progress = std::function<void(double fraction)>;

    static constexpr std::string_view whisperFile = "ggml-small-q5_1.bin";
    static constexpr std::int64_t whisperBytes = 190085487;
    static constexpr std::string_view vadFile = "ggml-silero-v5.1.2.bin";
    static constexpr std::int64_t vadBytes = 885098;
    static constexpr std::int64_t downloadBytes = whisperBytes + vadBytes;

    // The two files with the digests and sources of this build, in download order:
    // the voice-activity model, then the speech-recognition model.
    static std::vector<File> downloads();

    // $PEBBLENOOK_SPEECH_MODEL when set and not empty (a path when it begins with
    // "/", else a name in the models folder), otherwise the models folder's own file.
    static std::filesystem::path whisperURL(const std::filesystem::path& models);
    // Both files are present with their expected sizes (any size above 0 for a model
    // named by the environment). Looks at file sizes only.
    static bool isInstalled(const std::filesystem::path& models);

    // Whether this build has a speech engine to run the model with. Without one
    // every transcription fails with SpeechError::modelMissing.
    static bool available();
    // Whether this build names a digest and an address for every file, so that
    // download() can succeed; without them only files put in place by hand serve.
    static bool downloadable();

    // Makes every file of `files` (downloads() when empty) present and verified in
    // `models`, fetching each missing one whole from its sources in order and
    // installing it only when its digest matches. `progress` gets the fraction of
    // all the files' bytes done, on the calling thread. Throws the last failure of a
    // file whose every source failed (SpeechError::badDownload for a wrong digest);
    // a stop throws TransferError `cancelled`. Files installed before stay.
    static void download(const std::filesystem::path& models, const Progress& progress, std::stop_token stop = {},
                         std::span<const File> files = {}, const ModelTransfer::Settings& settings = {});
    // Deletes both files from the models folder, ignoring every error.
    static void remove(const std::filesystem::path& models);
    // The SHA-256 of a file as 64 lower-case hexadecimal characters.
    static std::string sha256(const std::filesystem::path& file);

    SpeechModel() = delete;
};

} // namespace pebblenook
