#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/FileRecord.hpp"

#include <optional>

class QMenu;

namespace pebblenook::app {

class AppModel;

// The "Mark In and Out…" entry of a file's menu: for a video or audio file, a
// separator and an entry that opens (or brings forward) the clip's window.
class MarkInOutButton {
public:
    static void addTo(QMenu& menu, AppModel& model, const FileRecord& file, const Drive& drive,
                      std::optional<double> at = std::nullopt);
};

} // namespace pebblenook::app
