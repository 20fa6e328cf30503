#pragma once

#include "Pebblenook/PeopleViews/ReusedCells.hpp"
#include "PebblenookCore/Catalog/CatalogPaths.hpp"
#include "PebblenookCore/Faces/FaceEntry.hpp"

#include <QWidget>

#include <cstddef>
#include <vector>

class QLabel;
class QToolButton;

namespace pebblenook::app {

class RefusedFaceCell;

// "Not {name} (n)": the faces the user said are someone else, folded away until the
// label is pressed, each with "It is {name}" to take the answer back.
class RefusedFaces : public QWidget {
    Q_OBJECT

public:
    explicit RefusedFaces(CatalogPaths paths, QWidget* parent = nullptr);

    // Cells are made for the first `cellLimit` faces only; the page raises the limit
    // as the user scrolls down, so a long list costs nothing until it is looked at.
    void setFaces(const std::vector<FaceEntry>& refused, const QString& name, bool expanded, std::size_t cellLimit);

    QToolButton* label() const { return label_; }
    QLabel* explanation() const { return explanation_; }
    const std::vector<RefusedFaceCell*>& cells() const { return cells_.cells(); }

Q_SIGNALS:
    void toggled();
    void takenBack(const pebblenook::FaceEntry& face);

private:
    CatalogPaths paths_;
    QWidget* grid_;
    ReusedCells<RefusedFaceCell> cells_;
    QToolButton* label_;
    QLabel* explanation_;
};

} // namespace pebblenook::app
