#include "Pebblenook/DevTools/OffscreenWindow.hpp"

#include "Pebblenook/DevTools/Appearance.hpp"

#include <QVBoxLayout>

namespace pebblenook::app {

OffscreenWindow::OffscreenWindow(QWidget* content, QSize size, bool dark, bool titled)
    : QWidget(nullptr, titled ? Qt::Window : Qt::Window | Qt::FramelessWindowHint) {
    setWindowTitle(QStringLiteral("Pebblenook"));
    setAttribute(Qt::WA_DontShowOnScreen);
    if (!titled) setAttribute(Qt::WA_TranslucentBackground);
    setPalette(Appearance::palette(dark));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    content->setParent(this);
    layout->addWidget(content);
    setFixedSize(size);
    move(origin);
}

} // namespace pebblenook::app
