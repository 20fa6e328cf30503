/*
 * Keeps the tray icon, its context menu and a popup holding MenuBarView, each owned through a
 * unique_ptr. The constructor builds the popup and the menu first, so both exist even where no
 * system tray is available; icon_ then stays null. A Trigger activation on the icon toggles the
 * popup. toggleWindow places it below the icon, or at the top right of the primary screen when
 * there is no icon geometry, and clamps it inside the screen's free area.
 */
#include "Pebblenook/PebblenookApp/TrayIcon.hpp"

#include "Pebblenook/PebblenookApp/AppDelegate.hpp"
#include "Pebblenook/PebblenookApp/MenuBarView.hpp"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace pebblenook::app {

namespace {

// A popup with an edge of its own: it opens over the library window as well as over the desktop.
std::unique_ptr<QWidget> makeWindow() {
    auto window = std::make_unique<QFrame>(nullptr, Qt::Popup);
    window->setFrameShape(QFrame::StyledPanel);
    return window;
}

} // namespace

TrayIcon::TrayIcon(AppModel& model, QObject* parent)
    : QObject(parent), window_(makeWindow()), menu_(std::make_unique<QMenu>()) {
    window_->setObjectName(QStringLiteral("menuBarWindow"));
    window_->setWindowTitle(QStringLiteral("Pebblenook"));
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new MenuBarView(model, window_.get()));
    window_->setFixedWidth(windowWidth);

    // The actions go through AppDelegate::shared() and do nothing while it returns null.
    menu_->addAction(QStringLiteral("Open Library"), this, [] {
        if (auto* delegate = AppDelegate::shared()) delegate->showLibrary();
    });
    menu_->addAction(QStringLiteral("Quick Search"), this, [] {
        if (auto* delegate = AppDelegate::shared()) delegate->toggleSearchPanel();
    });
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("Quit Pebblenook"), qApp, &QApplication::quit);

    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    icon_ = std::make_unique<QSystemTrayIcon>(
        QIcon::fromTheme(QStringLiteral("drive-harddisk"), QApplication::windowIcon()));
    icon_->setToolTip(QStringLiteral("Pebblenook"));
    icon_->setContextMenu(menu_.get());
    connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) toggleWindow();
    });
    icon_->show();
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::toggleWindow() {
    if (window_->isVisible()) {
        window_->hide();
        return;
    }
    window_->adjustSize();
    // An empty rectangle when there is no icon or the tray gives no geometry; isValid then sends
    // placement to the primary screen.
    const QRect anchor = icon_ ? icon_->geometry() : QRect();
    const QScreen* screen = anchor.isValid() ? QGuiApplication::screenAt(anchor.center()) : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        QPoint at = anchor.isValid() ? QPoint(anchor.center().x() - windowWidth / 2, anchor.bottom() + 4)
                                     : QPoint(area.right() - windowWidth, area.top());
        // Near a bottom panel the window opens above the icon.
        if (at.y() + window_->height() > area.bottom()) at.setY(anchor.top() - window_->height() - 4);
        // Keeps the 280-wide window on screen: an icon centred at x 1900 with area.right() 1919
        // gives 1760, clamped to 1639.
        at.setX(std::clamp(at.x(), area.left(), area.right() - windowWidth));
        // std::max keeps the upper bound at or above the lower one when the window is taller than
        // the area, which std::clamp requires.
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - window_->height())));
        window_->move(at);
    }
    window_->show();
}

} // namespace pebblenook::app
