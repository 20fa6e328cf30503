#pragma once

#include <QObject>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace pebblenook::app {

// The probe of the launch benchmark: with PEBBLENOOK_LAUNCH_TIMES naming a file,
// the launch notes when each of its steps ended (CLOCK_MONOTONIC, nanoseconds);
// once the library window has painted for the first time the notes go to that
// file, one "step nanoseconds" line each, and the application quits. Without the
// variable nothing is noted.
class LaunchTimes : public QObject {
    Q_OBJECT
public:
    static constexpr const char* variable = "PEBBLENOOK_LAUNCH_TIMES";

    // Notes the end of a step.
    static void mark(const char* step);
    // Waits for the first paint of `window`, then writes the notes and quits.
    static void watch(QWidget& window);

    // The notes so far, in order.
    static const std::vector<std::pair<std::string, std::int64_t>>& marks();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LaunchTimes() = default;
    void finish();
};

} // namespace pebblenook::app
