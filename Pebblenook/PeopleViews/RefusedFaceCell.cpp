/*
 * A face crop stacked above an "It is {name}" button: the constructor builds both once, setFace
 * fills them for a face, and a click emits takenBack with the face given last.
 */
#include "Pebblenook/PeopleViews/RefusedFaceCell.hpp"

#include "Pebblenook/PeopleViews/FaceCrop.hpp"
#include "Pebblenook/PeopleViews/PeopleStyle.hpp"
#include "Pebblenook/PeopleViews/PersonPageText.hpp"

#include <QPushButton>
#include <QVBoxLayout>

namespace pebblenook::app {

RefusedFaceCell::RefusedFaceCell(CatalogPaths paths, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    crop_ = new FaceCrop(std::move(paths), cropSize, false, this);
    layout->addWidget(crop_, 0, Qt::AlignHCenter);
    takeBack_ = new QPushButton(this);
    // The button never takes keyboard focus, so only a click on it sends takenBack.
    takeBack_->setFocusPolicy(Qt::NoFocus);
    takeBack_->setFont(PeopleStyle::font(font(), PeopleStyle::TextStyle::Callout));
    layout->addWidget(takeBack_, 0, Qt::AlignHCenter);
    layout->addStretch();
    // face_ is read when the click happens, so a cell that has been given a new face sends that
    // face.
    connect(takeBack_, &QPushButton::clicked, this, [this] { Q_EMIT takenBack(face_); });
}

void RefusedFaceCell::setFace(const FaceEntry& face, const QString& name) {
    face_ = face;
    // The crop shows the face by its id; the tooltip names the file and, for a clip, the time.
    crop_->setFaceId(face.id);
    crop_->setToolTip(PersonPageText::faceHelp(face));
    takeBack_->setText(PersonPageText::itIs(name));
}

} // namespace pebblenook::app
