#include "PebblenookCore/Platform/MountWatcher.hpp"

#include <libmount/libmount.h>

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <system_error>
#include <unistd.h>

namespace pebblenook::platform {

struct MountWatcher::Monitor {
    libmnt_monitor* handle = mnt_new_monitor();
    ~Monitor() {
        if (handle) mnt_unref_monitor(handle);
    }
};

MountWatcher::MountWatcher(std::function<void()> onChange)
    : onChange_(std::move(onChange)), monitor_(std::make_unique<Monitor>()) {
    // The kernel table is opened here, so a change made right after the
    // constructor returns is already seen.
    if (!monitor_->handle) throw std::system_error(ENOMEM, std::generic_category(), "mnt_new_monitor");
    if (const int rc = mnt_monitor_enable_kernel(monitor_->handle, 1); rc < 0) {
        throw std::system_error(-rc, std::generic_category(), "watching /proc/self/mountinfo");
    }
    if (const int fd = mnt_monitor_get_fd(monitor_->handle); fd < 0) {
        throw std::system_error(-fd, std::generic_category(), "watching /proc/self/mountinfo");
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

MountWatcher::~MountWatcher() {
    thread_.request_stop();
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    ::close(wakeFd_);
}

void MountWatcher::run(std::stop_token stop) {
    pollfd fds[2] = {{mnt_monitor_get_fd(monitor_->handle), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (!stop.stop_requested()) {
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (stop.stop_requested() || (fds[1].revents & POLLIN)) return;
        if (!(fds[0].revents & POLLIN)) continue;
        bool changed = false;
        const char* file = nullptr;
        int type = 0;
        while (mnt_monitor_next_change(monitor_->handle, &file, &type) == 0) changed = true;
        if (changed) onChange_();
    }
}

} // namespace pebblenook::platform
