#include "PebblenookCore/Platform/FFmpegStream.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pebblenook::platform {

namespace {
constexpr std::int64_t largestThreadedPixels = 2048LL * 1152;
} // namespace

std::string ffmpegErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

int uprightQuarterTurns(const AVStream* stream) {
    const auto* matrix =
        reinterpret_cast<const int32_t*>(av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr));
    if (!matrix) return 0;
    const double angle = -av_display_rotation_get(matrix);
    if (std::isnan(angle)) return 0;
    return ((int(std::lround(angle / 90.0)) % 4) + 4) % 4;
}

std::int64_t largestVideoPixels(const AVFormatContext* format) {
    std::int64_t largest = 0;
    for (unsigned i = 0; format && i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        const auto width = std::max(stream->codecpar->width, 0);
        const auto height = std::max(stream->codecpar->height, 0);
        largest = std::max(largest, std::int64_t(width) * height);
    }
    return largest;
}

int decoderThreads(std::int64_t pixels) { return pixels > largestThreadedPixels ? 1 : 2; }

} // namespace pebblenook::platform
