#pragma once

#include <string>

namespace pebblenook {

// One stored scene of a video as read back.
struct SceneRow {
    double t = 0;
    // The scene's tag words joined by ", ".
    std::string tags;
    // Its text lines joined by line feeds.
    std::string text;

    bool operator==(const SceneRow&) const = default;
};

} // namespace pebblenook
