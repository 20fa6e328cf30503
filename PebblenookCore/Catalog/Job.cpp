#include "PebblenookCore/Catalog/Job.hpp"

#include "PebblenookCore/Platform/FileSystemSpace.hpp"
#include "PebblenookCore/Platform/MountTable.hpp"

#include <system_error>

namespace pebblenook {

namespace {

// Anything at the path, a dangling link included; a path that cannot be looked at
// counts as present, so that no file is given up on a guess.
bool present(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) return false;
    return !error || error != std::errc::no_such_file_or_directory;
}

bool isMountPoint(const std::filesystem::path& path, const platform::MountTable& mounts) {
    if (mounts.entryAt(path)) return true;
    std::error_code error;
    const auto resolved = std::filesystem::canonical(path, error);
    return !error && resolved != path && mounts.entryAt(resolved);
}

} // namespace

bool Job::gone(const std::optional<std::filesystem::path>& url, const Drive& drive) {
    if (!url || !drive.isMounted || !drive.mountPath) return false;
    if (present(*url)) return false;
    return gone(url, drive, platform::MountTable::read());
}

bool Job::gone(const std::optional<std::filesystem::path>& url, const Drive& drive,
               const platform::MountTable& mounts) {
    if (!url || !drive.isMounted || !drive.mountPath) return false;
    if (present(*url)) return false;
    return driveThere(drive, mounts);
}

bool Job::driveThere(const Drive& drive, const platform::MountTable& mounts) {
    if (!drive.isMounted || !drive.mountPath) return false;
    const std::filesystem::path root(*drive.mountPath);
    std::error_code error;
    if (!std::filesystem::is_directory(root, error)) return false;
    // The kernel answers a FUSE drive's names from its cache for a while after the
    // drive's process ended; only a question about the whole file system reaches the
    // drive, and fails once it is not connected.
    if (!platform::FileSystemSpace::of(root)) return false;
    return drive.isFolder() || isMountPoint(root, mounts);
}

} // namespace pebblenook
