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
#include <fstream>
#include <future>
#include <string>
#include <system_error>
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

// Whether a thread of this process sleeps in an open of a named pipe, waiting for its
// other end (the kernel names the wait).
inline bool aThreadWaitsForAPipeWriter() {
    std::error_code error;
    for (std::filesystem::directory_iterator task("/proc/self/task", error), end; !error && task != end;
         task.increment(error)) {
        std::ifstream wchan(task->path() / "wchan");
        std::string where;
        if (wchan >> where && where == "wait_for_partner") return true;
    }
    return false;
}

// Runs `body` on a thread of its own and waits for it. When a thread of this process
// waits meanwhile for a named pipe's writer, `body` is taken to wait on one of `pipes`:
// a writer opens and closes them until it returns, and the answer is false. A hang
// thus fails the test rather than stopping it, and a slow body is not taken for one.
template <class Body>
bool returnsWithoutPipeWriter(Body body, const std::vector<std::filesystem::path>& pipes) {
    std::packaged_task<void()> task(std::move(body));
    auto done = task.get_future();
    std::thread runner(std::move(task));
    bool unaided = true;
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        if (unaided && !aThreadWaitsForAPipeWriter()) continue;
        unaided = false;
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
