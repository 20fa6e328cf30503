#pragma once

#include <QLayout>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <vector>

namespace pebblenook::app {

// The cells of one grid, kept across refills: a refill updates the cells that are
// there, makes the missing ones and drops the rest. A dropped cell leaves the layout
// at once and is deleted later, so a cell may drop itself from its own signal.
template <class Cell>
class ReusedCells {
public:
    ReusedCells(QLayout& layout, std::function<Cell*()> make) : layout_(layout), make_(std::move(make)) {}

    void resize(std::size_t count) {
        while (cells_.size() > count) {
            Cell* cell = cells_.back();
            cells_.pop_back();
            layout_.removeWidget(cell);
            cell->hide();
            cell->deleteLater();
        }
        while (cells_.size() < count) {
            Cell* cell = make_();
            layout_.addWidget(cell);
            cells_.push_back(cell);
        }
    }

    std::size_t size() const { return cells_.size(); }
    Cell* at(std::size_t index) const { return cells_.at(index); }
    const std::vector<Cell*>& cells() const { return cells_; }

private:
    QLayout& layout_;
    std::function<Cell*()> make_;
    std::vector<Cell*> cells_;
};

} // namespace pebblenook::app
