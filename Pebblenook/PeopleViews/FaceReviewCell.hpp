#pragma once

#include "PebblenookCore/Catalog/CatalogPaths.hpp"
#include "PebblenookCore/Faces/FaceEntry.hpp"

#include <QWidget>

class QPushButton;

namespace pebblenook::app {

class FaceCrop;

// One suggested face of the review: the picture with Yes and No under it. Cells are
// reused: `setFace` refills one.
class FaceReviewCell : public QWidget {
    Q_OBJECT

public:
    static constexpr int cropSize = 120;

    FaceReviewCell(CatalogPaths paths, QWidget* parent = nullptr);

    void setFace(const FaceEntry& face, const QString& name);
    const FaceEntry& face() const { return face_; }

    FaceCrop* crop() const { return crop_; }
    QPushButton* yesButton() const { return yes_; }
    QPushButton* noButton() const { return no_; }

Q_SIGNALS:
    void answered(const pebblenook::FaceEntry& face, bool yes);

private:
    FaceEntry face_;
    FaceCrop* crop_;
    QPushButton* yes_;
    QPushButton* no_;
};

} // namespace pebblenook::app
