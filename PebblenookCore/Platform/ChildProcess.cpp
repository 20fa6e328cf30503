/*
 * Starts external programs in two ways. run() spawns a child with pipes on its standard output and
 * error, drains both with poll until they close or a deadline passes, then reaps the child and
 * decodes its status. launch() spawns a detached child in its own session and reaps it on a
 * detached thread. Both build their argv with Arguments and spawn while holding environmentLock().
 * run() uses posix_spawn unless a file-size limit is asked for; then forkLimited() forks and sets
 * the limit itself. On time-out, overflow or a poll failure, killAndReap() kills the child's
 * process group and waits at most a second before handing the wait to a thread.
 */
#include "PebblenookCore/Platform/ChildProcess.hpp"
#include "PebblenookCore/Platform/EnvironmentLock.hpp"
#include "PebblenookCore/Platform/FileDescriptor.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <mutex>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pebblenook::platform {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
    FileDescriptor readEnd;
    FileDescriptor writeEnd;
};

// Close-on-exec, so that children started by other threads meanwhile do not
// inherit our ends and keep them open.
std::optional<Pipe> makePipe() {
    int fds[2];
    // pipe2 puts the read end in fds[0] and the write end in fds[1]; on failure the caller gets no
    // pipe.
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    return Pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
}

// Owns a posix_spawn_file_actions_t for one scope: init on construction, destroy on destruction,
// and no copies, so it is destroyed once.
class SpawnFileActions {
public:
    SpawnFileActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnFileActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

// Signal mask and dispositions back to their defaults, plus `flags`.
class SpawnAttributes {
public:
    explicit SpawnAttributes(short flags) {
        posix_spawnattr_init(&attributes_);
        sigset_t noSignals;
        sigset_t allSignals;
        sigemptyset(&noSignals);
        sigfillset(&allSignals);
        // SETSIGMASK and SETSIGDEF are always added to the caller's flags; the sets below take
        // effect only because of them.
        posix_spawnattr_setflags(&attributes_, short(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
        // Group 0 makes the child's own pid its group id; this applies only when
        // POSIX_SPAWN_SETPGROUP is among the flags, as run() passes it.
        posix_spawnattr_setpgroup(&attributes_, 0);
        posix_spawnattr_setsigmask(&attributes_, &noSignals);
        // Every signal, so any that the parent ignores or handles is back at its default in the
        // child.
        posix_spawnattr_setsigdefault(&attributes_, &allSignals);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    posix_spawnattr_t* get() { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// The program followed by its arguments, as execve wants them.
class Arguments {
public:
    Arguments(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
        words_.reserve(arguments.size() + 1);
        // argv[0] is the program path as given, which is also the path that posix_spawn and execve
        // open.
        words_.push_back(program.string());
        words_.insert(words_.end(), arguments.begin(), arguments.end());
        pointers_.reserve(words_.size() + 1);
        // Pointers are taken only after words_ is complete: a later insertion could reallocate
        // words_ and move the strings.
        for (auto& word : words_) pointers_.push_back(word.data());
        pointers_.push_back(nullptr);
    }
    const char* program() const { return words_.front().c_str(); }
    char** get() { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

int millisecondsUntil(Clock::time_point deadline) {
    // Rounds up, so a deadline 0.3 ms away gives 1 and not 0, because 0 means the deadline has
    // passed. The result is clamped to poll's int timeout.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::clamp<long long>(left, 0, INT_MAX));
}

// A descriptor that becomes readable when the child exits; none on kernels without pidfds.
FileDescriptor openProcessDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    // A failed call gives -1, which is wrapped as it is.
    return FileDescriptor(int(::syscall(SYS_pidfd_open, pid, 0)));
#else
    (void)pid;
    return FileDescriptor();
#endif
}

// exited: reaped here, status filled; gone: waitpid failed other than with EINTR; stillRunning:
// the deadline passed first.
enum class Exit { exited, gone, stillRunning };

// Waits for the child until the deadline. `status` is set when it exited.
Exit waitUntil(pid_t pid, const FileDescriptor& processDescriptor, Clock::time_point deadline, int& status) {
    for (;;) {
        // WNOHANG gives 0 while the child runs, so the loop can wait in poll between checks
        // instead of blocking past the deadline.
        const pid_t reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == pid) return Exit::exited;
        if (reaped < 0 && errno != EINTR) return Exit::gone;  // reaped elsewhere (SIGCHLD ignored)
        const int left = millisecondsUntil(deadline);
        if (left == 0) return Exit::stillRunning;
        // A pidfd turns readable when the child exits, so poll wakes at once; without one, the
        // loop sleeps at most 10 ms between checks. The poll result is not used: the next waitpid
        // decides.
        if (processDescriptor.isOpen()) {
            pollfd entry{processDescriptor.get(), POLLIN, 0};
            ::poll(&entry, 1, left);
        } else {
            ::poll(nullptr, 0, std::min(left, 10));
        }
    }
}

void killAndReap(pid_t pid, const FileDescriptor& processDescriptor) {
    ::kill(-pid, SIGKILL);  // the child leads its own group: this takes what it started too
    ::kill(pid, SIGKILL);
    int status = 0;
    // SIGKILL gets one second to take effect; exited or gone both leave nothing to reap here.
    if (waitUntil(pid, processDescriptor, Clock::now() + std::chrono::seconds(1), status) != Exit::stillRunning) return;
    // A child stuck in uninterruptible I/O (a dying disk) only dies when that I/O
    // ends; reap it on the side instead of holding up the caller.
    std::thread([pid] {
        int ignored = 0;
        // Blocks until the child is reaped, retrying only on EINTR; the thread is detached, so
        // nothing joins it.
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {}
    }).detach();
}

// posix_spawn cannot set a resource limit in the child, so a limited child is forked.
// Between fork and exec only async-signal-safe calls run: everything is prepared before.
pid_t forkLimited(char** argv, int output, int errors, std::uintmax_t maxFileBytes) {
    // Everything the child passes to syscalls is built before fork.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigset_t noSignals;
    sigemptyset(&noSignals);
    // Soft and hard limit are equal, so the child cannot raise its soft limit past the cap.
    const rlimit limit{rlim_t(maxFileBytes), rlim_t(maxFileBytes)};
    const pid_t pid = ::fork();
    if (pid != 0) {
        if (pid > 0) ::setpgid(pid, pid);  // also here, so the group exists before any kill of ours
        return pid;
    }
    // dup2 clears close-on-exec on the copies, so the standard streams survive execve while the
    // original pipe ends close. Any failed step ends the child with 127 before exec.
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing < 0 || ::dup2(nothing, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
        ::dup2(errors, STDERR_FILENO) < 0 || ::setpgid(0, 0) != 0 || ::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        ::_exit(127);
    }
    // sigaction only fails for SIGKILL and SIGSTOP here, whose handling cannot change; the loop
    // goes on regardless.
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &byDefault, nullptr);
    ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
    ::execve(argv[0], argv, environ);
    ::_exit(127);
}

int decodeStatus(int status) {
    // Example: exit(3) gives 3; death by SIGKILL (9) gives 137; a stopped status gives -1.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

} // namespace

std::optional<ChildProcess::Result> ChildProcess::run(const std::filesystem::path& program,
                                                      const std::vector<std::string>& arguments,
                                                      std::chrono::milliseconds timeout,
                                                      std::size_t maxOutputBytes,
                                                      std::optional<std::uintmax_t> maxFileBytes) {
    auto output = makePipe();
    auto errors = makePipe();
    if (!output || !errors) return std::nullopt;

    SpawnFileActions actions;
    // Used only on the posix_spawn path; forkLimited() makes the same redirections itself.
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), output->writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), errors->writeEnd.get(), STDERR_FILENO);

    // A group of its own, so that a time-out can kill whatever the child started.
    SpawnAttributes attributes(POSIX_SPAWN_SETPGROUP);

    Arguments argv(program, arguments);
    // Taken before the spawn, so the time the spawn takes counts against timeout.
    const auto deadline = Clock::now() + timeout;
    pid_t pid = 0;
    int spawned = 0;
    {
        // Held across both fork and posix_spawn, which both pass environ.
        const std::lock_guard held(environmentLock());
        if (maxFileBytes) {
            pid = forkLimited(argv.get(), output->writeEnd.get(), errors->writeEnd.get(), *maxFileBytes);
            // posix_spawn returns its error number, while fork sets errno; copying errno lets both
            // paths share spawned.
            spawned = pid < 0 ? errno : 0;
        } else {
            spawned = ::posix_spawn(&pid, argv.program(), actions.get(), attributes.get(), argv.get(), environ);
        }
    }
    // Only the child's copies of the write ends may stay open now, so the read ends see end of
    // file once the child and what it started have closed theirs.
    output->writeEnd.reset();
    errors->writeEnd.reset();
    if (spawned != 0) return std::nullopt;
    // Opened after the spawn, while the child is not yet reaped, so the pid still names it.
    const auto processDescriptor = openProcessDescriptor(pid);

    Result result;
    // Pairs a read end with the string it fills; resetting fd drops the stream from later polls.
    struct Stream {
        FileDescriptor& fd;
        std::string& text;
    };
    std::array<Stream, 2> streams{Stream{output->readEnd, result.standardOutput},
                                  Stream{errors->readEnd, result.standardError}};
    std::array<char, 65536> buffer;
    // Ends when both streams are closed, by end of file or a read error; the deadline is checked
    // on every round.
    while (streams[0].fd.isOpen() || streams[1].fd.isOpen()) {
        const int left = millisecondsUntil(deadline);
        if (left == 0) {
            killAndReap(pid, processDescriptor);
            return std::nullopt;
        }
        std::array<pollfd, 2> entries{};
        // Maps each poll entry back to its stream, since closed streams are skipped and indices
        // shift: with stdout closed, entries[0] is stderr.
        std::array<Stream*, 2> polled{};
        nfds_t count = 0;
        for (auto& stream : streams) {
            if (!stream.fd.isOpen()) continue;
            entries[count] = pollfd{stream.fd.get(), POLLIN, 0};
            polled[count++] = &stream;
        }
        // left is the whole remaining time, so a silent child is killed at the deadline on the
        // next round.
        const int ready = ::poll(entries.data(), count, left);
        // EINTR only starts another round; any other poll error kills the child.
        if (ready < 0 && errno != EINTR) {
            killAndReap(pid, processDescriptor);
            return std::nullopt;
        }
        for (nfds_t i = 0; ready > 0 && i < count; ++i) {
            // revents may hold POLLHUP or POLLERR without POLLIN, so a closed pipe is read too and
            // gives 0.
            if (entries[i].revents == 0) continue;
            const ssize_t got = ::read(entries[i].fd, buffer.data(), buffer.size());
            if (got > 0) {
                polled[i]->text.append(buffer.data(), std::size_t(got));
                // Example: a 64 KiB cap and 70 KiB read: the text is cut to 64 KiB and the status
                // is set to 137, as for a kill, and a result is returned instead of nothing.
                if (polled[i]->text.size() > maxOutputBytes) {
                    killAndReap(pid, processDescriptor);
                    polled[i]->text.resize(maxOutputBytes);
                    result.outputCut = true;
                    result.exitStatus = 128 + SIGKILL;
                    return result;
                }
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                polled[i]->fd.reset();
            }
        }
    }

    // Closed pipes do not mean an exit: the child may close them and keep running, so it is waited
    // for until the same deadline.
    int status = 0;
    switch (waitUntil(pid, processDescriptor, deadline, status)) {
    case Exit::exited:
        result.exitStatus = decodeStatus(status);
        return result;
    case Exit::gone:
        return std::nullopt;
    case Exit::stillRunning:
        killAndReap(pid, processDescriptor);
        return std::nullopt;
    }
    // Reached only with a value outside the enum; it keeps every path returning.
    return std::nullopt;
}

bool ChildProcess::launch(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          std::function<void(int exitStatus)> onExit) {
    SpawnFileActions actions;
    // stdin is read-only and the other two are write-only, so the child reaches none of the
    // caller's streams.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        posix_spawn_file_actions_addopen(actions.get(), fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }
    // Descriptors that some library opened without close-on-exec stay here too.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    // A new session also makes a new group, so kills of run()'s groups never reach it.
    SpawnAttributes attributes(POSIX_SPAWN_SETSID);

    Arguments argv(program, arguments);
    pid_t pid = 0;
    {
        const std::lock_guard held(environmentLock());
        // posix_spawn returns an error number rather than setting errno; any non-zero means not
        // started.
        if (::posix_spawn(&pid, argv.program(), actions.get(), attributes.get(), argv.get(), environ) != 0) return false;
    }
    // A launcher may stay until its viewer closes; the reaper owns nothing, so
    // quitting never waits for it.
    std::thread([pid, onExit = std::move(onExit)] {
        int status = 0;
        pid_t reaped = 0;
        // Retries only on EINTR; a wait that fails another way never calls onExit.
        while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
        if (onExit && reaped == pid) onExit(decodeStatus(status));
    }).detach();
    return true;
}

} // namespace pebblenook::platform
