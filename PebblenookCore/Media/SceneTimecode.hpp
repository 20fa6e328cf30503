#pragma once

#include <string>

namespace pebblenook {

// A time in a clip as "m:ss" below an hour and "h:mm:ss" from an hour on,
// rounded down to whole seconds (65 -> "1:05", 3725 -> "1:02:05").
std::string sceneTimecode(double seconds);

} // namespace pebblenook
