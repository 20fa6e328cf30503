#pragma once

#include <QString>

#include <cstdint>

namespace pebblenook::app {

// Byte counts as people read file sizes: decimal units (1 KB = 1000 bytes),
// whole kilobytes, one decimal for megabytes and two from gigabytes on, with
// trailing zeros dropped ("12 MB", "1.5 MB", "2.25 GB"). Numbers follow the
// default QLocale.
struct ByteCountText {
    static QString file(std::int64_t bytes);
    // " (12 MB)" after a word; nothing for a size not known (zero or less), as a
    // build that names no download size would otherwise promise "0 bytes".
    static QString inParentheses(std::int64_t bytes);
};

} // namespace pebblenook::app
