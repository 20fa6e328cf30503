#pragma once

// What the benchmarks of peak memory share: figures of /proc/self/status, and a
// measured body run in a child process of its own, so that no other case's pages count.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

namespace pebblenook::bench {

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
inline double statusMB(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::strtod(line.c_str() + field.size() + 1, nullptr) / 1024;
    }
    return 0;
}

// Starts the peak anew (Linux: writing 5 to clear_refs resets VmHWM).
inline void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Runs `body` in a child process; its lines of "name value" come back as figures,
// with the child's peak resident set as "peak_MB". With PEBBLENOOK_BENCH_NO_FORK set
// it runs in this process instead, for a heap profiler that does not follow a fork.
inline std::map<std::string, double> inChild(const std::function<void(std::FILE*)>& body) {
    if (const char* noFork = std::getenv("PEBBLENOOK_BENCH_NO_FORK"); noFork && *noFork) {
        body(stdout);
        return {{"peak_MB", statusMB("VmHWM")}};
    }
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) throw std::runtime_error("no pipe");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("no fork");
    if (pid == 0) {
        ::close(pipeEnds[0]);
        std::FILE* out = ::fdopen(pipeEnds[1], "w");
        int status = 0;
        try {
            body(out);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "child failed: %s\n", error.what());
            status = 1;
        }
        std::fclose(out);
        std::_Exit(status);
    }
    ::close(pipeEnds[1]);
    std::map<std::string, double> figures;
    std::FILE* in = ::fdopen(pipeEnds[0], "r");
    char name[128];
    double value = 0;
    while (std::fscanf(in, "%127s %lf", name, &value) == 2) figures[name] = value;
    std::fclose(in);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the measured child failed");
    figures["peak_MB"] = double(usage.ru_maxrss) / 1024;
    return figures;
}

} // namespace pebblenook::bench
