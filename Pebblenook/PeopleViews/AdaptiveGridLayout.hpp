#pragma once

#include <QLayout>
#include <QList>

namespace pebblenook::app {

// A grid that fits as many columns as the width allows, each between a smallest and
// a largest width, and wraps its items into rows in order. Items keep their own
// height (height for width when they have one) and sit at the top of their row.
// Columns that stop at their largest width leave the rest of the row empty, on the
// trailing side or on both sides when the grid is centred.
class AdaptiveGridLayout : public QLayout {
public:
    struct Columns {
        int minimum = 0;
        int maximum = 0;
        int spacing = 0;
    };

    AdaptiveGridLayout(Columns columns, int rowSpacing, bool centred, QWidget* parent = nullptr);
    // A new widget laid out by such a grid.
    static QWidget* host(Columns columns, int rowSpacing, bool centred, QWidget* parent);
    ~AdaptiveGridLayout() override;

    // Columns and their width that `width` holds: at least one column, never wider than `width`.
    struct Fit {
        int count = 1;
        int width = 0;
    };
    Fit fit(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items in `rect` (when `apply`) and returns the height they take.
    int arrange(const QRect& rect, bool apply) const;

    Columns columns_;
    int rowSpacing_;
    bool centred_;
    QList<QLayoutItem*> items_;
};

} // namespace pebblenook::app
