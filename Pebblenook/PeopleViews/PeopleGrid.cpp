/*
 * Lays out a set number of equal cells in as many columns as fit the width, and makes each cell
 * widget only once it is near the visible area. setCells deletes the old cells and stores the
 * factory. makeVisibleCells calls the factory for unmade cells in view, and place moves the made
 * cells after a resize. heightForWidth lets a scroll area size the grid for its row count.
 */
#include "Pebblenook/PeopleViews/PeopleGrid.hpp"

#include <QRegion>

#include <algorithm>

namespace pebblenook::app {

PeopleGrid::PeopleGrid(Metrics metrics, QWidget* parent) : QWidget(parent), metrics_(metrics) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void PeopleGrid::setCells(int count, int cellHeight, Factory factory) {
    for (QWidget* cell : cells_) delete cell;
    // A negative count is treated as zero; every slot starts unmade.
    cells_.assign(std::size_t(std::max(count, 0)), nullptr);
    cellHeight_ = cellHeight;
    factory_ = std::move(factory);
    updateGeometry();
    makeVisibleCells();
}

QWidget* PeopleGrid::cell(int index) const {
    return index >= 0 && index < count() ? cells_[std::size_t(index)] : nullptr;
}

int PeopleGrid::madeCount() const {
    return int(std::count_if(cells_.begin(), cells_.end(), [](const QWidget* cell) { return cell != nullptr; }));
}

int PeopleGrid::columns(int width) const {
    // Example: with minColumn 76 and columnSpacing 10, a width of 480 gives (480 + 10) / 86 = 5
    // columns; a width below one column still gives 1.
    return std::max(1, (width + metrics_.columnSpacing) / (metrics_.minColumn + metrics_.columnSpacing));
}

int PeopleGrid::columnWidth(int width) const {
    const int n = columns(width);
    // Spare width is shared among the columns within the min and max: 5 columns in 480 give (480 -
    // 40) / 5 = 88 before clamping.
    return std::clamp((width - (n - 1) * metrics_.columnSpacing) / n, metrics_.minColumn, metrics_.maxColumn);
}

int PeopleGrid::heightForWidth(int width) const {
    // Rows round up: 7 cells in 3 columns make 3 rows, and the height is 3 cell heights plus 2 row
    // gaps; no cells give 0.
    const int rows = (count() + columns(width) - 1) / columns(width);
    return rows == 0 ? 0 : rows * cellHeight_ + (rows - 1) * metrics_.rowSpacing;
}

QSize PeopleGrid::sizeHint() const {
    // Asks for room for four minimum-width columns.
    const int width = 4 * metrics_.minColumn + 3 * metrics_.columnSpacing;
    return {width, heightForWidth(width)};
}

QSize PeopleGrid::minimumSizeHint() const { return {metrics_.minColumn, 0}; }

QRect PeopleGrid::slot(int index) const {
    const int n = columns();
    const int column = index % n;
    const int row = index / n;
    const int w = columnWidth(width());
    // used is the width the first row takes; when centred, half the spare width goes on the left,
    // never below 0. Example: a width of 400 with two cells of 88 and spacing 10 uses 186, so the
    // cells start at 107.
    const int used = std::min(n, count()) * (w + metrics_.columnSpacing) - metrics_.columnSpacing;
    const int left = metrics_.centred ? std::max(0, (width() - used) / 2) : 0;
    return {left + column * (w + metrics_.columnSpacing), row * (cellHeight_ + metrics_.rowSpacing), w, cellHeight_};
}

void PeopleGrid::place() {
    for (int i = 0; i < count(); ++i) {
        if (QWidget* cell = cells_[std::size_t(i)]) cell->setGeometry(slot(i));
    }
}

void PeopleGrid::makeVisibleCells() {
    // A hidden grid or one without a factory makes nothing; showEvent and the scroll connection
    // call again later.
    if (!isVisible() || !factory_) return;
    const QRect shown = visibleRegion().boundingRect();
    if (shown.isEmpty()) return;
    // One row beyond each edge, so a slow scroll finds its cells made.
    const int row = cellHeight_ + metrics_.rowSpacing;
    const QRect wanted = shown.adjusted(0, -row, 0, row);
    for (int i = 0; i < count(); ++i) {
        QWidget*& cell = cells_[std::size_t(i)];
        // Made cells are kept until the next setCells, so scrolling back never makes them again.
        if (cell || !slot(i).intersects(wanted)) continue;
        cell = factory_(i, this);
        cell->setGeometry(slot(i));
        cell->show();
    }
}

void PeopleGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
    makeVisibleCells();
}

void PeopleGrid::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    makeVisibleCells();
}

} // namespace pebblenook::app
