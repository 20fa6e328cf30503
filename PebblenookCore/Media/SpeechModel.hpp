#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace pebblenook {

// The speech-recognition and voice-activity model files in the models folder.
class SpeechModel {
public:
    static constexpr std::string_view whisperFile = "ggml-small-q5_1.bin";
    static constexpr std::int64_t whisperBytes = 190085487;
    static constexpr std::string_view vadFile = "ggml-silero-v5.1.2.bin";
    static constexpr std::int64_t vadBytes = 885098;

    // $PEBBLENOOK_SPEECH_MODEL when set and not empty (a path when it begins with
    // "/", else a name in the models folder), otherwise the models folder's own file.
    static std::filesystem::path whisperURL(const std::filesystem::path& models);
    // Both files are present with their expected sizes (any size above 0 for a model
    // named by the environment). Looks at file sizes only.
    static bool isInstalled(const std::filesystem::path& models);
};

} // namespace pebblenook
