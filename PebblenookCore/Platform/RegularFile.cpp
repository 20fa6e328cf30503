#include "PebblenookCore/Platform/RegularFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace pebblenook::platform {

RegularFile::RegularFile(const std::filesystem::path& file) {
    // Opening a device can act on it (a tape rewinds, a watchdog arms): what is
    // plainly no regular file is never opened.
    struct stat named {};
    if (::stat(file.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) {
        throw NotRegular("not a regular file: " + file.filename().string());
    }
    // Something else may take the name before the open: without O_NONBLOCK, opening
    // a pipe waits for a writer, and O_NOCTTY keeps a terminal from becoming ours.
    int fd;
    do {
        fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    // A socket cannot be opened at all.
    if (fd < 0 && errno == ENXIO) throw NotRegular("not a regular file: " + file.filename().string());
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + file.filename().string());
    fd_ = FileDescriptor(fd);
    struct stat facts {};
    if (::fstat(fd, &facts) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot look at " + file.filename().string());
    }
    if (!S_ISREG(facts.st_mode)) throw NotRegular("not a regular file: " + file.filename().string());
    size_ = std::int64_t(facts.st_size);
    // Reads of a regular file may wait for the disk like any other.
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

std::filesystem::path RegularFile::reopenPath() const {
    // Under the process id rather than "self", so that a child process finds it too.
    return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_.get());
}

bool RegularFile::isRegular(const std::filesystem::path& file) noexcept {
    try {
        const RegularFile opened(file);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace pebblenook::platform
