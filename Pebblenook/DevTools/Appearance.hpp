#pragma once

#include <QPalette>

namespace pebblenook::app {

// The light and dark looks of a screenshot, as palettes set on its window.
struct Appearance {
    static QPalette palette(bool dark);

    Appearance() = delete;
};

} // namespace pebblenook::app
