#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pebblenook {

// How much background enrichment one drive still has to do. Every count is of the
// drive's non-folder files; the views derive their percentages and words from it
// so that they all count the same way.
struct DriveWork {
    std::int64_t files = 0;
    std::int64_t videos = 0;
    std::int64_t thumb = 0;
    std::int64_t text = 0;
    std::int64_t ocr = 0;
    std::int64_t tags = 0;
    std::int64_t vec = 0;
    std::int64_t scenes = 0;
    std::int64_t hashes = 0;
    std::int64_t avFiles = 0;
    std::int64_t speech = 0;
    bool speechOn = false;
    std::int64_t mediaFiles = 0;
    std::int64_t meta = 0;
    bool facesOn = false;
    std::int64_t faces = 0;
    std::int64_t facesFromPreview = 0;

    // Work that needs the drive plugged in.
    std::int64_t needsDrive() const { return thumb + text + ocr + scenes + hashes + speech + meta + faces; }
    // Work that goes on while the drive is unplugged.
    std::int64_t withoutDrive() const { return tags + vec; }
    std::int64_t remaining() const { return needsDrive() + withoutDrive(); }
    bool isComplete() const { return remaining() == 0; }

    // The share of the drive's enrichment that is done, 0 to 1; duplicate hashes do not enter it.
    double fraction() const;
    // 0 to 100; never 100 while any work (duplicate hashes included) remains.
    int percent() const;
    // How far one pass has come, 0 to 100; none for a pass without a per-file count.
    std::optional<int> percent(std::string_view pass) const;
    // The words the interface shows for a pass; an unknown name comes back unchanged.
    static std::string words(std::string_view pass);

    bool operator==(const DriveWork&) const = default;
};

} // namespace pebblenook
