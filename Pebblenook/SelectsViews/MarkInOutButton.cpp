/*
 * Adds a separator and a drive-labelled marker entry to the context menu of a video or audio file
 * that is not a folder; triggering it asks the shared app delegate to show that file's marker at
 * the given time.
 */
#include "Pebblenook/SelectsViews/MarkInOutButton.hpp"

#include "Pebblenook/PebblenookApp/AppDelegate.hpp"
#include "Pebblenook/SelectsViews/ClipMarkerText.hpp"

#include <QAction>
#include <QMenu>

namespace pebblenook::app {

void MarkInOutButton::addTo(QMenu& menu, AppModel&, const FileRecord& file, const Drive& drive, std::optional<double> at) {
    if (file.isDir || (file.kind != FileKind::video && file.kind != FileKind::audio)) return;
    menu.addSeparator();
    QAction* entry = menu.addAction(ClipMarkerText::menuEntry(drive));
    QObject::connect(entry, &QAction::triggered, entry, [id = file.id, at] {
        if (AppDelegate* delegate = AppDelegate::shared()) delegate->showMarker(id, at);
    });
}

} // namespace pebblenook::app
