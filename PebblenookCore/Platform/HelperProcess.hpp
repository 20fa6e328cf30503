#pragma once

#include "PebblenookCore/Platform/FileDescriptor.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace pebblenook::platform {

// A program of ours kept running beside this process and spoken to over a socket: it gets
// its end as descriptor 3, /dev/null as standard input and output, this process's standard
// error and no other descriptor, and this process's id as its first argument, so that it
// can ask to die with it (PR_SET_PDEATHSIG) and check that it has not already. It is
// started from one thread that lives as long as the process: the kernel sends that signal
// when the thread that started a child ends, not the process.
class HelperProcess {
public:
    // Starts `program` with this process's id, then `arguments`, and the environment with
    // `variables` ("NAME=value") put in. Throws std::runtime_error when it cannot start.
    HelperProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& variables = {});
    // Closes the socket, gives the program a moment to end on its own, then kills it.
    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Our end of the socket: close-on-exec, blocking.
    int socket() const noexcept { return socket_.get(); }
    pid_t id() const noexcept { return pid_; }
    // The CPU time the program has used so far, all its threads; none once it is gone.
    std::optional<std::chrono::nanoseconds> cpuTime() const;
    // Whether the program has ended (it is left to kill() to reap).
    bool ended() const;
    // How the program ended, once it has, waiting up to `wait` for that: "exited with
    // status N" or "was killed by signal N"; empty while it runs.
    std::string howEnded(std::chrono::milliseconds wait) const;
    // Ends the program at once and reaps it.
    void kill() noexcept;

private:
    FileDescriptor socket_;
    FileDescriptor process_;  // a pidfd: readable once it has ended
    pid_t pid_ = 0;
};

} // namespace pebblenook::platform
