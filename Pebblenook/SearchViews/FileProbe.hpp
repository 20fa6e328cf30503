#pragma once

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>

namespace pebblenook::app {

// Asks whether a file exists without letting a spun-down disk or a dropped share
// hold up the main thread: the test runs on a thread of its own, and a test that
// has not answered in time counts as "missing". A test stuck in the file system
// is left to finish on its own.
class FileProbe {
public:
    static constexpr std::chrono::milliseconds timeLimit{250};

    // Calls done(exists) once, on the main thread, unless `context` is gone by then.
    static void exists(const std::filesystem::path& file, QObject* context, std::function<void(bool)> done,
                       std::chrono::milliseconds limit = timeLimit);
};

} // namespace pebblenook::app
