#pragma once

#include <QListView>

#include <functional>
#include <optional>

namespace pebblenook::app {

// The list or grid that shows a ResultsModel: tells where the pointer is over a hit's
// picture (for scrubbing a video's frames), lets its owner take keys first, and asks
// for a hit's context menu.
class ResultsItemView : public QListView {
    Q_OBJECT
public:
    // The picture's rectangle of the hit at `index` drawn in `cell`; empty when it has none.
    using PictureArea = std::function<QRectF(const QModelIndex& index, const QRect& cell)>;
    // Takes a key before the view: true when it was handled.
    using KeyHandler = std::function<bool(QKeyEvent* event)>;

    explicit ResultsItemView(QWidget* parent = nullptr);

    void setPictureArea(PictureArea area) { pictureArea_ = std::move(area); }
    void setKeyHandler(KeyHandler handler) { keyHandler_ = std::move(handler); }
    // Space between the cells and the view's edges.
    void setCellMargins(const QMargins& margins) { setViewportMargins(margins); }
    // The width the cells may take: the viewport and its margins.
    int cellAreaWidth() const { return viewport()->width() + viewportMargins().left() + viewportMargins().right(); }

Q_SIGNALS:
    // The pointer is over this third of the hit's picture; none when it left the picture.
    void pictureHovered(const QModelIndex& index, std::optional<int> third);
    void contextMenuAsked(const QModelIndex& index, const QPoint& globalPos);
    // The view's size changed and its viewport was laid out again.
    void resized();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void hoverAt(const QPoint& pos);

    PictureArea pictureArea_;
    KeyHandler keyHandler_;
    QPersistentModelIndex hovered_;
};

} // namespace pebblenook::app
