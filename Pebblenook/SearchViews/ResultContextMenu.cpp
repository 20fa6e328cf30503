/*
 * Fills the context menu of one search result with open, reveal, mark in/out and copy-path
 * actions. Each action is connected with the model as context. The open and reveal captions switch
 * to an offline wording when the hit's drive is not mounted. Copy path prefers the drive's present
 * mount path and otherwise falls back to where such a drive is usually mounted.
 */
#include "Pebblenook/SearchViews/ResultContextMenu.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/AppModel/PlatformWords.hpp"
#include "Pebblenook/SharedViews/ViewTexts.hpp"
#include "Pebblenook/SharedViews/MarkInOutButton.hpp"
#include "PebblenookCore/Drives/UsualMountPoint.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

namespace pebblenook::app {

namespace {

QString offlineSuffix(const Drive& drive) { return ViewTexts::offlineSuffix(drive); }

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
        // The model's current list is searched rather than hit.drive, so a drive mounted since the
        // search gives its present path; a listed drive without a mount path falls through.
        if (drive.id == hit.drive.id && drive.mountPath) return under(*drive.mountPath, hit.file.path);
    }
    // Where the drive was when the search ran, else where it will be once it is back.
    return under(UsualMountPoint::of(hit.drive, UsualMountPoint::Surroundings::current()).string(), hit.file.path);
}

void ResultContextMenu::fill(QMenu& menu, AppModel& model, const SearchResult& hit) {
    // Each lambda holds its own copy of the hit, so the action works from that copy when it fires.
    QObject::connect(menu.addAction(openText(hit.drive)), &QAction::triggered, &model,
                     [&model, hit] { model.open(hit, false); });
    // The second argument, true here and false above, is the only difference between Reveal and
    // Open.
    QObject::connect(menu.addAction(revealText(hit.drive)), &QAction::triggered, &model,
                     [&model, hit] { model.open(hit, true); });
    MarkInOutButton::addTo(menu, model, hit.file, hit.drive, hit.sceneTime);
    menu.addSeparator();
    QObject::connect(menu.addAction(QString::fromLatin1(copyPathTitle)), &QAction::triggered, &model,
                     [&model, hit] {
                         QGuiApplication::clipboard()->setText(pathText(model, hit));
                         model.showToast(QStringLiteral("Copied the path of ") + QString::fromStdString(hit.file.name));
                     });
}

} // namespace pebblenook::app
