#pragma once

#include "PebblenookCore/Catalog/FileKind.hpp"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QRectF>

#include <optional>

class QPainter;
class QWidget;

namespace pebblenook::app {

// The picture of a result tile: a wide area filled by the preview (or the matched
// scene, or the hovered frame of a video), a symbol of the file's kind while there is
// none, and for a folder the folder symbol in its drive's colour.
struct TileThumb {
    static constexpr double aspectRatio = 1.6;
    static constexpr double cornerRadius = 7;
    static constexpr int folderSymbolSide = 58;  // 44 points of type
    static constexpr int kindSymbolSide = 40;    // 30 points of type
    static constexpr double folderOpacity = 0.85;

    // The third of a picture `width` wide under a pointer at `x`: 0, 1 or 2; none when
    // the width is not positive.
    static std::optional<int> hoverIndex(double x, double width);
    // Draws the picture area in `area`. `picture` may be null; a folder never shows one.
    static void paint(QPainter& painter, const QRectF& area, const QImage& picture, FileKind kind, bool isFolder,
                      const QColor& tint, const QWidget& styleSource);
    // A symbol drawn in one colour, as the folder of a drive is.
    static void paintTinted(QPainter& painter, const QRectF& rect, const QIcon& icon, const QColor& color);
    // The folder symbol of the desktop's icon theme, or the style's folder.
    static QIcon folderSymbol();

    TileThumb() = delete;
};

} // namespace pebblenook::app
