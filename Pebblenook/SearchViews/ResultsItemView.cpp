/*
 * Wraps a QListView so its owner can take key presses before the list does and learn where the
 * pointer is over a hit's picture. A picture-area function supplied by the owner gives each cell's
 * picture rectangle, and TileThumb::hoverIndex turns the pointer's x within it into a third. Hover
 * changes go out as pictureHovered signals, with a none sent for the row the pointer leaves.
 * Right-clicks on a hit and resizes are passed on as signals.
 */
#include "Pebblenook/SearchViews/ResultsItemView.hpp"

#include "Pebblenook/SearchViews/TileThumb.hpp"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace pebblenook::app {

ResultsItemView::ResultsItemView(QWidget* parent) : QListView(parent) {
    // Mouse tracking makes mouseMoveEvent arrive without a pressed button, which hover scrubbing
    // needs.
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void ResultsItemView::keyPressEvent(QKeyEvent* event) {
    // A key the handler takes is accepted here and never reaches QListView's own navigation.
    if (keyHandler_ && keyHandler_(event)) {
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void ResultsItemView::mouseMoveEvent(QMouseEvent* event) {
    hoverAt(event->position().toPoint());
    QListView::mouseMoveEvent(event);
}

void ResultsItemView::leaveEvent(QEvent* event) {
    if (hovered_.isValid()) Q_EMIT pictureHovered(hovered_, std::nullopt);
    hovered_ = QPersistentModelIndex();
    QListView::leaveEvent(event);
}

void ResultsItemView::hoverAt(const QPoint& pos) {
    const QModelIndex index = indexAt(pos);
    std::optional<int> third;
    if (index.isValid() && pictureArea_) {
        const QRectF picture = pictureArea_(index, visualRect(index));
        if (picture.contains(pos)) third = TileThumb::hoverIndex(pos.x() - picture.left(), picture.width());
    }
    if (hovered_.isValid() && hovered_ != index) Q_EMIT pictureHovered(hovered_, std::nullopt);
    // Kept only while the pointer is over a picture third, so a later leave or row change sends a
    // none only to a row that was scrubbing.
    hovered_ = third ? QPersistentModelIndex(index) : QPersistentModelIndex();
    // Sent on every move over a hit, so a hit whose picture the pointer is off still gets a none.
    if (index.isValid()) Q_EMIT pictureHovered(index, third);
}

void ResultsItemView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    // A right-click on empty space asks for no menu.
    if (!index.isValid()) return;
    Q_EMIT contextMenuAsked(index, event->globalPos());
}

void ResultsItemView::resizeEvent(QResizeEvent* event) {
    // The base class runs first so listeners reading cellAreaWidth see the new viewport size.
    QListView::resizeEvent(event);
    Q_EMIT resized();
}

} // namespace pebblenook::app
