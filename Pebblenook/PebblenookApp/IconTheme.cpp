#include "Pebblenook/PebblenookApp/IconTheme.hpp"

#include <QIcon>
#include <QStandardPaths>
#include <QStringList>

namespace pebblenook::app {

void IconTheme::install() {
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // Without a current theme Qt never looks in the fallback one.
    if (QIcon::themeName().isEmpty()) QIcon::setThemeName(QStringLiteral("hicolor"));
    // A platform without a theme of its own looks nowhere else but in the resources:
    // the freedesktop folders of icon themes go on the list.
    QStringList folders = QIcon::themeSearchPaths();
    for (const QString& folder : QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                           QStandardPaths::LocateDirectory)) {
        if (!folders.contains(folder)) folders << folder;
    }
    QIcon::setThemeSearchPaths(folders);
}

} // namespace pebblenook::app
