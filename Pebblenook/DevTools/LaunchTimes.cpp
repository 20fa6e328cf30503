/*
 * Collects step timestamps in a process-wide list and, at the watched window's first paint, writes
 * them to the file named by the environment variable and quits; without that variable, mark and
 * watch do nothing.
 */
#include "Pebblenook/DevTools/LaunchTimes.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>

namespace pebblenook::app {

namespace {

const std::optional<std::string>& outputFile() {
    // Read once and cached for the life of the process; an empty value counts as unset.
    static const std::optional<std::string> file = []() -> std::optional<std::string> {
        const char* value = std::getenv(LaunchTimes::variable);
        if (!value || !*value) return std::nullopt;
        return std::string(value);
    }();
    return file;
}

std::vector<std::pair<std::string, std::int64_t>>& notes() {
    static std::vector<std::pair<std::string, std::int64_t>> list;
    return list;
}

std::int64_t nowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // A monotonic clock keeps the differences between notes valid even if wall time changes.
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

} // namespace

void LaunchTimes::mark(const char* step) {
    if (outputFile()) notes().emplace_back(step, nowNs());
}

const std::vector<std::pair<std::string, std::int64_t>>& LaunchTimes::marks() { return notes(); }

void LaunchTimes::watch(QWidget& window) {
    if (!outputFile()) return;
    // Lives until the process ends; the window forgets it when it goes.
    static LaunchTimes probe;
    window.installEventFilter(&probe);
}

bool LaunchTimes::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        // Removing the filter first keeps later paints from scheduling finish again.
        watched->removeEventFilter(this);
        // The paint in progress ends, and reaches the screen, before this runs.
        QTimer::singleShot(0, this, [this] { finish(); });
    }
    return QObject::eventFilter(watched, event);
}

void LaunchTimes::finish() {
    mark("painted");
    {
        // The inner scope closes and flushes the file before quit is asked for.
        std::ofstream out(*outputFile(), std::ios::trunc);
        for (const auto& [step, at] : notes()) out << step << ' ' << at << '\n';
    }
    QCoreApplication::quit();
}

} // namespace pebblenook::app
