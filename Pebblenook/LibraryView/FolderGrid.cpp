#include "Pebblenook/LibraryView/FolderGrid.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/LibraryView/CellPictures.hpp"
#include "Pebblenook/LibraryView/FileTile.hpp"
#include "Pebblenook/LibraryView/FolderContentsModel.hpp"
#include "Pebblenook/SearchViews/Thumb.hpp"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

#include <cmath>
#include <unordered_map>

namespace pebblenook::app {

namespace {

// Draws each tile with FileTile; pictures come from the shared cache.
class TileDelegate : public QStyledItemDelegate {
public:
    explicit TileDelegate(FolderGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {
        connect(&grid.contents(), &QAbstractItemModel::modelReset, this, [this] { frames_.clear(); });
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {grid_.tileWidth(), FileTile::heightFor(option.font)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const FileRecord& file = grid_.contents().record(index.row());
        const FileTile tile(file, grid_.drive(), option.state.testFlag(QStyle::State_Selected));
        const int side = int(std::ceil(FileTile::pictureHeight * painter->device()->devicePixelRatioF()));
        QImage picture;
        std::size_t frameCount = 0;
        std::optional<int> hover;
        if (const auto url = tile.pictureURL(grid_.appModel().catalog().paths())) {
            const auto& frames = framesOf(file);
            frameCount = frames.size();
            // Only a full set of frames scrubs; fewer still show the bar.
            if (frames.size() == std::size_t(Thumb::frameCount)) hover = grid_.hoverFrame(index.row());
            if (hover) picture = grid_.pictures().picture(frames[std::size_t(*hover)], side);
            if (picture.isNull()) picture = grid_.pictures().picture(*url, side);
        }
        tile.paint(*painter, option.rect, option.palette, option.font, picture, frameCount, hover);
    }

private:
    // The hover frames of a video, asked of the model once per file and folder.
    const std::vector<std::filesystem::path>& framesOf(const FileRecord& file) const {
        auto found = frames_.find(file.id);
        if (found == frames_.end()) found = frames_.emplace(file.id, grid_.appModel().frames(file)).first;
        return found->second;
    }

    FolderGrid& grid_;
    mutable std::unordered_map<std::int64_t, std::vector<std::filesystem::path>> frames_;
};

} // namespace

FolderGrid::FolderGrid(AppModel& model, FolderContentsModel& contents, QWidget* parent)
    : QListView(parent), model_(model), contents_(contents),
      pictures_(std::make_unique<CellPictures>(*viewport(), ThumbCache::shared())) {
    setModel(&contents_);
    setItemDelegate(new TileDelegate(*this));
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setWrapping(true);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionRectVisible(false);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setViewportMargins(margin, margin, margin, margin);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) { Q_EMIT entryClicked(index.row()); });
    connect(this, &QListView::doubleClicked, this,
            [this](const QModelIndex& index) { Q_EMIT entryDoubleClicked(index.row()); });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = indexAt(at);
        if (index.isValid()) Q_EMIT menuRequested(index.row(), viewport()->mapToGlobal(at));
    });
    connect(&contents_, &QAbstractItemModel::modelReset, this, [this] {
        pictures_->reset();
        hoverRow_ = -1;
    });
    layoutTiles();
}

FolderGrid::~FolderGrid() = default;

void FolderGrid::setDrive(const Drive& drive) {
    if (drive.color == drive_.color && drive.id == drive_.id) {
        drive_ = drive;
        return;
    }
    drive_ = drive;
    viewport()->update();
}

int FolderGrid::tileWidth() const {
    const int width = std::max(minColumnWidth + columnSpacing, layoutWidth());
    // As many columns as fit at their narrowest, then widened to share the row, up to the widest.
    // Each grid cell holds its tile and the spacing after it, the last one's too.
    const int columns = std::max(1, width / (minColumnWidth + columnSpacing));
    return std::clamp(width / columns - columnSpacing, minColumnWidth, maxColumnWidth);
}

int FolderGrid::layoutWidth() const {
    // The view wraps its rows in the room left beside a vertical scroll bar, shown or not.
    int width = maximumViewportSize().width();
    const QScrollBar* bar = verticalScrollBar();
    if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded &&
        !style()->pixelMetric(QStyle::PM_ScrollView_ScrollBarOverlap, nullptr, bar)) {
        width -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar);
        if (style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, this)) {
            width -= 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        }
    }
    // A cell that would reach the room's last pixel goes to the next row.
    return width - 1;
}

void FolderGrid::layoutTiles() {
    const int width = tileWidth();
    setGridSize(QSize(width + columnSpacing, FileTile::heightFor(font()) + rowSpacing));
}

void FolderGrid::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    layoutTiles();
}

void FolderGrid::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && onSpace_ && onSpace_()) {
        event->accept();
        return;
    }
    // With nothing chosen yet, the first arrow chooses the entry the keyboard is on
    // (the first, once the grid took the keyboard) instead of moving past it.
    const bool arrow = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right || event->key() == Qt::Key_Up ||
                       event->key() == Qt::Key_Down;
    if (arrow && event->modifiers() == Qt::NoModifier && !selectionModel()->hasSelection() && model()->rowCount() > 0) {
        const QModelIndex current = currentIndex().isValid() ? currentIndex() : model()->index(0, 0);
        selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

std::optional<int> FolderGrid::hoverFrame(int row) const {
    if (row != hoverRow_) return std::nullopt;
    return Thumb::hoverIndexFor(hoverX_, hoverSide_);
}

void FolderGrid::mouseMoveEvent(QMouseEvent* event) {
    QListView::mouseMoveEvent(event);
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    // The frames follow the pointer over the picture alone, not the name lines below it.
    const QRect picture = index.isValid() ? FileTile::pictureRect(visualRect(index)) : QRect();
    const bool over = index.isValid() && picture.contains(at);
    const int row = over ? index.row() : -1;
    const double x = over ? at.x() - picture.left() : 0;
    const double side = over ? picture.width() : 0;
    if (row == hoverRow_ && (row < 0 || hoverFrame(row) == Thumb::hoverIndexFor(x, side))) {
        hoverX_ = x;
        hoverSide_ = side;
        return;
    }
    const int before = hoverRow_;
    hoverRow_ = row;
    hoverX_ = x;
    hoverSide_ = side;
    if (before >= 0) update(contents_.index(before, 0));
    if (row >= 0) update(index);
}

void FolderGrid::leaveEvent(QEvent* event) {
    QListView::leaveEvent(event);
    if (hoverRow_ >= 0) update(contents_.index(hoverRow_, 0));
    hoverRow_ = -1;
}

void FolderGrid::scrollContentsBy(int dx, int dy) {
    // Pictures of tiles that scrolled away are no longer wanted; visible ones ask again.
    pictures_->forget();
    QListView::scrollContentsBy(dx, dy);
}

} // namespace pebblenook::app
