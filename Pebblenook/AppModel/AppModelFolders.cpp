// Folder drives coming and going.
#include "Pebblenook/AppModel/AppModel.hpp"

#include <QGuiApplication>
#include <QTimer>

namespace pebblenook::app {

// Folders are checked again each time the app becomes active and also on a fixed interval, so a
// folder that comes back is noticed even while the window stays in the background.
void AppModel::watchFolderDrives() {
    // Only a GUI application reports state changes; under a plain core application the timer alone
    // drives the checks.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive) manager_->checkFolders();
        });
    }
    // Parented to the model, so the timer is destroyed with it and its lambda never outlives
    // `this`.
    auto* every = new QTimer(this);
    every->setInterval(folderCheckSpacing);
    connect(every, &QTimer::timeout, this, [this] { manager_->checkFolders(); });
    every->start();
}

} // namespace pebblenook::app
