#include "PebblenookCore/Media/Timecode.hpp"

#include <cstdio>

namespace pebblenook {

std::string Timecode::string(std::int64_t frames, int base, bool drop) {
    // Unsigned: renumbering raises the count by about a tenth of a percent, which
    // still fits above the largest signed count a stored record can hold.
    std::uint64_t count = frames < 0 ? 0 : std::uint64_t(frames);
    const bool dropFrame = drop && (base == 30 || base == 60);
    if (dropFrame) {
        // Frame numbers 0 and 1 (0 to 3 at 60) are skipped each minute but every tenth.
        const std::uint64_t d = base == 30 ? 2 : 4;
        const std::uint64_t tenMinutes = std::uint64_t(base) * 600 - 9 * d;
        const std::uint64_t blocks = count / tenMinutes, rest = count % tenMinutes;
        count += 9 * d * blocks;
        if (rest > d) count += d * ((rest - d) / (std::uint64_t(base) * 60 - d));
    }
    const std::uint64_t b = base > 0 ? std::uint64_t(base) : 1;
    char text[64];
    std::snprintf(text, sizeof text, "%02llu:%02llu:%02llu%c%02llu", static_cast<unsigned long long>(count / (b * 3600)),
                  static_cast<unsigned long long>((count / (b * 60)) % 60), static_cast<unsigned long long>((count / b) % 60),
                  dropFrame ? ';' : ':', static_cast<unsigned long long>(count % b));
    return text;
}

} // namespace pebblenook
