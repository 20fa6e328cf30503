/*
 * Fills one reusable cell of a person's file list: a PersonFileTile, a small line counting the
 * places that hold the same picture, and a button that takes the person out of the file. The
 * tile's click, double click and context menu, and the button's click, are turned into the cell's
 * own signals, each carrying the hit set by the last setFile call.
 */
#include "Pebblenook/PeopleViews/PersonFileCell.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/PeopleViews/PeopleStyle.hpp"
#include "Pebblenook/PeopleViews/PersonFileTile.hpp"
#include "Pebblenook/PeopleViews/PersonPageText.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pebblenook::app {

PersonFileCell::PersonFileCell(const AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    tile_ = new PersonFileTile(this);
    layout->addWidget(tile_);

    copies_ = new QLabel(this);
    copies_->setObjectName(QStringLiteral("copies"));
    copies_->setFont(PeopleStyle::font(font(), PeopleStyle::TextStyle::Caption2));
    QPalette palette = copies_->palette();
    palette.setColor(QPalette::WindowText, PeopleStyle::secondary(this->palette()));
    copies_->setPalette(palette);
    layout->addWidget(copies_);

    notThem_ = new QPushButton(this);
    notThem_->setFont(PeopleStyle::font(font(), PeopleStyle::TextStyle::Callout));
    notThem_->setToolTip(PersonPageText::notNameHelp);
    notThem_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(notThem_, 0, Qt::AlignLeft);
    layout->addStretch();

    // Every handler checks hit_ first, so a cell that has never been given a file emits nothing.
    connect(tile_, &PersonFileTile::clicked, this, [this] {
        if (hit_) Q_EMIT selectRequested(hit_->file.id);
    });
    connect(tile_, &PersonFileTile::doubleClicked, this, [this] {
        if (hit_) Q_EMIT openRequested(*hit_);
    });
    connect(tile_, &PersonFileTile::contextMenuRequested, this, [this](const QPoint& at) {
        if (hit_) Q_EMIT menuRequested(*hit_, at);
    });
    connect(notThem_, &QPushButton::clicked, this, [this] {
        if (hit_) Q_EMIT notThemRequested(hit_->file);
    });
}

void PersonFileCell::setFile(const SearchResult& hit, std::optional<int> places, bool selected, const QString& name) {
    // The thumbnail and frames are fetched again only when the hit differs from the one shown, so
    // a refill that changes just the selection or the name leaves the tile's picture as it is.
    const bool same = hit_ && *hit_ == hit;
    hit_ = hit;
    if (!same) tile_->setResult(hit, model_.thumbnail(hit), model_.frames(hit.file));
    tile_->setSelected(selected);
    // With no count the line is hidden and its old text stays behind, unseen.
    copies_->setVisible(places.has_value());
    if (places) {
        copies_->setText(PersonPageText::copies(*places));
        copies_->setToolTip(PersonPageText::copiesHelp(*places));
    }
    notThem_->setText(PersonPageText::notName(name));
}

} // namespace pebblenook::app
