/*
 * Builds an entry's context menu from the entry, its drive and the view's layout. A folder gets
 * only Open Folder in the table and no menu at all in the grid. A file gets Open, a show-in-folder
 * item and the marker actions of MarkInOutButton. When the drive is not mounted, the first two are
 * worded with the offline suffix.
 */
#include "Pebblenook/LibraryView/EntryMenu.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/AppModel/PlatformWords.hpp"
#include "Pebblenook/SharedViews/ViewTexts.hpp"
#include "Pebblenook/SharedViews/MarkInOutButton.hpp"

#include <QMenu>

namespace pebblenook::app {

QString EntryMenu::offlineSuffix(const Drive& drive) { return ViewTexts::offlineSuffix(drive); }

std::unique_ptr<QMenu> EntryMenu::make(AppModel& model, const FileRecord& entry, const Drive& drive, Layout layout,
                                       std::function<void(const FileRecord&)> enterFolder) {
    if (entry.isDir && layout == Layout::grid) return nullptr;
    auto menu = std::make_unique<QMenu>();
    if (entry.isDir) {
        // The menu is the connection's context, so the lambda goes away with the menu; entry is
        // captured by value.
        QObject::connect(menu->addAction(QStringLiteral("Open Folder")), &QAction::triggered, menu.get(),
                         [entry, enterFolder = std::move(enterFolder)] {
                             if (enterFolder) enterFolder(entry);
                         });
        return menu;
    }
    const bool present = drive.isMounted;
    const QString open = present ? QStringLiteral("Open") : QStringLiteral("Open ") + offlineSuffix(drive);
    const QString reveal = present ? QString::fromLatin1(PlatformWords::showInFolder)
                                   : QStringLiteral("Reveal ") + offlineSuffix(drive);
    AppModel* target = &model;
    // The flag passed to open selects revealing (true) over opening (false).
    QObject::connect(menu->addAction(open), &QAction::triggered, menu.get(), [target, entry] { target->open(entry, false); });
    QObject::connect(menu->addAction(reveal), &QAction::triggered, menu.get(), [target, entry] { target->open(entry, true); });
    MarkInOutButton::addTo(*menu, model, entry, drive);
    return menu;
}

} // namespace pebblenook::app
