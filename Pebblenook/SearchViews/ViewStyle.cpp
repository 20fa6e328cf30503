#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include "Pebblenook/AppModel/DriveColor.hpp"

#include <QApplication>
#include <QStyle>

namespace pebblenook::app {

QColor ViewStyle::presentColor() { return viewColor("green"); }

QColor ViewStyle::secondaryColor(const QPalette& palette) {
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.55f);
    return color;
}

QColor ViewStyle::awayColor(const QPalette& palette) {
    QColor color = secondaryColor(palette);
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
    case FileKind::other: break;
    }
    return QStringLiteral("application-x-generic");
}

QIcon ViewStyle::kindSymbol(FileKind kind) {
    const QIcon themed = QIcon::fromTheme(kindSymbolName(kind));
    if (!themed.isNull()) return themed;
    return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

} // namespace pebblenook::app
