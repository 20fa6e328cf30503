/*
 * Shows one person: a face crop with a review badge over its corner, then the name, a count of
 * photos and clips, and a "to check" line. The constructor builds the widgets empty. setPerson,
 * called by the second constructor or later on the same cell, fills them and keeps a copy of the
 * Person in person_. resizeEvent uses that copy to re-elide the name at the new width. The badge
 * and "to check" line show only when the person has faces to review.
 */
#include "Pebblenook/PeopleViews/PersonCell.hpp"

#include "Pebblenook/PeopleViews/FaceCrop.hpp"
#include "Pebblenook/PeopleViews/PeopleStyle.hpp"
#include "Pebblenook/PeopleViews/PeopleText.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace pebblenook::app {

namespace {

constexpr int kSpacing = 6;

// The font is derived from the parent's font, so the parent must already have its font when this
// runs.
QLabel* captionLabel(QWidget* parent, const QString& objectName, const QColor& colour) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignHCenter);
    label->setFont(PeopleStyle::font(parent->font(), PeopleStyle::TextStyle::Caption2));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

} // namespace

PersonCell::PersonCell(CatalogPaths paths, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);

    // The badge sits over the crop's top-trailing corner, so both share a holder.
    auto* holder = new QWidget(this);
    // The holder is fixed at cropSize square so placeBadge can position the badge in the crop's
    // own coordinates.
    holder->setFixedSize(cropSize, cropSize);
    crop_ = new FaceCrop(std::move(paths), cropSize, true, holder);
    badge_ = new QLabel(holder);
    badge_->setObjectName(QStringLiteral("reviewBadge"));
    badge_->setFont(PeopleStyle::font(font(), PeopleStyle::TextStyle::Caption2, QFont::Bold));
    badge_->setAlignment(Qt::AlignCenter);
    // Four extra pixels match the 2 px top and bottom padding, and half that height as the radius
    // rounds the badge's ends.
    const int badgeHeight = badge_->fontMetrics().height() + 4;
    badge_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: %2px; padding: 2px 6px; }")
                              .arg(PeopleStyle::accent(palette()).name())
                              .arg(badgeHeight / 2));
    // Hidden until setPerson finds something to review.
    badge_->hide();
    layout->addWidget(holder, 0, Qt::AlignHCenter);

    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("name"));
    name_->setAlignment(Qt::AlignHCenter);
    name_->setFont(PeopleStyle::font(font(), PeopleStyle::TextStyle::Callout, QFont::Medium));
    layout->addWidget(name_);

    files_ = captionLabel(this, QStringLiteral("files"), PeopleStyle::secondary(palette()));
    layout->addWidget(files_);
    toCheck_ = captionLabel(this, QStringLiteral("toCheck"), PeopleStyle::accent(palette()));
    layout->addWidget(toCheck_);
    layout->addStretch();
}

PersonCell::PersonCell(CatalogPaths paths, const Person& person, QWidget* parent) : PersonCell(std::move(paths), parent) {
    setPerson(person);
}

void PersonCell::setPerson(const Person& person) {
    person_ = person;
    const QString name = QString::fromStdString(person.name);
    crop_->setFaceId(person.coverFaceId);

    // A person with toReview of 0 hides both review widgets. Their earlier text is left as it was,
    // unseen.
    const bool waiting = person.toReview >= 1;
    badge_->setVisible(waiting);
    toCheck_->setVisible(waiting);
    if (waiting) {
        badge_->setText(PeopleText::reviewBadge(person.toReview));
        badge_->setToolTip(PeopleText::reviewBadgeHelp(person.toReview, name));
        // Placed after the text is set, because the badge's width comes from its text.
        placeBadge();
        toCheck_->setText(PeopleText::toCheck(person.toReview));
    }
    elideName();
    files_->setText(PeopleText::photosAndClips(person.files));
}

void PersonCell::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elideName();
}

void PersonCell::elideName() {
    const QString name = QString::fromStdString(person_.name);
    // At least cropSize, so a cell not yet laid out still elides the name to the crop's width.
    const int room = std::max(width(), cropSize);
    name_->setText(name_->fontMetrics().elidedText(name, Qt::ElideRight, room));
}

void PersonCell::placeBadge() {
    badge_->adjustSize();
    // Right edge flush with the holder's right edge at the top, raised so it draws over the crop.
    badge_->move(cropSize - badge_->width(), 0);
    badge_->raise();
}

} // namespace pebblenook::app
