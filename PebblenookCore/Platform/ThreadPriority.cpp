#include "PebblenookCore/Platform/ThreadPriority.hpp"

#include <linux/ioprio.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace pebblenook::platform {

namespace {

constexpr int utilityNice = 10;
constexpr int utilityIOLevel = 7;  // lowest of the best-effort levels

} // namespace

bool lowerCurrentThreadToUtility() {
    // On Linux a nice value and an I/O priority belong to one thread, named by its thread id.
    const auto tid = pid_t(::syscall(SYS_gettid));
    bool ok = true;

    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, id_t(tid));
    if (errno == 0 && nice < utilityNice) ok = ::setpriority(PRIO_PROCESS, id_t(tid), utilityNice) == 0;

    const long current = ::syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, tid);
    const bool alreadyLower = current >= 0 && (IOPRIO_PRIO_CLASS(current) == IOPRIO_CLASS_IDLE ||
                                               (IOPRIO_PRIO_CLASS(current) == IOPRIO_CLASS_BE &&
                                                IOPRIO_PRIO_DATA(current) >= utilityIOLevel));
    if (!alreadyLower) {
        ok = ::syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, tid, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_BE, utilityIOLevel)) == 0 && ok;
    }
    return ok;
}

} // namespace pebblenook::platform
