#pragma once

#include "PebblenookCore/Catalog/FileKind.hpp"

#include <cstdint>
#include <map>

namespace pebblenook {

// What one drive holds and how far its first five background passes have come.
// Every count is of non-folder rows unless its name says otherwise.
struct DriveStats {
    struct Pending {
        std::int64_t thumb = 0;
        std::int64_t text = 0;
        std::int64_t ocr = 0;
        std::int64_t tags = 0;
        std::int64_t vec = 0;

        bool operator==(const Pending&) const = default;
    };

    std::int64_t files = 0;
    std::int64_t folders = 0;
    std::int64_t bytes = 0;
    // A kind without rows has no entry.
    std::map<FileKind::Value, std::int64_t> byKind;
    Pending pending;
    // Videos whose scene scan is still to do.
    std::int64_t pendingScenes = 0;
    // Rows whose five first passes are all over (done, skipped or failed).
    std::int64_t ready = 0;

    bool operator==(const DriveStats&) const = default;
};

} // namespace pebblenook
