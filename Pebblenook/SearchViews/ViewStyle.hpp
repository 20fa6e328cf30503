#pragma once

#include "PebblenookCore/Catalog/FileKind.hpp"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QString>

#include <functional>

class QWidget;

namespace pebblenook::app {

// The colours, fonts and symbols the views share, so a state or a kind of file looks
// the same everywhere. A drive's own colour is its viewColor.
struct ViewStyle {
    // The dot of a drive that is present now.
    static QColor presentColor();
    // Text of lesser weight: the palette's text at reduced opacity.
    static QColor secondaryColor(const QPalette& palette);
    // The dot of a drive that is away: the secondary colour at 45%.
    static QColor awayColor(const QPalette& palette);
    // The faint neutral fill behind a picture that is not loaded yet.
    static QColor faintFill(const QPalette& palette);
    static QColor primaryColor(const QPalette& palette);

    // Runs `apply` with the palette the widget inherits, now and whenever that palette
    // changes (light to dark and back) or the widget moves to another parent.
    static void whenPaletteChanges(QWidget& widget, std::function<void(QWidget&, const QPalette&)> apply);
    // Keeps `role` of the widget at a colour made from the palette it inherits.
    static void follow(QWidget& widget, QPalette::ColorRole role, std::function<QColor(const QPalette&)> colour);
    // Text of lesser weight that follows the palette: secondaryColor of the inherited one.
    static void makeSecondary(QWidget& widget, QPalette::ColorRole role = QPalette::WindowText);

    static QFont captionFont(const QFont& base);
    static QFont caption2Font(const QFont& base);

    // The desktop icon name standing for a kind of file while it has no preview.
    static QString kindSymbolName(FileKind kind);
    // That icon from the icon theme, or the style's file icon when the theme has none.
    static QIcon kindSymbol(FileKind kind);
    // The layout pickers' symbols, drawn here in `colour`: no common icon theme has
    // both in full colour, and the monochrome ones vanish on a dark palette.
    static QIcon layoutSymbol(bool grid, const QColor& colour);

    ViewStyle() = delete;
};

} // namespace pebblenook::app
