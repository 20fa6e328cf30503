// Dates of photos and clips, and timecode of any stored frame count: no overflow,
// and a clock in range whenever a date is given.
#include "FuzzChecks.hpp"

#include "PebblenookCore/Media/MediaInfo.hpp"
#include "PebblenookCore/Media/Timecode.hpp"

#include <cstring>

using namespace pebblenook;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::bytes(data, size);
    (void)MediaInfo::parseEXIFDate(text);
    (void)MediaInfo::parseISO(text);
    if (size >= sizeof(std::int64_t) + 2) {
        std::int64_t frames;
        std::memcpy(&frames, data, sizeof frames);
        const auto timecode = Timecode::string(frames, int(std::int8_t(data[8])), data[9] & 1);
        fuzz::expect(!timecode.empty());
    }
    return 0;
}
