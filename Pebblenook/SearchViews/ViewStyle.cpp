/*
 * Holds the shared colours, fonts and symbols of the search views, and keeps a widget's palette in
 * step with the one it inherits. whenPaletteChanges attaches a PaletteFollower, a child object of
 * the widget, that reruns an action on palette or parent changes. follow and makeSecondary build
 * on it to set one colour role from the inherited palette. Most colours derive from WindowText
 * with fixed alphas, so they track light and dark palettes.
 */
#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include "Pebblenook/AppModel/DriveColor.hpp"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStyle>
#include <QWidget>

namespace pebblenook::app {

namespace {

// Runs an action with the palette a widget inherits, again each time that palette
// changes or the widget moves to another parent. The parent is watched too: a
// widget with a style sheet is not told of its parent's new palette.
class PaletteFollower : public QObject {
public:
    PaletteFollower(QWidget& widget, std::function<void(QWidget&, const QPalette&)> apply)
        : QObject(&widget), widget_(widget), apply_(std::move(apply)) {
        // The follower is also the widget's event filter; it runs once at once, so the widget is
        // styled before any change arrives.
        widget.installEventFilter(this);
        watchParent();
        run();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (watched == &widget_ && type == QEvent::ParentChange) {
            watchParent();
            run();
        } else if (type == QEvent::PaletteChange && (watched == &widget_ || watched == parent_)) {
            run();
        }
        // Returning false lets every event reach its target as usual.
        return false;
    }

private:
    void watchParent() {
        // A QPointer becomes null if the old parent was destroyed, so only a live parent is
        // unhooked.
        if (parent_) parent_->removeEventFilter(this);
        parent_ = widget_.parentWidget();
        if (parent_) parent_->installEventFilter(this);
    }

    void run() {
        // What the action changes may change the palette again: that round is its own.
        if (running_) return;
        running_ = true;
        const QWidget* parent = widget_.parentWidget();
        // Without a parent, the application palette for this widget is used.
        apply_(widget_, parent ? parent->palette() : QApplication::palette(&widget_));
        running_ = false;
    }

    QWidget& widget_;
    QPointer<QWidget> parent_;
    std::function<void(QWidget&, const QPalette&)> apply_;
    bool running_ = false;
};

} // namespace

void ViewStyle::whenPaletteChanges(QWidget& widget, std::function<void(QWidget&, const QPalette&)> apply) {
    // Parented to the widget, the follower is deleted along with it.
    new PaletteFollower(widget, std::move(apply));
}

void ViewStyle::follow(QWidget& widget, QPalette::ColorRole role, std::function<QColor(const QPalette&)> colour) {
    whenPaletteChanges(widget, [role, colour = std::move(colour)](QWidget& target, const QPalette& inherited) {
        const QColor wanted = colour(inherited);
        // Setting it changes the palette once more; the same colour ends the round.
        if (target.palette().isBrushSet(QPalette::Active, role) && target.palette().color(role) == wanted) return;
        QPalette palette = target.palette();
        palette.setColor(role, wanted);
        target.setPalette(palette);
    });
}

void ViewStyle::makeSecondary(QWidget& widget, QPalette::ColorRole role) {
    follow(widget, role, [](const QPalette& palette) { return secondaryColor(palette); });
}

QColor ViewStyle::presentColor() { return viewColor("green"); }

QColor ViewStyle::secondaryColor(const QPalette& palette) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.55f);
    return color;
}

QColor ViewStyle::awayColor(const QPalette& palette) {
    QColor color = secondaryColor(palette);
    // 0.55 times 0.45 gives an alpha of about 0.25.
    color.setAlphaF(color.alphaF() * 0.45f);
    return color;
}

QColor ViewStyle::faintFill(const QPalette& palette) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.1f);
    return color;
}

QColor ViewStyle::primaryColor(const QPalette& palette) { return palette.color(QPalette::WindowText); }

QFont ViewStyle::captionFont(const QFont& base) {
    QFont font = base;
    // A 10-point base gives 8.5 points.
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

QFont ViewStyle::caption2Font(const QFont& base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.8);
    return font;
}

QString ViewStyle::kindSymbolName(FileKind kind) {
    switch (kind) {
    case FileKind::image: return QStringLiteral("image-x-generic");
    case FileKind::video: return QStringLiteral("video-x-generic");
    case FileKind::audio: return QStringLiteral("audio-x-generic");
    case FileKind::doc: return QStringLiteral("x-office-document");
    // other uses the generic symbol below, as does any value the switch does not match.
    case FileKind::other: break;
    }
    return QStringLiteral("application-x-generic");
}

QIcon ViewStyle::layoutSymbol(bool grid, const QColor& colour) {
    QIcon icon;
    // Several drawn sizes let QIcon pick the closest one for each use.
    for (const int side : {16, 22, 32, 44}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        // Shapes are laid out on a 16-unit grid: at side 44 one unit is 2.75 pixels.
        const double unit = side / 16.0;
        if (grid) {
            // Grid: four 5x5 rounded squares at 2 and 9 on each axis.
            for (const double x : {2.0, 9.0}) {
                for (const double y : {2.0, 9.0}) painter.drawRoundedRect(QRectF(x * unit, y * unit, 5 * unit, 5 * unit), unit, unit);
            }
        } else {
            // List: three rows, each a 2x2 dot followed by a 10-unit bar.
            for (const double y : {3.0, 7.0, 11.0}) {
                painter.drawRect(QRectF(1 * unit, y * unit, 2 * unit, 2 * unit));
                painter.drawRect(QRectF(5 * unit, y * unit, 10 * unit, 2 * unit));
            }
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon ViewStyle::kindSymbol(FileKind kind) {
    const QIcon themed = QIcon::fromTheme(kindSymbolName(kind));
    if (!themed.isNull()) return themed;
    // Falls back to the style's file icon when the theme has no kind icon.
    return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

} // namespace pebblenook::app
