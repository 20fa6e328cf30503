/*
 * Draws the collapsible section of refused faces: a label button that emits toggled when clicked,
 * an explanation, and a grid of RefusedFaceCell. setFaces is the one call that changes the
 * content; it sets the label, the arrow, what is visible and how many cells exist. Cells come from
 * the factory given to cells_, and each forwards its takenBack through this widget's own takenBack
 * signal.
 */
#include "Pebblenook/PeopleViews/RefusedFaces.hpp"

#include "Pebblenook/PeopleViews/AdaptiveGridLayout.hpp"
#include "Pebblenook/PeopleViews/PeopleStyle.hpp"
#include "Pebblenook/PeopleViews/PersonPageText.hpp"
#include "Pebblenook/PeopleViews/RefusedFaceCell.hpp"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace pebblenook::app {

// cells_ is built on grid_'s layout, with a factory that makes each new cell.
RefusedFaces::RefusedFaces(CatalogPaths paths, QWidget* parent)
    : QWidget(parent),
      paths_(std::move(paths)),
      grid_(AdaptiveGridLayout::host({.minimum = 128, .maximum = 150, .spacing = 14}, 14, false, this)),
      cells_(*grid_->layout(), [this] {
          // Each new cell gets a copy of paths_ and forwards its face unchanged, so the section
          // emits the face of whichever cell was pressed.
          auto* cell = new RefusedFaceCell(paths_);
          connect(cell, &RefusedFaceCell::takenBack, this, &RefusedFaces::takenBack);
          return cell;
      }) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    label_ = new QToolButton(this);
    label_->setObjectName(QStringLiteral("refusedLabel"));
    label_->setAutoRaise(true);
    label_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    label_->setFont(PeopleStyle::font(font(), PeopleStyle::TextStyle::Title3, QFont::DemiBold));
    label_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(label_, 0, Qt::AlignLeft);
    connect(label_, &QToolButton::clicked, this, &RefusedFaces::toggled);

    explanation_ = new QLabel(this);
    explanation_->setObjectName(QStringLiteral("refusedExplanation"));
    explanation_->setWordWrap(true);
    explanation_->setFont(PeopleStyle::font(font(), PeopleStyle::TextStyle::Callout));
    QPalette palette = explanation_->palette();
    // The explanation takes the secondary colour worked out from the section's own palette.
    palette.setColor(QPalette::WindowText, PeopleStyle::secondary(this->palette()));
    explanation_->setPalette(palette);
    layout->addWidget(explanation_);
    layout->addWidget(grid_);
}

void RefusedFaces::setFaces(const std::vector<FaceEntry>& refused, const QString& name, bool expanded,
                            std::size_t cellLimit) {
    // The count is the whole refused list, even when fewer cells are made.
    label_->setText(PersonPageText::refusedLabel(name, std::int64_t(refused.size())));
    label_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    explanation_->setText(PersonPageText::refusedExplanation(name));
    explanation_->setVisible(expanded);
    grid_->setVisible(expanded);
    // Collapsed means no cells at all; expanded means at most cellLimit. With 150 refused faces
    // and a limit of 60, there are 60 cells while the label still says 150.
    const std::size_t cells = expanded ? std::min(refused.size(), cellLimit) : 0;
    cells_.resize(cells);
    // Cell i shows refused[i], so the cells keep the list's order.
    for (std::size_t index = 0; index < cells; ++index) cells_.at(index)->setFace(refused[index], name);
}

} // namespace pebblenook::app
