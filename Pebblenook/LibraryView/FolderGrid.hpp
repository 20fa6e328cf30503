#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"

#include <QListView>

#include <functional>
#include <memory>
#include <optional>

namespace pebblenook::app {

class AppModel;
class CellPictures;
class FolderContentsModel;

// A folder's entries as a grid of tiles (FileTile) in catalogue order. Tiles are drawn
// only as they scroll into view, from rows the contents model hands over in batches.
// Over a video with stored frames the pointer scrubs through them.
class FolderGrid : public QListView {
    Q_OBJECT
public:
    static constexpr int minColumnWidth = 140;
    static constexpr int maxColumnWidth = 180;
    static constexpr int columnSpacing = 12;
    static constexpr int rowSpacing = 14;
    static constexpr int margin = 16;

    FolderGrid(AppModel& model, FolderContentsModel& contents, QWidget* parent = nullptr);
    ~FolderGrid() override;

    void setDrive(const Drive& drive);
    const Drive& drive() const noexcept { return drive_; }
    // Asked when Space goes down; true when the key was used (it then goes no further).
    void setSpaceHandler(std::function<bool()> handler) { onSpace_ = std::move(handler); }
    // The width of one tile for the view's current width.
    int tileWidth() const;
    // The width the view lays its rows out in.
    int layoutWidth() const;
    // The hover frame (0 to 2) the pointer picks over the tile of `row`, if any.
    std::optional<int> hoverFrame(int row) const;

    AppModel& appModel() const noexcept { return model_; }
    FolderContentsModel& contents() const noexcept { return contents_; }
    CellPictures& pictures() const noexcept { return *pictures_; }

Q_SIGNALS:
    void entryClicked(int row);
    void entryDoubleClicked(int row);
    void menuRequested(int row, const QPoint& globalPosition);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void layoutTiles();

    AppModel& model_;
    FolderContentsModel& contents_;
    Drive drive_;
    std::unique_ptr<CellPictures> pictures_;
    std::function<bool()> onSpace_;
    // The tile whose picture the pointer is over, where across it, and its width.
    int hoverRow_ = -1;
    double hoverX_ = 0;
    double hoverSide_ = 0;
};

} // namespace pebblenook::app
