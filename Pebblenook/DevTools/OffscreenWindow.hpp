#pragma once

#include <QWidget>

#include <optional>

namespace pebblenook::app {

// The window of one screenshot capture, placed far outside every screen. The
// shell leaves windows of this class alone when it hides the others in
// screenshot mode.
class OffscreenWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QPoint origin{-40000, -40000};

    // Titled: a normal window with the application's title; otherwise a bare,
    // see-through surface of the view alone. Without a size, the smallest the
    // content allows, worked out as Qt does for a window holding it.
    OffscreenWindow(QWidget* content, std::optional<QSize> size, bool dark, bool titled);
};

} // namespace pebblenook::app
