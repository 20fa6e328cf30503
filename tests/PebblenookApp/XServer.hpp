#pragma once

#include <QProcessEnvironment>

#include <optional>
#include <string>

#include <sys/types.h>

namespace pebblenook::test {

// An Xvfb server on display :81 started for a test and stopped by its process
// id. absent() says why none could be started (Xvfb not installed, display taken).
class XServer {
public:
    static constexpr const char* display = ":81";

    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::optional<std::string>& absent() const noexcept { return absent_; }
    // Starts openbox on the server as its window manager; false when it cannot.
    bool startWindowManager();

    // The environment of a program that should run on this server.
    static QProcessEnvironment environment();

private:
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    std::optional<std::string> absent_;
};

// Runs a program to its end and returns its standard output; none when it
// cannot be started or fails.
std::optional<std::string> runTool(const QString& program, const QStringList& arguments,
                                   const QProcessEnvironment& environment = XServer::environment());

} // namespace pebblenook::test
