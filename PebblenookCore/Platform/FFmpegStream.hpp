#pragma once

#include <cstdint>
#include <string>

struct AVFormatContext;
struct AVStream;

namespace pebblenook::platform {

// What the FFmpeg readers share: an error code as words, a video stream's turn and
// what its frames cost a decoder.
std::string ffmpegErrorText(int error);

// Quarter turns clockwise that make the stored picture upright.
int uprightQuarterTurns(const AVStream* stream);

// Pixels of a frame of the file's largest video track (cover pictures aside) as far as
// known yet; 0 when none is known.
std::int64_t largestVideoPixels(const AVFormatContext* format);

// Threads for a decoder of frames of `pixels`: each thread holds frames of its own,
// which past HD costs more memory than the thread saves time.
int decoderThreads(std::int64_t pixels);

} // namespace pebblenook::platform
