#pragma once

#include "PebblenookCore/Search/SearchResult.hpp"

#include <QString>

class QMenu;

namespace pebblenook::app {

class AppModel;

// The context menu of one search result: open, show in folder, mark in and out, copy path.
class ResultContextMenu {
public:
    static constexpr const char* openTitle = "Open";
    static constexpr const char* copyPathTitle = "Copy Path";

    static void fill(QMenu& menu, AppModel& model, const SearchResult& hit);

    // "Open", or "Open when plugged in" / "Open when connected" for a drive that is away.
    static QString openText(const Drive& drive);
    // "Show in Folder", or "Reveal when plugged in" / "Reveal when connected".
    static QString revealText(const Drive& drive);
    // Where the file is, or will be once its drive is back: under the drive's mount
    // path (now, else as the search saw it), else under the place such a drive is
    // usually found (UsualMountPoint).
    static QString pathText(AppModel& model, const SearchResult& hit);
};

} // namespace pebblenook::app
