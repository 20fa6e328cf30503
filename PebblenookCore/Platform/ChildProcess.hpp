#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace pebblenook::platform {

// Runs an external program with an argument list (never through a shell) and
// collects what it writes. Standard input is /dev/null; standard output and
// standard error come back on separate pipes, both drained while the child runs,
// so a chatty error stream can never stall it.
class ChildProcess {
public:
    struct Result {
        int exitStatus = 0;  // the exit code, or 128 + the signal that ended the child
        std::string standardOutput;
        std::string standardError;
        // A stream passed `maxOutputBytes`: the child was killed and that stream
        // holds its first `maxOutputBytes` bytes.
        bool outputCut = false;
    };

    // Runs `program` (a path; no search of PATH) with `arguments` and waits for it.
    // Gives nothing when it cannot be started, or when it has not exited and closed
    // its output within `timeout`: then it and everything it started are killed.
    // Output past `maxOutputBytes` on either stream is not wanted: the child is killed
    // when it writes more. With `maxFileBytes` no file the child or what it starts
    // writes may grow past that size: the kernel stops the write (RLIMIT_FSIZE).
    static std::optional<Result> run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                     std::chrono::milliseconds timeout,
                                     std::size_t maxOutputBytes = std::numeric_limits<std::size_t>::max(),
                                     std::optional<std::uintmax_t> maxFileBytes = std::nullopt);

    // Starts `program` detached, for launchers whose work (a viewer, a mount) may
    // outlive us: a session of its own, /dev/null for all three standard streams
    // and no other inherited descriptor. Only the direct child is reaped, on a
    // thread of its own, and nothing it started is ever waited for or killed.
    // False when it cannot be started. `onExit`, when given, gets the direct child's
    // exit status (as in Result) on the reaping thread.
    static bool launch(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       std::function<void(int exitStatus)> onExit = {});

    ChildProcess() = delete;
};

} // namespace pebblenook::platform
