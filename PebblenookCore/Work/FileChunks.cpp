#include "PebblenookCore/Work/FileChunks.hpp"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pebblenook {

FileChunks::FileChunks(platform::FileDescriptor fd, std::size_t maxBytes)
    : fd_(std::move(fd)), buffer_(chunkBytes), left_(maxBytes) {}

std::optional<FileChunks> FileChunks::open(const std::filesystem::path& file, std::size_t maxBytes) {
    // Opening a pipe without O_NONBLOCK waits for a writer; the type is checked before any read.
    platform::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat facts {};
    if (!fd.isOpen() || ::fstat(fd.get(), &facts) != 0 || !S_ISREG(facts.st_mode)) return std::nullopt;
    return FileChunks(std::move(fd), maxBytes);
}

std::optional<std::string_view> FileChunks::next() {
    if (left_ == 0) {
        if (!cut_) {
            // One byte more tells a file that ends here from one that goes on.
            char probe;
            ssize_t got;
            do got = ::read(fd_.get(), &probe, 1);
            while (got < 0 && errno == EINTR);
            cut_ = got > 0;
        }
        return std::string_view();
    }
    for (;;) {
        const auto got = ::read(fd_.get(), buffer_.data(), std::min(buffer_.size(), left_));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        left_ = got == 0 ? 0 : left_ - std::size_t(got);
        return std::string_view(buffer_.data(), std::size_t(got));
    }
}

} // namespace pebblenook
