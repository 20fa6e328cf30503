#pragma once

#include "PebblenookCore/Catalog/CatalogPaths.hpp"
#include "PebblenookCore/Faces/FaceGroup.hpp"

#include <QWidget>

class QLabel;

namespace pebblenook::app {

class FaceCrop;

// One group of unnamed look-alikes in the People page's face grids: its best face,
// "Add a name" and how many pictures show it. The page wraps it in a button.
class FaceGroupCell : public QWidget {
    Q_OBJECT

public:
    static constexpr int cropSize = 84;

    FaceGroupCell(CatalogPaths paths, const FaceGroup& group, QWidget* parent = nullptr);

    const FaceGroup& group() const { return group_; }
    FaceCrop* crop() const { return crop_; }
    QString picturesText() const;

private:
    FaceGroup group_;
    FaceCrop* crop_;
    QLabel* pictures_;
};

} // namespace pebblenook::app
