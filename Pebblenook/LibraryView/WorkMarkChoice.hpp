#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/DriveWork.hpp"

#include <QString>

#include <cstdint>
#include <optional>

namespace pebblenook::app {

// Which work mark a drive row shows and what its tooltip says.
struct WorkMarkChoice {
    enum class Mark {
        none,           // no files, or no counts yet
        paused,         // work left, enrichment paused
        busy,           // plugged in with work that needs the drive
        partlyIndexed,  // unplugged with work that needs the drive
        doneMounted,    // nothing left that needs the drive, plugged in
        doneAway,       // nothing left that needs the drive, unplugged
    };

    static Mark choose(const Drive& drive, const DriveWork* work);
    // The tooltip of `mark`; empty for none.
    static QString help(Mark mark, const Drive& drive, const DriveWork& work, std::optional<std::int64_t> workingDriveId);
    static QString busyHelp(const Drive& drive, const DriveWork& work, std::optional<std::int64_t> workingDriveId);

    WorkMarkChoice() = delete;
};

} // namespace pebblenook::app
