#include "PebblenookCore/Platform/FFmpegStream.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

#include <cmath>
#include <cstdint>

namespace pebblenook::platform {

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

} // namespace pebblenook::platform
