#include "Pebblenook/SearchViews/ResultContextMenu.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/AppModel/PlatformWords.hpp"
#include "Pebblenook/SelectsViews/MarkInOutButton.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

namespace pebblenook::app {

namespace {

QString offlineSuffix(const Drive& drive) {
    return drive.isNetwork() ? QStringLiteral("when connected") : QStringLiteral("when plugged in");
}

QString under(const std::string& folder, const std::string& path) {
    QString base = QString::fromStdString(folder);
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    return base + QLatin1Char('/') + QString::fromStdString(path);
}

} // namespace

QString ResultContextMenu::openText(const Drive& drive) {
    if (drive.isMounted) return QString::fromLatin1(openTitle);
    return QStringLiteral("Open ") + offlineSuffix(drive);
}

QString ResultContextMenu::revealText(const Drive& drive) {
    if (drive.isMounted) return QString::fromLatin1(PlatformWords::showInFolder);
    return QStringLiteral("Reveal ") + offlineSuffix(drive);
}

QString ResultContextMenu::pathText(AppModel& model, const SearchResult& hit) {
    for (const Drive& drive : model.drives()) {
        if (drive.id == hit.drive.id && drive.mountPath) return under(*drive.mountPath, hit.file.path);
    }
    if (hit.drive.mountPath) return under(*hit.drive.mountPath, hit.file.path);
    if (hit.drive.folderPath) return under(*hit.drive.folderPath, hit.file.path);
    return under(hit.drive.name, hit.file.path);
}

void ResultContextMenu::fill(QMenu& menu, AppModel& model, const SearchResult& hit) {
    QObject::connect(menu.addAction(openText(hit.drive)), &QAction::triggered, &model,
                     [&model, hit] { model.open(hit, false); });
    QObject::connect(menu.addAction(revealText(hit.drive)), &QAction::triggered, &model,
                     [&model, hit] { model.open(hit, true); });
    MarkInOutButton::addTo(menu, model, hit.file, hit.drive, hit.sceneTime);
    menu.addSeparator();
    QObject::connect(menu.addAction(QString::fromLatin1(copyPathTitle)), &QAction::triggered, &model,
                     [&model, hit] { QGuiApplication::clipboard()->setText(pathText(model, hit)); });
}

} // namespace pebblenook::app
