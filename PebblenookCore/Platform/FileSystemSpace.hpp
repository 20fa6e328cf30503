#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace pebblenook::platform {

// Capacity of the file system that holds a path, from statvfs.
struct FileSystemSpace {
    std::int64_t totalBytes = 0;
    std::int64_t availableBytes = 0;  // what an unprivileged user may still write

    static std::optional<FileSystemSpace> of(const std::filesystem::path& path);
};

} // namespace pebblenook::platform
