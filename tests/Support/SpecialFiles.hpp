#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>
#include <utility>
#include <vector>

namespace pebblenook::test {

// Named pipes, sockets and device nodes on a test's own tree, as a hostile drive holds them.
inline void makePipe(const std::filesystem::path& path) {
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << std::strerror(errno);
}

// A socket's name stays on disk after the socket is closed.
inline void makeSocket(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.native().size(), sizeof(address.sun_path));
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const int error = errno;
    ::close(fd);
    ASSERT_EQ(bound, 0) << std::strerror(error);
}

// A character device with the numbers of /dev/zero (endless zeros); false when
// device nodes cannot be made (not root).
inline bool makeDevice(const std::filesystem::path& path) {
    return ::mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0;
}

// Runs `body` on a thread of its own and waits for it. When it has not returned
// after `patience` it is taken to wait on one of `pipes`: a writer opens and closes
// them until it returns, and the answer is false. A hang thus fails the test
// rather than stopping it.
template <class Body>
bool returnsWithoutPipeWriter(Body body, const std::vector<std::filesystem::path>& pipes,
                              std::chrono::seconds patience = std::chrono::seconds(30)) {
    std::packaged_task<void()> task(std::move(body));
    auto done = task.get_future();
    std::thread runner(std::move(task));
    bool unaided = done.wait_for(patience) == std::future_status::ready;
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        for (const auto& pipe : pipes) {
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        }
    }
    runner.join();
    done.get();
    return unaided;
}

} // namespace pebblenook::test
