/*
 * Lays out its items in a grid whose column count follows the width: fit decides how many columns
 * of at least columns_.minimum fit and how wide each is, and arrange places items left to right,
 * wrapping rows, each row as tall as its tallest item. One arrange serves both heightForWidth,
 * which only measures, and setGeometry, which also places. The layout owns its items and deletes
 * them when destroyed.
 */
#include "Pebblenook/PeopleViews/AdaptiveGridLayout.hpp"

#include <QWidget>

#include <algorithm>

namespace pebblenook::app {

AdaptiveGridLayout::AdaptiveGridLayout(Columns columns, int rowSpacing, bool centred, QWidget* parent)
    : QLayout(parent), columns_(columns), rowSpacing_(rowSpacing), centred_(centred) {
    setContentsMargins(0, 0, 0, 0);
}

QWidget* AdaptiveGridLayout::host(Columns columns, int rowSpacing, bool centred, QWidget* parent) {
    auto* widget = new QWidget(parent);
    new AdaptiveGridLayout(columns, rowSpacing, centred, widget);
    return widget;
}

AdaptiveGridLayout::~AdaptiveGridLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

// With minimum 200, spacing 10 and maximum 260, a width of 650 gives (650+10)/210 = 3 columns of
// (650−20)/3 = 210; a width of 100 still gives one column, 100 wide, below the minimum.
AdaptiveGridLayout::Fit AdaptiveGridLayout::fit(int width) const {
    const int step = columns_.minimum + columns_.spacing;
    const int count = std::max(1, step > 0 ? (width + columns_.spacing) / step : 1);
    const int share = (width - (count - 1) * columns_.spacing) / count;
    // A share above maximum is capped, and a negative one from a very narrow width becomes 0.
    return {count, std::max(0, std::min(columns_.maximum, share))};
}

void AdaptiveGridLayout::addItem(QLayoutItem* item) { items_.append(item); }

int AdaptiveGridLayout::count() const { return int(items_.size()); }

QLayoutItem* AdaptiveGridLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* AdaptiveGridLayout::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

Qt::Orientations AdaptiveGridLayout::expandingDirections() const { return Qt::Horizontal; }

bool AdaptiveGridLayout::hasHeightForWidth() const { return true; }

// Measures at the width left after side margins, then adds the top and bottom margins.
int AdaptiveGridLayout::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    return arrange(QRect(0, 0, width - margins.left() - margins.right(), 0), false) + margins.top() + margins.bottom();
}

// Measured at a single minimum-width column, the narrowest width this layout works at.
QSize AdaptiveGridLayout::sizeHint() const {
    const QMargins margins = contentsMargins();
    const int width = columns_.minimum;
    return {width + margins.left() + margins.right(), heightForWidth(width + margins.left() + margins.right())};
}

QSize AdaptiveGridLayout::minimumSize() const {
    const QMargins margins = contentsMargins();
    // Height is left at 0 because the real height comes from heightForWidth.
    return {columns_.minimum + margins.left() + margins.right(), 0};
}

void AdaptiveGridLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect.marginsRemoved(contentsMargins()), true);
}

int AdaptiveGridLayout::arrange(const QRect& rect, bool apply) const {
    const Fit columns = fit(rect.width());
    const int used = columns.count * columns.width + (columns.count - 1) * columns_.spacing;
    // With centring, half the room not taken by columns and gaps goes on the left; at 650 wide
    // with three 210 columns nothing is left, so the offset is 0.
    const int left = rect.x() + (centred_ ? std::max(0, (rect.width() - used) / 2) : 0);
    int top = rect.y();
    int height = 0;
    int row = 0;
    for (int index = 0, column = 0; index < items_.size(); ++index) {
        QLayoutItem* item = items_.at(index);
        // Empty items, such as hidden widgets, take no cell, so the next visible item fills their
        // place.
        if (item->isEmpty()) continue;
        // Items that know their height for a width are measured at the column width, others by
        // their size hint.
        const int itemHeight = item->hasHeightForWidth() ? item->heightForWidth(columns.width) : item->sizeHint().height();
        if (apply) {
            const int x = left + column * (columns.width + columns_.spacing);
            item->setGeometry(QRect(x, top, columns.width, itemHeight));
        }
        row = std::max(row, itemHeight);
        // Once a row is full the next starts below its tallest item plus rowSpacing_, and the
        // height counts to that row's bottom without the trailing spacing.
        if (++column == columns.count) {
            column = 0;
            top += row + rowSpacing_;
            height = top - rect.y() - rowSpacing_;
            row = 0;
        } else {
            // A partly filled row still counts toward the height, so a last short row is measured
            // too.
            height = std::max(height, top - rect.y() + row);
        }
    }
    return height;
}

} // namespace pebblenook::app
