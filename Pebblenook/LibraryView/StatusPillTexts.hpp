#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/DriveWork.hpp"
#include "PebblenookCore/Drives/IndexProgress.hpp"
#include "PebblenookCore/Work/SchedulerStatus.hpp"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

namespace pebblenook::app {

// The words of the status pill, from the model's state alone, so that they can be
// read without a window.
struct StatusPillTexts {
    // What the pill shows: reading names wins over whatever the background loop says.
    enum class State { reading, working, paused, upToDate };

    // The slice of the model the texts read.
    struct Inputs {
        const std::map<std::int64_t, IndexProgress>& progress;
        const SchedulerStatus& status;
        std::optional<std::int64_t> workingDriveId;
        const std::vector<Drive>& drives;
        const std::map<std::int64_t, DriveWork>& work;
    };

    static constexpr const char* readingHelp =
        "Reading file names from the drive. Names are searchable as soon as they appear. "
        "Keep the drive connected until this finishes.";
    static constexpr const char* upToDate = "Up to date";
    static constexpr const char* generic = "Building previews and search data\u2026";

    // The walks still reading names, in the map's order.
    static std::vector<IndexProgress> readers(const std::map<std::int64_t, IndexProgress>& progress);
    static State state(const Inputs& in);

    static QString readingText(const Inputs& in, const IndexProgress& reader, int others);
    static QString workingText(const Inputs& in, std::string_view pass);
    static QString workingHelp(const Inputs& in);

    StatusPillTexts() = delete;
};

} // namespace pebblenook::app
