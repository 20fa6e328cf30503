#pragma once

#include <string>

struct AVStream;

namespace pebblenook::platform {

// What the FFmpeg readers share: an error code as words, and a video stream's turn.
std::string ffmpegErrorText(int error);

// Quarter turns clockwise that make the stored picture upright.
int uprightQuarterTurns(const AVStream* stream);

} // namespace pebblenook::platform
