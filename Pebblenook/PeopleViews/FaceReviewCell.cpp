/*
 * Builds one review cell: a rounded-square crop with Yes and No buttons beneath it in a row
 * exactly as wide as the crop. setFace stores the face and refreshes the crop and the tooltips.
 * The buttons report that stored face through answered.
 */
#include "Pebblenook/PeopleViews/FaceReviewCell.hpp"

#include "Pebblenook/PeopleViews/AnswerStyle.hpp"
#include "Pebblenook/PeopleViews/FaceCrop.hpp"
#include "Pebblenook/PeopleViews/PersonPageText.hpp"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace pebblenook::app {

FaceReviewCell::FaceReviewCell(CatalogPaths paths, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    crop_ = new FaceCrop(std::move(paths), cropSize, false, this);
    layout->addWidget(crop_, 0, Qt::AlignHCenter);

    auto* buttons = new QWidget(this);
    buttons->setFixedWidth(cropSize);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    yes_ = new QPushButton(PersonPageText::yes, buttons);
    no_ = new QPushButton(PersonPageText::no, buttons);
    AnswerStyle::prominent(*yes_, AnswerStyle::yesColor());
    AnswerStyle::tinted(*no_, AnswerStyle::noColor());
    for (QPushButton* button : {yes_, no_}) {
        // An ignored horizontal policy with equal stretch makes the buttons split the fixed row
        // evenly, whatever their text: (120 - 6) / 2 = 57 pixels each.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(button, 1);
    }
    layout->addWidget(buttons, 0, Qt::AlignHCenter);
    layout->addStretch();

    // face_ is read at click time, so after setFace the buttons answer for the new face.
    connect(yes_, &QPushButton::clicked, this, [this] { Q_EMIT answered(face_, true); });
    connect(no_, &QPushButton::clicked, this, [this] { Q_EMIT answered(face_, false); });
}

void FaceReviewCell::setFace(const FaceEntry& face, const QString& name) {
    face_ = face;
    crop_->setFaceId(face.id);
    crop_->setToolTip(PersonPageText::faceHelp(face));
    yes_->setToolTip(PersonPageText::yesHelp(name));
    no_->setToolTip(PersonPageText::noHelp);
}

} // namespace pebblenook::app
