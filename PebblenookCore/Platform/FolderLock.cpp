#include "PebblenookCore/Platform/FolderLock.hpp"

#include <cerrno>
#include <charconv>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pebblenook::platform {

std::optional<FolderLock> FolderLock::tryTake(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    // Read and write: on NFS the lock becomes a POSIX write lock, which wants both.
    FileDescriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.isOpen()) throw std::system_error(errno, std::generic_category(), "opening " + file.string());
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return std::nullopt;
        throw std::system_error(errno, std::generic_category(), "locking " + file.string());
    }
    // Only a note for whoever finds the lock held; the lock itself is the flock.
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd.get(), 0) == 0) {
        [[maybe_unused]] const ssize_t written = ::pwrite(fd.get(), pid.data(), pid.size(), 0);
    }
    return FolderLock(std::move(fd));
}

std::optional<long> FolderLock::holder(const std::filesystem::path& file) {
    const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen()) return std::nullopt;
    char text[32];
    const ssize_t length = ::pread(fd.get(), text, sizeof text, 0);
    if (length <= 0) return std::nullopt;
    long pid = 0;
    const auto [end, error] = std::from_chars(text, text + length, pid);
    if (error != std::errc() || end == text || pid <= 0) return std::nullopt;
    return pid;
}

} // namespace pebblenook::platform
