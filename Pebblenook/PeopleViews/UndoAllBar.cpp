/*
 * Builds the bar shown after one answer was given to all faces: a round mark, a text and an Undo
 * button in one row, over a rounded tinted background. setAnswer redraws the mark at the widget's
 * current pixel ratio and rewrites the text. The Undo button only re-emits undoRequested, so
 * whoever listens does the undo.
 */
#include "Pebblenook/PeopleViews/UndoAllBar.hpp"

#include "Pebblenook/PeopleViews/AnswerStyle.hpp"
#include "Pebblenook/PeopleViews/PeopleStyle.hpp"
#include "Pebblenook/PeopleViews/PersonPageText.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace pebblenook::app {

namespace {

// Side of the mark in logical pixels; the glyph coordinates below are laid out inside this square.
constexpr int kMarkSide = 16;

// A filled circle holding a check mark (yes) or a cross (no).
QPixmap answerMark(bool yes, qreal ratio) {
    // The pixmap holds `ratio` times as many device pixels and is told so, so it still draws 16
    // logical pixels wide; at ratio 2 it is 32 by 32 device pixels and stays sharp.
    QPixmap pixmap(QSize(kMarkSide, kMarkSide) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(yes ? AnswerStyle::yesColor() : AnswerStyle::noColor());
    painter.drawEllipse(QRectF(0, 0, kMarkSide, kMarkSide));
    painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath glyph;
    if (yes) {
        glyph.moveTo(4.5, 8.5);
        glyph.lineTo(7, 11);
        glyph.lineTo(11.5, 5.5);
    } else {
        glyph.moveTo(5, 5);
        glyph.lineTo(11, 11);
        glyph.moveTo(11, 5);
        glyph.lineTo(5, 11);
    }
    // The glyph is only stroked: clearing the brush keeps drawPath from filling the area the path
    // encloses over the circle.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(glyph);
    return pixmap;
}

} // namespace

UndoAllBar::UndoAllBar(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(10);
    mark_ = new QLabel(this);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("undoText"));
    undo_ = new QPushButton(PersonPageText::undo, this);
    undo_->setToolTip(PersonPageText::undoHelp);
    undo_->setFocusPolicy(Qt::NoFocus);
    row->addWidget(mark_);
    row->addWidget(text_);
    row->addWidget(undo_);
    row->addStretch();
    // Signal to signal: the bar does no undo of its own.
    connect(undo_, &QPushButton::clicked, this, &UndoAllBar::undoRequested);
}

void UndoAllBar::setAnswer(bool yes, int count) {
    // The ratio is read at each call, so after a move to a screen of another density the next
    // answer gets a mark that matches it.
    mark_->setPixmap(answerMark(yes, devicePixelRatioF()));
    text_->setText(PersonPageText::youSaid(yes, count));
}

void UndoAllBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The tint follows the palette's secondary colour, so it changes with the theme.
    QColor fill = PeopleStyle::secondary(palette());
    fill.setAlphaF(0.12f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
}

} // namespace pebblenook::app
