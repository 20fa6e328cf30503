#include "Support/OrdinaryUser.hpp"

#include <exception>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace pebblenook::test {

namespace {

const passwd& nobody() {
    static const passwd entry = [] {
        const passwd* found = ::getpwnam("nobody");
        if (!found) throw std::runtime_error("no user named nobody");
        return *found;
    }();
    return entry;
}

void check(long result, const char* what) {
    if (result != 0) throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

uid_t OrdinaryUser::uid() { return ::geteuid() == 0 ? nobody().pw_uid : ::geteuid(); }

gid_t OrdinaryUser::gid() { return ::geteuid() == 0 ? nobody().pw_gid : ::getegid(); }

void OrdinaryUser::own(const std::filesystem::path& path) {
    if (::geteuid() != 0) return;
    const auto give = [](const std::filesystem::path& p) {
        check(::lchown(p.c_str(), uid(), gid()), ("chown " + p.string()).c_str());
    };
    give(path);
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path))) return;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) give(entry.path());
}

void OrdinaryUser::run(const std::function<void()>& body) {
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            if (::geteuid() == 0) {
                const uid_t u = uid();
                const gid_t g = gid();
                // The raw system calls change this thread alone; the C library's
                // wrappers would change every thread of the test.
                check(::syscall(SYS_setgroups, 0, nullptr), "setgroups");
                check(::syscall(SYS_setresgid, g, g, g), "setresgid");
                check(::syscall(SYS_setresuid, u, u, u), "setresuid");
            }
            body();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

} // namespace pebblenook::test
