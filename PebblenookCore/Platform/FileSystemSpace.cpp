#include "PebblenookCore/Platform/FileSystemSpace.hpp"

#include <limits>
#include <sys/statvfs.h>

namespace pebblenook::platform {

namespace {

std::int64_t bytes(unsigned long long blocks, unsigned long long blockSize) {
    constexpr auto limit = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (blockSize != 0 && blocks > limit / blockSize) return std::numeric_limits<std::int64_t>::max();
    return std::int64_t(blocks * blockSize);
}

} // namespace

std::optional<FileSystemSpace> FileSystemSpace::of(const std::filesystem::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    const unsigned long long unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    return FileSystemSpace{bytes(info.f_blocks, unit), bytes(info.f_bavail, unit)};
}

} // namespace pebblenook::platform
