/*
 * Shows a folder's entries as a flat, single-selection table over FolderContentsModel.
 * CellDelegate paints the name column with a preview, a folder symbol or a kind symbol, and a
 * middle-elided name. It also dims the text of the other columns. Clicks on column titles go to
 * the model's sortByClick, and the header's indicator then mirrors the model's first sort key. A
 * model reset also resets the CellPictures cache, which is additionally told to forget on every
 * scroll.
 */
#include "Pebblenook/LibraryView/FolderTable.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/AppModel/DriveColor.hpp"
#include "Pebblenook/LibraryView/CellPictures.hpp"
#include "Pebblenook/LibraryView/FolderContentsModel.hpp"
#include "Pebblenook/LibraryView/FolderSymbol.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

namespace pebblenook::app {

namespace {

// Pixel widths indexed by FolderContentsModel's column numbers. Sections are kept at or above the
// minimum, and start at the ideal width.
constexpr int minimumWidths[FolderContentsModel::columns] = {150, 100, 50, 60, 90};
constexpr int idealWidths[FolderContentsModel::columns] = {200, 140, 60, 80, 200};
constexpr double folderOpacity = 0.8;

class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(FolderTable& table) : QStyledItemDelegate(&table), table_(table) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        // Columns other than the name keep the default painting, only in the secondary colour. A
        // selected row keeps the style's selected text colour.
        if (index.column() != FolderContentsModel::name) {
            if (!cell.state.testFlag(QStyle::State_Selected)) {
                cell.palette.setColor(QPalette::Text, ViewStyle::secondaryColor(option.palette));
            }
            QStyledItemDelegate::paint(painter, cell, index);
            return;
        }
        // The row's background and selection, then the icon and the name cut in the middle.
        const QString name = cell.text;
        // The text is cleared so the style draws the background, selection and focus alone. The
        // name is drawn afterwards, beside the icon.
        cell.text.clear();
        const QWidget* view = option.widget;
        QStyle* style = view ? view->style() : nullptr;
        if (style) style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, view);

        const FileRecord& file = table_.contents().record(index.row());
        // The icon sits 2 px in and is centred vertically. The text starts at 2 + 22 + 7 = 31 px
        // and keeps 2 px free at the right.
        const QRect icon(option.rect.left() + 2, option.rect.center().y() - FolderTable::iconSide / 2,
                         FolderTable::iconSide, FolderTable::iconSide);
        paintIcon(*painter, icon, file);
        const QRect text = option.rect.adjusted(2 + FolderTable::iconSide + FolderTable::nameSpacing, 0, -2, 0);
        painter->save();
        painter->setPen(option.palette.color(cell.state.testFlag(QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                         : QPalette::Text));
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                          option.fontMetrics.elidedText(name, Qt::ElideMiddle, text.width()));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // Rows are at least 22 + 4 = 26 px high, so the icon has 2 px above and below.
        size.setHeight(std::max(size.height(), FolderTable::iconSide + 4));
        return size;
    }

private:
    void paintIcon(QPainter& painter, const QRect& area, const FileRecord& file) const {
        // Folders get the drive-coloured symbol. Files with passThumb equal to 1 try their
        // thumbnail. Any other file, or a null picture, falls back to the kind's symbol.
        if (file.isDir) {
            FolderSymbol::paint(painter, area, viewColor(table_.drive()), folderOpacity);
            return;
        }
        if (file.passThumb == 1) {
            const auto url = table_.appModel().catalog().paths().thumbURL(file.driveId, file.id);
            // The picture is asked for at the icon's height in device pixels, rounded up: 22 px at
            // ratio 1.5 asks for 33.
            const int side = int(std::ceil(area.height() * painter.device()->devicePixelRatioF()));
            const QImage picture = table_.pictures().picture(url, side);
            if (!picture.isNull()) {
                // The picture is fitted inside the square keeping its aspect and then centred, so
                // a 4:3 picture in 22×22 becomes 22×16.5.
                const QSizeF fitted = QSizeF(picture.size()).scaled(QSizeF(area.size()), Qt::KeepAspectRatio);
                const QRectF target(area.center().x() - fitted.width() / 2, area.center().y() - fitted.height() / 2,
                                    fitted.width(), fitted.height());
                painter.save();
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(target, picture);
                painter.restore();
                return;
            }
        }
        ViewStyle::kindSymbol(file.kind).paint(&painter, area);
    }

    FolderTable& table_;
};

} // namespace

