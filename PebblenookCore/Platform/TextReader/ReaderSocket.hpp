#pragma once

#include <cerrno>
#include <cstddef>
#include <string>

#include <sys/socket.h>
#include <unistd.h>

namespace pebblenook::platform {

// The text reader's end of its socket to the application: descriptor 3, read and written
// whole. Shared by the reader and the stand-ins the tests run in its place.
struct ReaderSocket {
    static constexpr int fd = 3;

    // False once the application closed its end, or the socket failed.
    static bool readAll(void* to, std::size_t size) {
        auto* at = static_cast<char*>(to);
        while (size > 0) {
            const ssize_t got = ::read(fd, at, size);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            at += got;
            size -= std::size_t(got);
        }
        return true;
    }

    static bool writeAll(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) return false;
            done += std::size_t(sent);
        }
        return true;
    }
};

} // namespace pebblenook::platform
