#include "Pebblenook/PebblenookApp/AppDelegate.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/SelectsViews/ClipMarkerView.hpp"
#include "Pebblenook/SelectsViews/SelectsView.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace pebblenook::app {

namespace {

AppDelegate* running = nullptr;

void centreAndRaise(QWidget& window) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

AppDelegate* AppDelegate::shared() { return running; }

AppDelegate::AppDelegate(AppModel& model, QObject* parent) : QObject(parent), model_(model) { running = this; }

AppDelegate::~AppDelegate() {
    for (auto& [id, window] : markerWindows_) delete window.data();
    if (running == this) running = nullptr;
}

void AppDelegate::showMarker(std::int64_t fileId, std::optional<double> at) {
    if (const auto open = markerWindows_.find(fileId); open != markerWindows_.end() && open->second) {
        if (open->second->isVisible()) {
            open->second->raise();
            open->second->activateWindow();
            return;
        }
        delete open->second.data();
    }
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("clip-%1").arg(fileId));
    window->setWindowTitle(QStringLiteral("Mark In and Out"));
    window->resize(1040, 640);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ClipMarkerView(model_, fileId, at, window));
    markerWindows_[fileId] = window;
    connect(window, &QObject::destroyed, this, [this, fileId, window] {
        const auto entry = markerWindows_.find(fileId);
        if (entry != markerWindows_.end() && (!entry->second || entry->second == window)) markerWindows_.erase(entry);
    });
    centreAndRaise(*window);
}

void AppDelegate::showSelects() {
    if (!selectsWindow_) {
        selectsWindow_ = std::make_unique<QWidget>(nullptr, Qt::Window);
        selectsWindow_->setWindowTitle(QStringLiteral("Selects"));
        selectsWindow_->resize(760, 480);
        auto* layout = new QVBoxLayout(selectsWindow_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new SelectsView(model_, selectsWindow_.get()));
    }
    model_.reloadSelects();
    centreAndRaise(*selectsWindow_);
}

} // namespace pebblenook::app
