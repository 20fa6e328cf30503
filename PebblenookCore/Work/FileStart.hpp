#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace pebblenook {

// The first bytes of a file, for readers that bound what they read before they start.
struct FileStart {
    std::string bytes;
    // The file goes on past `bytes`.
    bool cut = false;

    // At most `maxBytes` of the file; none when it cannot be opened or read.
    static std::optional<FileStart> read(const std::filesystem::path& file, std::size_t maxBytes);
};

} // namespace pebblenook
