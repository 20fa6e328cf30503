#pragma once

#include "PebblenookCore/Drives/FolderVolumeSource.hpp"

namespace pebblenook::test {

// The test's own volumes: none mounted and none coming, so whatever disks the
// machine running the tests has cannot change an outcome.
using NoVolumes = FolderVolumeSource;

} // namespace pebblenook::test
