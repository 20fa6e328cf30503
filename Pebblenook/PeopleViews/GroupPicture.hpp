#pragma once

#include "PebblenookCore/Catalog/CatalogPaths.hpp"
#include "PebblenookCore/Faces/FaceEntry.hpp"

#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;

namespace pebblenook::app {

class FaceCrop;

// One picture in the naming sheet: the face, faded with a minus mark while it is
// left out, and the number of places that hold the same picture.
class GroupPicture : public QWidget {
    Q_OBJECT

public:
    GroupPicture(CatalogPaths paths, const FaceEntry& face, int size, QWidget* parent = nullptr);

    void setLeftOut(bool left);
    bool isLeftOut() const { return left_; }
    FaceCrop* crop() const { return crop_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    FaceCrop* crop_;
    QGraphicsOpacityEffect* fade_;
    QLabel* minus_;
    QLabel* copies_ = nullptr;
    bool left_ = false;
};

} // namespace pebblenook::app
