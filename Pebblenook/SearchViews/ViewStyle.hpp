#pragma once

#include "PebblenookCore/Catalog/FileKind.hpp"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QString>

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

    static QFont captionFont(const QFont& base);
    static QFont caption2Font(const QFont& base);

    // The desktop icon name standing for a kind of file while it has no preview.
    static QString kindSymbolName(FileKind kind);
    // That icon from the icon theme, or the style's file icon when the theme has none.
    static QIcon kindSymbol(FileKind kind);

    ViewStyle() = delete;
};

} // namespace pebblenook::app
