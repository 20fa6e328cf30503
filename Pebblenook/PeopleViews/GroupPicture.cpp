/*
 * Shows one face crop in a square of the given size, faded with a mark while it is left out, plus
 * a small capsule giving how many places hold the same picture. setLeftOut switches the fade and
 * the mark; place positions the crop, mark and capsule on construction and on each resize.
 */
#include "Pebblenook/PeopleViews/GroupPicture.hpp"

#include "Pebblenook/PeopleViews/FaceCrop.hpp"
#include "Pebblenook/PeopleViews/PeopleStyle.hpp"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QStyle>

namespace pebblenook::app {

namespace {
// Opacity of a left-out face; a kept face is drawn at 1.0.
constexpr double kLeftOutOpacity = 0.25;
constexpr int kMarkInset = 3;
constexpr int kCapsuleInset = 2;
} // namespace

GroupPicture::GroupPicture(CatalogPaths paths, const FaceEntry& face, int size, QWidget* parent) : QWidget(parent) {
    crop_ = new FaceCrop(std::move(paths), size, false, this);
    crop_->setFaceId(face.id);
    fade_ = new QGraphicsOpacityEffect(crop_);
    fade_->setOpacity(1.0);
    // The effect is parented to the crop, so it lives as long as the crop.
    crop_->setGraphicsEffect(fade_);

    minus_ = new QLabel(this);
    minus_->setObjectName(QStringLiteral("leftOutMark"));
    minus_->setPixmap(style()->standardIcon(QStyle::SP_DialogCancelButton).pixmap(16, 16));
    minus_->hide();

    if (!face.copies.empty()) {
        // Counts the picture itself plus its copies: two copies read "3 copies". A face with no
        // copies gets no capsule, and copies_ stays null.
        copies_ = new QLabel(QString::number(face.copies.size() + 1) + QStringLiteral(" copies"), this);
        copies_->setObjectName(QStringLiteral("copies"));
        copies_->setFont(PeopleStyle::font(font(), PeopleStyle::TextStyle::Caption2));
        const int height = copies_->fontMetrics().height();
        // A radius of half the line height rounds the label's ends into a capsule.
        copies_->setStyleSheet(QStringLiteral("QLabel { background: rgba(255, 255, 255, 190); color: black; "
                                              "border-radius: %1px; padding: 0px 4px; }")
                                   .arg(height / 2));
    }
    setFixedSize(size, size);
    place();
}

void GroupPicture::setLeftOut(bool left) {
    left_ = left;
    fade_->setOpacity(left ? kLeftOutOpacity : 1.0);
    minus_->setVisible(left);
}

void GroupPicture::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void GroupPicture::place() {
    // The crop is centred horizontally at the top; the mark sits in the top right corner and the
    // capsule is centred at the bottom, each inset by a few pixels.
    crop_->move((width() - crop_->width()) / 2, 0);
    minus_->adjustSize();
    minus_->move(width() - minus_->width() - kMarkInset, kMarkInset);
    // raise keeps the mark and the capsule painted above the crop.
    minus_->raise();
    if (copies_ != nullptr) {
        copies_->adjustSize();
        copies_->move((width() - copies_->width()) / 2, height() - copies_->height() - kCapsuleInset);
        copies_->raise();
    }
}

} // namespace pebblenook::app
