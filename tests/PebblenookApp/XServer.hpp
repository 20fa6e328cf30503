#pragma once

#include <QProcessEnvironment>

#include <optional>
#include <string>

#include <sys/types.h>

namespace pebblenook::test {

// An Xvfb server started for a test and stopped by its process id: on display
// :81 (the window tests of this program), or on the first free display. absent()
// says why none could be started (Xvfb not installed, display taken).
class XServer {
public:
    static constexpr const char* display = ":81";
    enum class Display { fixed, anyFree };

    explicit XServer(Display choice = Display::fixed);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::optional<std::string>& absent() const noexcept { return absent_; }
    // ":81", or the display the server took.
    const std::string& name() const noexcept { return name_; }
    // Starts openbox on the server as its window manager; false when it cannot.
    bool startWindowManager();
    // Starts trayer as the desktop's system tray; false when it cannot.
    bool startTray();
    // Turns the server's own key repeat on, as desktops have it: a key held down is pressed
    // again after 250 ms, then 30 times a second. False when xset is missing.
    bool repeatHeldKeys();

    // The environment of a program that should run on this server.
    QProcessEnvironment session() const;
    // The same for the server on :81.
    static QProcessEnvironment environment();

private:
    pid_t server_ = -1;
    pid_t windowManager_ = -1;
    pid_t tray_ = -1;
    std::string name_ = display;
    std::optional<std::string> absent_;
};

// A copy of this test program run for one test in an environment of its own (a test
// that needs a window manager runs its body so), to its end or to `limitMs`.
struct TestChild {
    bool finished = false;  // ended of itself within the limit
    bool passed = false;    // and passed its one test
    std::string output;     // what it printed, for the failure's message
};
TestChild runTestChild(const QProcessEnvironment& environment, const QString& test, int limitMs);

// Runs a program to its end and returns its standard output; none when it
// cannot be started or fails.
std::optional<std::string> runTool(const QString& program, const QStringList& arguments,
                                   const QProcessEnvironment& environment = XServer::environment());

} // namespace pebblenook::test
