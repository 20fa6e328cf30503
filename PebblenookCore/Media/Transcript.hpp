#pragma once

#include "PebblenookCore/Media/SpeechSegment.hpp"

#include <string>
#include <vector>

namespace pebblenook {

// The speech of one file; a new transcript has no lines, no language and no sound.
struct Transcript {
    // In time order.
    std::vector<SpeechSegment> segments;
    // The detected language's code ('en'), empty when none was detected.
    std::string language;
    bool hasAudio = false;
    // Seconds of audio read and transcribed.
    double seconds = 0;

    bool operator==(const Transcript&) const = default;
};

} // namespace pebblenook
