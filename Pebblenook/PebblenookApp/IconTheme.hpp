#pragma once

namespace pebblenook::app {

// Where the windows' symbols come from: the desktop's icon theme, with Adwaita for
// what it lacks. A platform that names no theme at all (the offscreen screenshots,
// some bare window managers) gets the freedesktop base theme, so that Adwaita still
// stands in instead of every symbol falling back to one generic page.
struct IconTheme {
    // Call once, with the application object made.
    static void install();

    IconTheme() = delete;
};

} // namespace pebblenook::app
