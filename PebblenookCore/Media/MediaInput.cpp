#include "PebblenookCore/Media/MediaInput.hpp"

#include "PebblenookCore/Media/MediaLibraries.hpp"
#include "PebblenookCore/Platform/DecodeBudget.hpp"
#include "PebblenookCore/Platform/FFmpegFile.hpp"
#include "PebblenookCore/Platform/FFmpegStream.hpp"

#include <optional>
#include <vector>

namespace pebblenook {

std::unique_ptr<MediaInput> MediaInput::open(const std::filesystem::path& file) {
    MediaLibraries::prepare();
    std::unique_ptr<platform::FFmpegFile> input;
    try {
        input = std::make_unique<platform::FFmpegFile>(file);
    } catch (const std::exception&) {
        return nullptr;
    }
    AVFormatContext* raw = nullptr;
    if (input->open(&raw, nullptr) < 0) return nullptr;
    return std::make_unique<MediaInput>(Key(), raw, std::move(input));
}

MediaInput::~MediaInput() { avformat_close_input(&context_); }

void MediaInput::findStreamInfo() {
    // The callers read several files at once already.
    std::vector<AVDictionary*> streamOptions(context_->nb_streams, nullptr);
    for (auto& options : streamOptions) av_dict_set(&options, "threads", "1", 0);
    // The probe decodes a few frames; its decoder is gone when it returns.
    std::optional<platform::DecodeBudget::Lease> room;
    if (const auto pixels = platform::largestVideoPixels(context_)) room = platform::DecodeBudget::shared().take(pixels);
    avformat_find_stream_info(context_, streamOptions.data());
    for (auto& options : streamOptions) av_dict_free(&options);
}

const AVStream* MediaInput::firstStream(AVMediaType type) const {
    for (unsigned i = 0; i < context_->nb_streams; ++i) {
        const AVStream* stream = context_->streams[i];
        if (stream->codecpar->codec_type != type) continue;
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        return stream;
    }
    return nullptr;
}

} // namespace pebblenook
