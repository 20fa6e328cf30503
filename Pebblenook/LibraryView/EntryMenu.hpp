#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/FileRecord.hpp"

#include <QString>

#include <functional>
#include <memory>

class QMenu;

namespace pebblenook::app {

class AppModel;

// The context menu of one entry of a folder: for a file, Open and Show in Folder
// (worded for a drive that is away) and the clip marker; for a folder, "Open Folder"
// in the table and no menu in the grid.
struct EntryMenu {
    enum class Layout { grid, table };

    // Null when the entry has no menu in that layout.
    static std::unique_ptr<QMenu> make(AppModel& model, const FileRecord& entry, const Drive& drive, Layout layout,
                                       std::function<void(const FileRecord&)> enterFolder);
    // "when connected" for a network share, "when it's back" for a folder, "when plugged in" otherwise.
    static QString offlineSuffix(const Drive& drive);

    EntryMenu() = delete;
};

} // namespace pebblenook::app
