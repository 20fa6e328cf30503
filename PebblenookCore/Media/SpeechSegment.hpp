#pragma once

#include <string>

namespace pebblenook {

// One transcript line: seconds from the start of the file and its trimmed text.
struct SpeechSegment {
    double t0 = 0;
    double t1 = 0;
    std::string text;

    bool operator==(const SpeechSegment&) const = default;
};

} // namespace pebblenook
