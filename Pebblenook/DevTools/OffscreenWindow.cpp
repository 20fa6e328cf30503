/*
 * Puts a content widget in a hidden, off-screen top-level window with the screenshot palette, at a
 * given size or at its content's minimum.
 */
#include "Pebblenook/DevTools/OffscreenWindow.hpp"

#include "Pebblenook/DevTools/Appearance.hpp"

#include <QVBoxLayout>

namespace pebblenook::app {

OffscreenWindow::OffscreenWindow(QWidget* content, std::optional<QSize> size, bool dark, bool titled)
    : QWidget(nullptr, titled ? Qt::Window : Qt::Window | Qt::FramelessWindowHint) {
    setWindowTitle(QStringLiteral("Pebblenook"));
    setAttribute(Qt::WA_DontShowOnScreen);
    if (!titled) setAttribute(Qt::WA_TranslucentBackground);
    setPalette(Appearance::palette(dark));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(this);
    layout->addWidget(content);
    if (!size) {
        // The layout gives a window its content's minimum, as it does the real window.
        ensurePolished();
        layout->activate();
        size = minimumSize();
    }
    // A fixed size keeps the layout from resizing the window before capture.
    setFixedSize(*size);
    move(origin);
}

} // namespace pebblenook::app
