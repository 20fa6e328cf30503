#include "PebblenookCore/Platform/HelperProcess.hpp"

#include "PebblenookCore/Platform/EnvironmentLock.hpp"
#include "PebblenookCore/Platform/ThreadPriority.hpp"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pebblenook::platform {

namespace {

constexpr int helperSocket = 3;
// How long an ended helper's exit is waited for before it is left to a reaper.
constexpr int exitWaitMilliseconds = 2000;

// Runs the spawns of every helper on one thread that is never ended, so that a helper's
// parent-death signal comes only with the process. The thread works at background
// priority, which the helpers inherit.
class Launcher {
public:
    static Launcher& shared() {
        // Never destroyed: the thread it started lives to the end of the process.
        static auto* const launcher = new Launcher;
        return *launcher;
    }

    // Runs `work` on the launcher's thread and returns when it has.
    void run(const std::function<void()>& work) {
        Job job{work};
        std::unique_lock held(lock_);
        jobs_.push_back(&job);
        changed_.notify_all();
        changed_.wait(held, [&job] { return job.done; });
    }

private:
    struct Job {
        const std::function<void()>& work;
        bool done = false;
    };

    Launcher() { std::thread([this] { loop(); }).detach(); }

    void loop() {
        lowerCurrentThreadToUtility();
        std::unique_lock held(lock_);
        for (;;) {
            changed_.wait(held, [this] { return !jobs_.empty(); });
            Job* job = jobs_.front();
            jobs_.pop_front();
            held.unlock();
            job->work();
            held.lock();
            job->done = true;
            changed_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Job*> jobs_;
};

// The environment with `variables` put in, in place of any of the same name.
std::vector<std::string> environmentWith(const std::vector<std::string>& variables) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const auto name = text.substr(0, text.find('=') + 1);
        bool replaced = false;
        for (const auto& variable : variables) replaced = replaced || variable.compare(0, name.size(), name) == 0;
        if (!replaced) entries.emplace_back(text);
    }
    entries.insert(entries.end(), variables.begin(), variables.end());
    return entries;
}

std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> list;
    for (auto& word : words) list.push_back(word.data());
    list.push_back(nullptr);
    return list;
}

// Waits up to `milliseconds` for the process behind `pidfd` to end, then reaps it.
bool reaped(pid_t pid, int pidfd, int milliseconds) {
    if (pidfd >= 0) {
        pollfd entry{pidfd, POLLIN, 0};
        while (::poll(&entry, 1, milliseconds) < 0 && errno == EINTR) {}
    }
    int status = 0;
    pid_t got = 0;
    while ((got = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {}
    return got != 0;  // reaped, or not ours to reap (SIGCHLD ignored)
}

// A helper stuck in uninterruptible I/O dies only when that I/O ends: it is reaped on the side.
void reapLater(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
}

} // namespace

HelperProcess::HelperProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& variables) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        throw std::runtime_error(std::string("no socket for a helper: ") + std::strerror(errno));
    }
    socket_ = FileDescriptor(ends[0]);
    const FileDescriptor theirs(ends[1]);

    std::vector<std::string> words{program.string(), std::to_string(::getpid())};
    words.insert(words.end(), arguments.begin(), arguments.end());
    auto argv = pointers(words);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // dup2 clears close-on-exec on the copy, and on the descriptor itself when it is already 3.
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), helperSocket);
    // Descriptors some library opened without close-on-exec stay here.
    posix_spawn_file_actions_addclosefrom_np(&actions, helperSocket + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t noSignals;
    sigset_t allSignals;
    sigemptyset(&noSignals);
    sigfillset(&allSignals);
    // A group of its own: a terminal's Ctrl+C goes to the application, which ends it in order.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    posix_spawnattr_setsigdefault(&attributes, &allSignals);
    posix_spawnattr_setpgroup(&attributes, 0);

    int failed = 0;
    Launcher::shared().run([&] {
        const std::lock_guard held(environmentLock());
        auto environment = environmentWith(variables);
        auto envp = pointers(environment);
        failed = ::posix_spawn(&pid_, argv.front(), &actions, &attributes, argv.data(), envp.data());
    });
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        pid_ = 0;
        throw std::runtime_error("cannot start " + program.string() + ": " + std::strerror(failed));
    }
#ifdef SYS_pidfd_open
    process_ = FileDescriptor(int(::syscall(SYS_pidfd_open, pid_, 0)));
#endif
}

HelperProcess::~HelperProcess() {
    if (pid_ <= 0) return;
    socket_.reset();  // the helper reads the end of its input and ends
    if (reaped(pid_, process_.get(), exitWaitMilliseconds)) return;
    kill();
}

std::optional<std::chrono::nanoseconds> HelperProcess::cpuTime() const {
    clockid_t clock{};
    timespec used{};
    if (pid_ <= 0 || ::clock_getcpuclockid(pid_, &clock) != 0 || ::clock_gettime(clock, &used) != 0) return std::nullopt;
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

bool HelperProcess::ended() const { return pid_ <= 0 || !howEnded(std::chrono::milliseconds(0)).empty(); }

std::string HelperProcess::howEnded(std::chrono::milliseconds wait) const {
    if (pid_ <= 0) return {};
    if (process_.get() >= 0) {
        pollfd entry{process_.get(), POLLIN, 0};
        while (::poll(&entry, 1, int(wait.count())) < 0 && errno == EINTR) {}
    }
    siginfo_t info{};
    // WNOWAIT: the program stays to be reaped by kill().
    if (::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid_) return {};
    if (info.si_code == CLD_EXITED) return "exited with status " + std::to_string(info.si_status);
    return "was killed by signal " + std::to_string(info.si_status);
}

void HelperProcess::kill() noexcept {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    if (!reaped(pid_, process_.get(), exitWaitMilliseconds)) reapLater(pid_);
    pid_ = 0;
    socket_.reset();
    process_.reset();
}

} // namespace pebblenook::platform
