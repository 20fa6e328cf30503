/*
 * Builds a drive chip: a row of colour dot, elided name, status dot and state word over a capsule
 * tinted with the drive's colour. refresh derives every visible value from the stored Drive. It
 * runs on construction, on setDrive and on each palette change, so a theme switch recolours the
 * away dot and the state word. The status dot and word are always made; showStatus only hides
 * them.
 */
#include "Pebblenook/SearchViews/DriveChip.hpp"

#include "Pebblenook/AppModel/DriveColor.hpp"
#include "Pebblenook/SearchViews/ColorDot.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"
#include "Pebblenook/SharedViews/ElidedLabel.hpp"
#include "Pebblenook/SharedViews/ViewTexts.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace pebblenook::app {

DriveChip::DriveChip(const Drive& drive, bool showStatus, QWidget* parent)
    : QWidget(parent),
      drive_(drive),
      showStatus_(showStatus),
      colorDot_(new ColorDot(colorDotSide, {}, this)),
      name_(new ElidedLabel(this)),
      statusDot_(new ColorDot(statusDotSide, {}, this)),
      stateWord_(new QLabel(this)) {
    // Object names let the parts be found by name.
    name_->setObjectName(QStringLiteral("name"));
    stateWord_->setObjectName(QStringLiteral("stateWord"));
    statusDot_->setObjectName(QStringLiteral("statusDot"));
    colorDot_->setObjectName(QStringLiteral("colorDot"));
    QFont nameFont = ViewStyle::captionFont(font());
    nameFont.setWeight(QFont::DemiBold);
    name_->setFont(nameFont);
    stateWord_->setFont(ViewStyle::caption2Font(font()));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 8, 3);
    row->setSpacing(6);
    row->addWidget(colorDot_, 0, Qt::AlignVCenter);
    row->addWidget(name_, 0, Qt::AlignVCenter);
    row->addWidget(statusDot_, 0, Qt::AlignVCenter);
    row->addWidget(stateWord_, 0, Qt::AlignVCenter);
    statusDot_->setVisible(showStatus_);
    stateWord_->setVisible(showStatus_);
    // As wide as it needs, and narrower with the name cut where a row has less room.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    refresh();
}

void DriveChip::setDrive(const Drive& drive) {
    drive_ = drive;
    refresh();
}

void DriveChip::refresh() {
    colorDot_->setColor(viewColor(drive_));
    name_->setFullText(QString::fromStdString(drive_.name));
    // The present colour takes no palette but the away colour does, which is why a palette change
    // has to run refresh again.
    statusDot_->setColor(drive_.isMounted ? ViewStyle::presentColor() : ViewStyle::awayColor(palette()));
    stateWord_->setText(ViewTexts::stateWord(drive_));
    // The state word gets the secondary colour through a copy of its own palette, so the label's
    // other palette roles stay as they were.
    QPalette words = stateWord_->palette();
    words.setColor(QPalette::WindowText, ViewStyle::secondaryColor(palette()));
    stateWord_->setPalette(words);
    update();
}

void DriveChip::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The base class handles the event first; refresh then reads the palette that is now in
    // effect.
    if (event->type() == QEvent::PaletteChange) refresh();
}

void DriveChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = viewColor(drive_);
    // tint is 0.12, so the capsule shows the drive's colour at 12% opacity.
    fill.setAlphaF(float(tint));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    // Inside the margins a view may set around the chip.
    const QRectF capsule = contentsRect();
    // A corner radius of half the height turns both ends into semicircles: a chip 20 pixels high
    // inside its margins gets radius 10.
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
}

} // namespace pebblenook::app