FolderTable::FolderTable(AppModel& model, FolderContentsModel& contents, QWidget* parent)
    : QTreeView(parent), model_(model), contents_(contents),
      pictures_(std::make_unique<CellPictures>(*viewport(), ThumbCache::shared())) {
    setModel(&contents_);
    setItemDelegate(new CellDelegate(*this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setFrameShape(QFrame::NoFrame);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setEditTriggers(QAbstractItemView::NoEditTriggers);

    QHeaderView& titles = *header();
    titles.setSectionsClickable(true);
    titles.setSortIndicatorShown(false);
    titles.setStretchLastSection(true);
    // The header-wide floor is the size column's minimum. Each column's own minimum is enforced by
    // the sectionResized handler below.
    titles.setMinimumSectionSize(minimumWidths[FolderContentsModel::size]);
    for (int column = 0; column < FolderContentsModel::columns; ++column) titles.resizeSection(column, idealWidths[column]);
    // This runs after the ideal widths are set, so the date column can only grow beyond its ideal.
    fitDateColumn();
    connect(&titles, &QHeaderView::sectionClicked, this, [this](int column) {
        contents_.sortByClick(FolderContentsModel::Column(column));
        showSortOrder();
    });
    connect(&titles, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        // Dragging a section below its minimum snaps it back. The resize this causes arrives at
        // exactly the minimum and goes no further.
        if (width < minimumWidths[column]) header()->resizeSection(column, minimumWidths[column]);
    });
    connect(&contents_, &QAbstractItemModel::modelReset, this, [this] {
        // New rows make the old cached previews useless, and the indicator follows whatever order
        // the model now holds.
        pictures_->reset();
        showSortOrder();
    });
    connect(this, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& index) { Q_EMIT entryDoubleClicked(index.row()); });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = indexAt(at);
        // Right-clicks below the last row give no menu.
        if (index.isValid()) Q_EMIT menuRequested(index.row(), viewport()->mapToGlobal(at));
    });
    setToolTipDuration(-1);
}

FolderTable::~FolderTable() = default;

void FolderTable::setDrive(const Drive& drive) {
    // In this delegate the drive is read only for the folder symbols' colour, so only a colour
    // change repaints.
    const bool recolour = drive.color != drive_.color;
    drive_ = drive;
    if (recolour) viewport()->update();
}

void FolderTable::showSortOrder() {
    const auto& order = contents_.sortOrder();
    // With no sort keys the header shows no indicator. Otherwise it shows only the first key.
    if (order.empty()) {
        header()->setSortIndicatorShown(false);
        return;
    }
    header()->setSortIndicatorShown(true);
    header()->setSortIndicator(order.front().column, order.front().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void FolderTable::keyPressEvent(QKeyEvent* event) {
    // Space with no modifiers goes to the handler first. When no handler is set, or it returns
    // false, the tree view's own handling runs.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && onSpace_ && onSpace_()) {
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void FolderTable::scrollContentsBy(int dx, int dy) {
    pictures_->forget();
    QTreeView::scrollContentsBy(dx, dy);
}

void FolderTable::fitDateColumn() {
    // The locale's dates can run longer than the ideal width in this font: the widest
    // date of a year fits whole, and the last column takes what is left.
    FileRecord widest;
    widest.modified = dateFromSeconds(double(QDateTime(QDate(2024, 12, 28), QTime(22, 59)).toSecsSinceEpoch()));
    // The needed width is the text's advance plus the focus margin on both sides plus 12 px. The
    // column keeps its ideal width when that is larger.
    const int needed = fontMetrics().horizontalAdvance(FolderContentsModel::dateText(widest)) +
                       2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 12;
    header()->resizeSection(FolderContentsModel::modified, std::max(idealWidths[FolderContentsModel::modified], needed));
}

void FolderTable::changeEvent(QEvent* event) {
    QTreeView::changeEvent(event);
    // A new font changes text widths, so the date column is measured again once the base class has
    // applied the change.
    if (event->type() == QEvent::FontChange) fitDateColumn();
}

} // namespace pebblenook::app
