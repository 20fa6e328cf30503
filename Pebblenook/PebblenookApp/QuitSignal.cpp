/*
 * Installs SIGTERM and SIGINT handlers that write the signal number as one byte into a socket
 * pair. A QSocketNotifier on the read end wakes the event loop, which reads each byte and emits
 * received. The destructor restores default handling, then the members close both ends.
 */
#include "Pebblenook/PebblenookApp/QuitSignal.hpp"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <system_error>

#include <sys/socket.h>
#include <unistd.h>

namespace pebblenook::app {

namespace {

// The write end the handler uses; only async-signal-safe calls touch it.
std::atomic<int> signalPipe{-1};

void onSignal(int signal) {
    const int fd = signalPipe.load();
    if (fd < 0) return;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // The socket is non-blocking: with a full buffer the byte is dropped rather than stalling the
    // handler.
    [[maybe_unused]] const ssize_t wrote = ::write(fd, &byte, 1);
}

} // namespace

QuitSignal::QuitSignal(QObject* parent) : QObject(parent) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
        throw std::system_error(errno, std::generic_category(), "signal pipe");
    }
    read_ = platform::FileDescriptor(fds[0]);
    write_ = platform::FileDescriptor(fds[1]);
    // The write end is published before the handlers go in, so an early signal finds it.
    signalPipe = write_.get();
    notifier_ = std::make_unique<QSocketNotifier>(read_.get(), QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(read_.get(), &byte, 1) == 1) Q_EMIT received(byte);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART restarts system calls the signal interrupts.
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT}) ::sigaction(signal, &action, nullptr);
}

QuitSignal::~QuitSignal() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGTERM, SIGINT}) ::sigaction(signal, &action, nullptr);
    // Cleared before the members close the write end, so a late signal writes nowhere.
    signalPipe = -1;
}

} // namespace pebblenook::app
