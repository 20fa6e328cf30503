#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Drives/IndexProgress.hpp"

#include <cstdint>
#include <map>

namespace pebblenook::app {

// How far the catalogue has read a drive's file names, as every view shows it.
enum class DriveReadState {
    reading,       // a walk runs now
    read,          // the last walk completed (some folders may not have been readable)
    stoppedEarly,  // the last walk ended before the end: the drive went away, or it was cancelled
};

// From the model's map of running walks and the drive's own row.
inline DriveReadState readState(const Drive& drive, const std::map<std::int64_t, IndexProgress>& progress) {
    if (const auto walk = progress.find(drive.id); walk != progress.end() && !walk->second.finished) {
        return DriveReadState::reading;
    }
    return drive.scanOpen ? DriveReadState::stoppedEarly : DriveReadState::read;
}

} // namespace pebblenook::app
