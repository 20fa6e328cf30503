#pragma once

#include <QObject>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

namespace pebblenook::app {

class AppDelegate;

// A scripted run of the quick-search panel and the preview window inside the
// running application, driven as a person would: another application in front,
// the shortcut's toggle, Escape, the close button, the library window, the
// preview. Writes one "PASS" or "FAIL" line per check to the result file at its
// end; the application keeps running.
class PanelSelfTest : public QObject {
    Q_OBJECT
public:
    static constexpr const char* variable = "PEBBLENOOK_SELFTEST";
    static constexpr const char* resultFile = "/tmp/pn-selftest.txt";
    static constexpr int lineCount = 13;

    // A run is asked for when the variable is exactly "panel", outside screenshot mode.
    static bool requested(const char* value, bool screenshotMode);

    // Starts the run on the main thread; the object goes once the file is written.
    static void start(AppDelegate& delegate, std::filesystem::path output = resultFile);

    // The lines joined by line feeds, none after the last, written in place of any
    // earlier file without following a link; false when it could not be written.
    static bool write(const QStringList& lines, const std::filesystem::path& output);

Q_SIGNALS:
    void finished(const QStringList& lines);

private:
    struct Step {
        std::function<void()> action;
        int waitMs;
        std::function<void()> checks;
        // What the step waits for: on a busy desktop the window manager may answer
        // after waitMs, so the checks wait up to settleMs longer while this is false.
        std::function<bool()> settled = {};
    };
    static constexpr int settleMs = 10000;
    static constexpr int settlePollMs = 50;

    PanelSelfTest(AppDelegate& delegate, std::filesystem::path output);
    void run(std::size_t step);
    void check(bool passed, const char* text);
    bool panelVisible() const;
    void pressEscape();
    void openOtherApplication();
    // A step whose action is two moves a second apart.
    Step twoMoves(std::function<void()> first, std::function<void()> second, int waitMs, std::function<void()> checks,
                  std::function<bool()> settled = {});
    void checkWhenSettled(std::size_t step, int waitedMs);

    AppDelegate& delegate_;
    std::filesystem::path output_;
    QStringList lines_;
    std::vector<Step> steps_;
    std::filesystem::path picture_;
};

} // namespace pebblenook::app
