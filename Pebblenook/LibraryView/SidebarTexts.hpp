#pragma once

#include "PebblenookCore/Catalog/Date.hpp"
#include "PebblenookCore/Catalog/Drive.hpp"

#include <QString>

#include <chrono>

namespace pebblenook::app {

// The words of the drive sidebar.
struct SidebarTexts {
    static constexpr const char* drivesHeader = "Drives";
    static constexpr const char* toolsHeader = "Tools";
    static constexpr const char* addFolderOrDisk = "Add Folder or Disk\u2026";
    static constexpr const char* noDrives = "Plug in a drive, or add a folder";
    static constexpr const char* settings = "Settings";
    static constexpr const char* settingsHelp = "Settings (Ctrl+,)";
    static constexpr const char* colorHelp =
        "Drive color. A label you choose to tell drives apart. Change it on the drive's page.";
    static constexpr const char* rescan = "Rescan";
    // Before the availability words of a drive whose last walk ended before the end.
    static constexpr const char* stoppedEarly = "stopped early \u00b7 ";
    static constexpr const char* stoppedEarlyHelp =
        "Pebblenook stopped reading this drive's file names before the end: the drive went away, or the reading was "
        "stopped. What was read is searchable; the rest is read when the drive is back, or with Rescan.";
    static constexpr const char* pause = "Pause enrichment";
    static constexpr const char* resume = "Resume enrichment";
    static constexpr const char* remove = "Remove from Pebblenook\u2026";
    static constexpr const char* duplicates = "Duplicates";
    static constexpr const char* people = "People";
    static constexpr const char* selects = "Selects";
    static constexpr const char* duplicatesHelp =
        "Finds files that exist more than once, on one drive or across several, and shows the space the extra "
        "copies take.";
    static constexpr const char* peopleHelp =
        "Find people: Pebblenook groups the faces in your photos and video. Name someone once, then search their "
        "name on every drive. Runs only on this computer.";
    static constexpr const char* selectsHelp =
        "In and out ranges marked in clips, ready to export to Final Cut Pro, DaVinci Resolve or Premiere Pro "
        "(Shift+Ctrl+S).";

    // "on this computer", "connected" or "plugged in" for a present drive, else
    // "last seen " and how long ago.
    static QString availability(const Drive& drive, Date now);
    // How long ago `then` was, in whole words: "now", "5 minutes ago", "yesterday", "last week"...
    static QString relativeTime(Date then, Date now);
    // How often a view showing relative times works them out again, so that they move on
    // without anything else changing; read when the view is made (tests shorten it).
    static inline std::chrono::milliseconds relativeTimeRefresh{std::chrono::seconds(30)};

    SidebarTexts() = delete;
};

} // namespace pebblenook::app
