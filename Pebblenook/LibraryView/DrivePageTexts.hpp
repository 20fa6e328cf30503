#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/DriveStats.hpp"
#include "PebblenookCore/Catalog/FileKind.hpp"
#include "PebblenookCore/Drives/IndexProgress.hpp"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace pebblenook::app {

// The words of the drive page's header, in one place so the page and its tests agree.
struct DrivePageTexts {
    static constexpr const char* rename = "Rename";
    static constexpr const char* renameHelp =
        "Change the name Pebblenook shows for this drive. The drive itself is not renamed.";
    static constexpr const char* namePlaceholder = "Name";
    static constexpr const char* rescan = "Rescan";
    static constexpr const char* connect = "Connect";
    static constexpr const char* remove = "Remove\u2026";
    static constexpr const char* removeHelp = "Delete this catalog from Pebblenook. Nothing on the drive is touched.";
    static constexpr const char* finishedFolder = "Finished scanning this folder.";
    static constexpr const char* finished = "Finished scanning this drive. It's safe to eject.";
    // A walk that ended before the end, with the drive gone or still there.
    static constexpr const char* stoppedEarlyAway =
        "Reading stopped early: the drive went away before every file name was read. The rest is read when it is "
        "back.";
    static constexpr const char* stoppedEarlyHere =
        "Reading stopped early: not every file name was read. Rescan to read the rest.";
    static constexpr const char* unreadFolder = "Couldn't read this folder";
    static constexpr const char* unreadFolderHelp =
        "Pebblenook could not open this folder when it last read this drive, usually because your user account may "
        "not read it. Its contents are not in the catalog.";
    static constexpr const char* unreadFoldersHelp =
        "Pebblenook could not open these folders when it last read this drive, usually because your user account "
        "may not read them. What was catalogued from them before is kept.";

    static constexpr const char* ocrTitle = "OCR";
    static constexpr const char* ocrDetail = "Reads words in pictures";
    static constexpr const char* ocrHelp =
        "OCR (optical character recognition) reads the words in photos, screenshots and scanned pages, and on-screen "
        "text in video, so you can search for them. Turn it off and this drive finishes indexing sooner.";
    static constexpr const char* tagsTitle = "AI tags";
    static constexpr const char* tagsDetail = "Search by what's pictured";
    static constexpr const char* tagsHelp =
        "AI tags name what is in your photos and video (boat, beach, drone, person\u2026) so you can search by what is "
        "pictured, not only by file name. Runs on this computer only. Turn it off and this drive finishes indexing "
        "sooner.";
    static constexpr const char* peopleTitle = "People";
    static constexpr const char* peopleDetail = "Finds people in photos and video";
    static constexpr const char* peopleHelp =
        "Find people looks for faces in this drive's photos and video and groups the same person together, on this "
        "computer only. Turn it off to leave this drive out.";

    // "On this computer", "Plugged in", "Connected", "Not Plugged In", "Not Connected" or,
    // for a folder that is not where it was, "Missing".
    static QString statusText(const Drive& drive);
    // "On this drive: 1,234 files · 5 folders".
    static QString countLine(const DriveStats& stats);
    // "File names are searchable now." and how far search inside files and the scene scan are.
    static QString progressLine(const DriveStats& stats);
    // What is still to do, item by item, and why browsing need not wait.
    static QString progressHelp(const DriveStats& stats);
    // "Cataloguing… 12,345 scanned, 3 new, 0 changed".
    static QString cataloguingLine(const IndexProgress& progress);
    // "1 folder could not be read: /Private." or "1,234 folders could not be read: /A, /B, /C and 1,231 more.";
    // without names, the count alone.
    static QString unreadFoldersLine(std::int64_t folders, const std::vector<std::string>& names = {});
    // How many folders the line names at most.
    static constexpr std::size_t unreadNamesShown = 3;
    // The part done of a total in whole percent, 0 to 99 until nothing is left (100 for no total).
    static int cappedPercent(std::int64_t done, std::int64_t total);
    // The kind's words in a count's tooltip ("photos and images").
    static const char* kindWords(FileKind kind);

    DrivePageTexts() = delete;
};

} // namespace pebblenook::app
