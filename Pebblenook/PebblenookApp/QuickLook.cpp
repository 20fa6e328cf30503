#include "Pebblenook/PebblenookApp/QuickLook.hpp"

#include "Pebblenook/PebblenookApp/QuickLookWindow.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace pebblenook::app {

QuickLook& QuickLook::shared() {
    static QuickLook instance;
    // The window must go while the application can still take down widgets: post
    // routines run at the start of its destructor, its destroyed signal too late.
    static const bool hooked = [] {
        qAddPostRoutine([] { instance.window_.reset(); });
        return true;
    }();
    (void)hooked;
    return instance;
}

QuickLook::QuickLook() = default;
QuickLook::~QuickLook() = default;

void QuickLook::setItems(std::vector<std::filesystem::path> items, std::size_t index) {
    items_ = std::move(items);
    index_ = items_.empty() ? 0 : std::min(index, items_.size() - 1);
    if (!isVisible()) return;
    if (items_.empty()) {
        window_->hide();
    } else {
        window_->showFile(items_[index_]);
    }
}

void QuickLook::toggle() {
    if (isVisible()) {
        window_->hide();
        return;
    }
    if (items_.empty()) {
        QApplication::beep();
        return;
    }
    if (!window_) {
        window_ = std::make_unique<QuickLookWindow>();
        // First in the middle of the screen the user works on; afterwards where they left it.
        const QWidget* active = QApplication::activeWindow();
        if (QScreen* screen = active ? active->screen() : QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), window_->size());
            frame.moveCenter(screen->availableGeometry().center());
            window_->move(frame.topLeft());
        }
    }
    window_->showFile(items_[index_]);
    window_->show();
    window_->raise();
}

bool QuickLook::isVisible() const { return window_ && window_->isVisible(); }

} // namespace pebblenook::app
