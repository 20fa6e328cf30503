#pragma once

#include <QColor>
#include <QRect>

class QPainter;

namespace pebblenook::app {

// The folder symbol of a drive's page, in the drive's colour at `opacity`.
struct FolderSymbol {
    static void paint(QPainter& painter, const QRect& area, const QColor& colour, double opacity);

    FolderSymbol() = delete;
};

} // namespace pebblenook::app
