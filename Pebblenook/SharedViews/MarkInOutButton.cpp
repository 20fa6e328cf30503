/*
 * Adds a separator and a marker entry to the menu of a video or audio file that is not a folder;
 * choosing the entry asks the model's windows to show that file's marker, at `at` when given.
 */
#include "Pebblenook/SharedViews/MarkInOutButton.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/SelectsViews/ClipMarkerText.hpp"

#include <QAction>
#include <QMenu>

namespace pebblenook::app {

void MarkInOutButton::addTo(QMenu& menu, AppModel& model, const FileRecord& file, const Drive& drive,
                            std::optional<double> at) {
    if (file.isDir || (file.kind != FileKind::video && file.kind != FileKind::audio)) return;
    menu.addSeparator();
    QAction* entry = menu.addAction(ClipMarkerText::menuEntry(drive));
    // The id and time are captured by value, so `file` need not outlive the menu; `model` is held
    // by reference.
    QObject::connect(entry, &QAction::triggered, entry, [&model, id = file.id, at] { model.windows().showMarker(id, at); });
}

} // namespace pebblenook::app
