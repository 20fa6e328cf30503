#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"

#include <QString>

#include <string>

namespace pebblenook::app {

// The words the views use for whether a drive can be reached now, in one place so the
// sidebar, the drive page, the result views and their tests agree.
struct ViewTexts {
    // A present folder drive is "on " followed by PlatformWords::thisComputer.
    static constexpr const char* pluggedIn = "plugged in";
    static constexpr const char* connected = "connected";
    static constexpr const char* notPluggedIn = "not plugged in";
    static constexpr const char* notConnected = "not connected";
    // A folder drive whose folder is not where it was: nothing to plug in or connect.
    static constexpr const char* missing = "missing";

    // "on this computer" / "missing" for a folder drive, "connected" / "not connected"
    // for a network share, otherwise "plugged in" / "not plugged in".
    static QString stateWord(const Drive& drive);
    // What an action on a file of an away drive waits for: "when connected", "when
    // plugged in", or "when it's back" for a folder.
    static QString offlineSuffix(const Drive& drive);
    // What the user can do with a file of the drive now, for the availability mark's tooltip.
    static QString availabilityHelp(const Drive& drive);
    // A file's date the short way of the user's locale: the month abbreviated, no weekday, no time.
    static QString abbreviatedDate(Date date);

    // A file's name on one line: each line break in it shows as this mark, so a
    // name is never cut off at its first line.
    static constexpr const char* lineBreakMark = "\u21B5";
    static QString fileName(const std::string& name);

    ViewTexts() = delete;
};

} // namespace pebblenook::app
