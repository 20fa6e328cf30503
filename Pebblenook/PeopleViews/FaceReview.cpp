/*
 * Lays out the review panel: a title and explanation, a grid of reused review cells, an answer-all
 * row and a hint, over a faintly tinted rounded background. setFaces refills every text and
 * resizes the cell pool to at most shownFaces cells. Each cell's answer is relayed as the panel's
 * own answered signal, and the answer-all buttons emit answeredAll with true or false.
 */
#include "Pebblenook/PeopleViews/FaceReview.hpp"

#include "Pebblenook/PeopleViews/AdaptiveGridLayout.hpp"
#include "Pebblenook/PeopleViews/AnswerStyle.hpp"
#include "Pebblenook/PeopleViews/FaceReviewCell.hpp"
#include "Pebblenook/PeopleViews/PeopleStyle.hpp"
#include "Pebblenook/PeopleViews/PersonPageText.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace pebblenook::app {

namespace {

using Style = PeopleStyle::TextStyle;

// Reads the parent's font and palette once, so they must already be set when the label is made.
QLabel* secondaryLabel(QWidget* parent, Style style, const QString& objectName) {
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setFont(PeopleStyle::font(parent->font(), style));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, PeopleStyle::secondary(parent->palette()));
    label->setPalette(palette);
    return label;
}


} // namespace

FaceReview::FaceReview(CatalogPaths paths, QWidget* parent)
    : QWidget(parent),
      paths_(std::move(paths)),
      grid_(AdaptiveGridLayout::host({.minimum = 128, .maximum = 150, .spacing = 14}, 14, false, this)),
      cells_(*grid_->layout(), [this] {
          // Each cell this factory makes gets a copy of the paths and has its answer relayed, so
          // every cell is wired the same way.
          auto* cell = new FaceReviewCell(paths_);
          connect(cell, &FaceReviewCell::answered, this, &FaceReview::answered);
          return cell;
      }) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(8);

    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("reviewTitle"));
    title_->setFont(PeopleStyle::font(font(), Style::Title3, QFont::DemiBold));
    layout->addWidget(title_);
    explanation_ = secondaryLabel(this, Style::Callout, QStringLiteral("reviewExplanation"));
    layout->addWidget(explanation_);

    layout->addWidget(grid_);

    answerAll_ = new QWidget(this);
    auto* row = new QHBoxLayout(answerAll_);
    row->setContentsMargins(0, 10, 0, 4);
    row->setSpacing(10);
    question_ = new QLabel(answerAll_);
    question_->setFont(PeopleStyle::font(font(), Style::Callout, QFont::Medium));
    yesToAll_ = new QPushButton(answerAll_);
    noToAll_ = new QPushButton(answerAll_);
    AnswerStyle::prominent(*yesToAll_, AnswerStyle::yesColor());
    AnswerStyle::tinted(*noToAll_, AnswerStyle::noColor());
    yesToAll_->setFocusPolicy(Qt::NoFocus);
    noToAll_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(question_);
    row->addWidget(yesToAll_);
    row->addWidget(noToAll_);
    row->addStretch();
    layout->addWidget(answerAll_);
    connect(yesToAll_, &QPushButton::clicked, this, [this] { Q_EMIT answeredAll(true); });
    connect(noToAll_, &QPushButton::clicked, this, [this] { Q_EMIT answeredAll(false); });

    hint_ = secondaryLabel(this, Style::Caption, QStringLiteral("reviewHint"));
    hint_->setWordWrap(false);
    layout->addWidget(hint_);
}

void FaceReview::setFaces(const std::vector<FaceEntry>& waiting, const QString& name) {
    // With 30 suggestions shown is 12; with 1 it is 1, and the answer-all row is hidden below.
    const int shown = int(std::min<std::size_t>(waiting.size(), shownFaces));
    title_->setText(PersonPageText::reviewTitle(name));
    explanation_->setText(PersonPageText::reviewExplanation(name));
    cells_.resize(std::size_t(shown));
    // The pool is resized first so every index exists, and cell i then shows waiting[i].
    for (int index = 0; index < shown; ++index) cells_.at(std::size_t(index))->setFace(waiting[std::size_t(index)], name);

    answerAll_->setVisible(shown >= 2);
    question_->setText(PersonPageText::allSameQuestion(shown));
    yesToAll_->setText(PersonPageText::yesToAll(shown));
    yesToAll_->setToolTip(PersonPageText::yesToAllHelp(shown, name));
    noToAll_->setText(PersonPageText::noToAll(shown));
    noToAll_->setToolTip(PersonPageText::noToAllHelp(shown, name));
    // The hint receives the full count, not the shown count, along with shownFaces.
    hint_->setText(PersonPageText::reviewHint(std::int64_t(waiting.size()), shownFaces));
}

// isHidden checks only the row's own flag, so this holds even while the panel is off screen, where
// isVisible would be false.
bool FaceReview::showsAnswerAll() const { return !answerAll_->isHidden(); }

void FaceReview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = PeopleStyle::accent(palette());
    fill.setAlphaF(0.08f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 10, 10);
}

} // namespace pebblenook::app
