/*
 * Makes a grid cell's content behave as one button: the content always fills the button and lets
 * clicks through, and the button itself paints only a focus frame.
 */
#include "Pebblenook/PeopleViews/CellButton.hpp"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace pebblenook::app {

CellButton::CellButton(QWidget* content, QWidget* parent) : QAbstractButton(parent), content_(content) {
    content_->setParent(this);
    // Mouse events go past the content to this button, so pressing anywhere on the content presses
    // the button.
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QSize CellButton::sizeHint() const { return content_->sizeHint(); }

void CellButton::paintEvent(QPaintEvent*) {
    if (!hasFocus()) return;
    QPainter painter(this);
    QStyleOptionFocusRect option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
}

void CellButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    content_->setGeometry(rect());
}

} // namespace pebblenook::app
