/*
 * Builds a column for one face group: a round crop of its first sample face, an accent-coloured
 * "add a name" label, and a wrapped count of pictures, centred above a stretch.
 */
#include "Pebblenook/PeopleViews/FaceGroupCell.hpp"

#include "Pebblenook/PeopleViews/FaceCrop.hpp"
#include "Pebblenook/PeopleViews/PeoplePageText.hpp"
#include "Pebblenook/PeopleViews/PeopleStyle.hpp"
#include "Pebblenook/PeopleViews/PeopleText.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace pebblenook::app {

namespace {

// Sets the label's text colour through the WindowText role of its own palette copy, leaving its
// other colours as they were.
void colour(QLabel* label, const QColor& colour) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

} // namespace

FaceGroupCell::FaceGroupCell(CatalogPaths paths, const FaceGroup& group, QWidget* parent)
    : QWidget(parent), group_(group) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    crop_ = new FaceCrop(std::move(paths), cropSize, true, this);
    // With no sample faces the crop gets no id, so it never loads and keeps showing the person
    // placeholder.
    if (!group.sampleFaceIds.empty()) crop_->setFaceId(group.sampleFaceIds.front());
    layout->addWidget(crop_, 0, Qt::AlignHCenter);

    auto* add = new QLabel(PeoplePageText::addAName, this);
    add->setObjectName(QStringLiteral("addName"));
    add->setAlignment(Qt::AlignHCenter);
    add->setFont(PeopleStyle::font(font(), PeopleStyle::TextStyle::Callout));
    colour(add, PeopleStyle::accent(palette()));
    layout->addWidget(add);

    pictures_ = new QLabel(PeopleText::pictures(group.count, group.copies), this);
    pictures_->setObjectName(QStringLiteral("pictures"));
    pictures_->setAlignment(Qt::AlignHCenter);
    pictures_->setWordWrap(true);
    pictures_->setFont(PeopleStyle::font(font(), PeopleStyle::TextStyle::Caption2));
    colour(pictures_, PeopleStyle::secondary(palette()));
    layout->addWidget(pictures_);
    // The stretch takes any spare height, so the labels stay right under the crop when the cell is
    // taller than its content.
    layout->addStretch();
}

QString FaceGroupCell::picturesText() const { return pictures_->text(); }

} // namespace pebblenook::app
