#pragma once

#include "PebblenookCore/Catalog/CatalogPaths.hpp"
#include "PebblenookCore/Faces/FaceEntry.hpp"

#include <QWidget>

class QPushButton;

namespace pebblenook::app {

class FaceCrop;

// One face the user said is not the person, with the button that takes that back.
class RefusedFaceCell : public QWidget {
    Q_OBJECT

public:
    static constexpr int cropSize = 96;

    RefusedFaceCell(CatalogPaths paths, QWidget* parent = nullptr);

    void setFace(const FaceEntry& face, const QString& name);
    const FaceEntry& face() const { return face_; }

    FaceCrop* crop() const { return crop_; }
    QPushButton* takeBackButton() const { return takeBack_; }

Q_SIGNALS:
    void takenBack(const pebblenook::FaceEntry& face);

private:
    FaceEntry face_;
    FaceCrop* crop_;
    QPushButton* takeBack_;
};

} // namespace pebblenook::app
