#pragma once

#include <QWidget>

#include <functional>
#include <vector>

namespace pebblenook::app {

// A grid of equal cells in adaptive columns (as many as fit at the narrowest width,
// then widened up to the widest). Cells are made only once their slot comes into
// view, so a long grid inside a scroll area costs only what shows.
class PeopleGrid : public QWidget {
    Q_OBJECT

public:
    // The People page's narrowest column.
    static constexpr int minColumn = 118;

    struct Metrics {
        int minColumn = PeopleGrid::minColumn;
        int maxColumn = 150;
        int columnSpacing = 14;
        int rowSpacing = 16;
        // Centred in the width; else leading-aligned.
        bool centred = false;
    };

    // Makes the cell at `index`, a child of `parent`.
    using Factory = std::function<QWidget*(int index, QWidget* parent)>;

    explicit PeopleGrid(QWidget* parent = nullptr) : PeopleGrid(Metrics{}, parent) {}
    explicit PeopleGrid(Metrics metrics, QWidget* parent = nullptr);

    // Drops the cells there were and lays out `count` slots `cellHeight` tall.
    void setCells(int count, int cellHeight, Factory factory);
    int count() const { return int(cells_.size()); }
    // The cell at `index`; null until it has come into view.
    QWidget* cell(int index) const;
    int madeCount() const;
    // Makes the cells whose slots are in view now; the host calls it when it scrolls.
    void makeVisibleCells();

    int columns() const { return columns(width()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int columns(int width) const;
    int columnWidth(int width) const;
    QRect slot(int index) const;
    void place();

    Metrics metrics_;
    std::vector<QWidget*> cells_;
    int cellHeight_ = 0;
    Factory factory_;
};

} // namespace pebblenook::app
