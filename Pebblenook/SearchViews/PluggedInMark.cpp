/*
 * Shows a drive's availability as a small dot and a state word, with a tooltip built by ViewTexts.
 * refresh rebuilds all three from the stored Drive on construction, on setDrive and on every
 * palette change. The away colour and the word's secondary colour come from the palette, so they
 * follow theme changes.
 */
#include "Pebblenook/SearchViews/PluggedInMark.hpp"

#include "Pebblenook/SearchViews/ColorDot.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"
#include "Pebblenook/SharedViews/ViewTexts.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

namespace pebblenook::app {

PluggedInMark::PluggedInMark(const Drive& drive, QWidget* parent)
    : QWidget(parent), drive_(drive), dot_(new ColorDot(dotSide, {}, this)), stateWord_(new QLabel(this)) {
    dot_->setObjectName(QStringLiteral("dot"));
    stateWord_->setObjectName(QStringLiteral("stateWord"));
    stateWord_->setFont(ViewStyle::caption2Font(font()));
    // The word stays on one line, so the mark's width follows the word.
    stateWord_->setWordWrap(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    row->addWidget(stateWord_, 0, Qt::AlignVCenter);
    // Fixed both ways: the mark keeps its size hint rather than stretching across a result row.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
}

void PluggedInMark::setDrive(const Drive& drive) {
    drive_ = drive;
    refresh();
}

void PluggedInMark::refresh() {
    dot_->setColor(drive_.isMounted ? ViewStyle::presentColor() : ViewStyle::awayColor(palette()));
    stateWord_->setText(ViewTexts::stateWord(drive_));
    QPalette words = stateWord_->palette();
    words.setColor(QPalette::WindowText, ViewStyle::secondaryColor(palette()));
    stateWord_->setPalette(words);
    setToolTip(ViewTexts::availabilityHelp(drive_));
}

void PluggedInMark::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The base class runs first; refresh then reads the updated palette.
    if (event->type() == QEvent::PaletteChange) refresh();
}

} // namespace pebblenook::app
