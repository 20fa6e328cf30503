#pragma once

#include "PebblenookCore/Drives/DiskInfo.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pebblenook {

class Catalog;
struct Drive;

// Sorts drives into speed classes, which set how many files are read from a
// drive at once. A drive keeps its class for the life of the process at one
// mount path; every function may be called from any thread.
class DriveSpeed {
public:
    enum class Kind { solidState, spinning, network, unknown };

    static std::string_view rawValue(Kind kind);
    // None unless the text is one of the four case names.
    static std::optional<Kind> kindFromRawValue(std::string_view text);

    // Network shares by their address; otherwise the stored solid-state fact, else
    // what the system says about the disk now. Never fails: unknown when nothing says.
    static Kind kind(const Drive& drive, Catalog& catalog);
    static Kind kind(const Drive& drive, Catalog& catalog, const DiskInfo::Sources& sources);

    // How many files of the drive may be worked on at once: PEBBLENOOK_THUMB_CONCURRENCY
    // when it holds a positive integer, else the task width of the drive's class.
    static std::int64_t thumbnailConcurrency(const Drive& drive, Catalog& catalog);
    // The processor count held to 4...8 on solid-state drives; 4 on every other.
    static std::int64_t taskWidth(Kind kind, unsigned activeProcessors);

    static constexpr const char* concurrencyVariable = "PEBBLENOOK_THUMB_CONCURRENCY";

    // The cache key of a drive at a mount path ("7|/media/me/Photos"), and the class
    // cached under it, if any.
    static std::string cacheKey(std::int64_t driveId, std::string_view mountPath);
    static std::optional<Kind> known(const std::string& key);

    DriveSpeed() = delete;
};

} // namespace pebblenook
