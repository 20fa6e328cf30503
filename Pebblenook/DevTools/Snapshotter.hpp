#pragma once

#include <QSizeF>
#include <QString>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

class QWidget;

namespace pebblenook::app {

class AppModel;

// The screenshot mode: with PEBBLENOOK_SNAPSHOT naming an output folder, renders
// the scenes of the plan file named by PEBBLENOOK_SNAPSHOT_PLAN off screen into
// PNG files, running the plan's SQL lines on the catalogue on the way.
class Snapshotter {
public:
    // Before the first line, and the time each view has to load and draw.
    static constexpr std::chrono::milliseconds startDelay{500};
    static constexpr std::chrono::milliseconds captureDelay{2000};
    static constexpr std::chrono::milliseconds selectsDelay{400};

    // Runs the whole plan on the main thread (the event loop keeps turning during
    // its waits) and returns when it is done.
    static void run(AppModel& model);
    // For the shell's launch in screenshot mode: runs the plan once the event loop
    // has started, then quits the application.
    static void start(AppModel& model);

    // The picture file of a shot, inside `folder`; none for a name that would
    // leave the folder (an absolute path or a ".." part).
    static std::optional<std::filesystem::path> outputFile(const std::filesystem::path& folder, const QString& name);

    // Renders `view` (taken over) at `size` points in an off-screen window, waits
    // `wait` for it to load and draw, and writes the PNG; a failure writes nothing.
    // Without a size, the smallest the view allows.
    static void capture(std::unique_ptr<QWidget> view, std::optional<QSizeF> size, bool dark, bool titled,
                        const std::filesystem::path& file, std::chrono::milliseconds wait = captureDelay);

    // Lets the event loop run for `delay`.
    static void pause(std::chrono::milliseconds delay);

    Snapshotter() = delete;
};

} // namespace pebblenook::app
