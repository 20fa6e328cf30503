/*
 * Shows one photo or clip as a thumbnail over its name, a line on why it matched, an optional
 * media line and a drive chip, all inset by `padding`. setResult fills these from a SearchResult
 * and keeps the full name so elideName can shorten it again on every resize. setSelected only
 * records the state and repaints; paintEvent draws the tinted frame. Mouse presses, double clicks
 * and context menus become signals and the tile acts on none of them itself.
 */
#include "Pebblenook/PeopleViews/PersonFileTile.hpp"

#include "Pebblenook/PeopleViews/PeopleStyle.hpp"
#include "Pebblenook/SearchViews/DriveChip.hpp"
#include "Pebblenook/SearchViews/Thumb.hpp"

#include <QContextMenuEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace pebblenook::app {

namespace {

// Gives a label the parent's font changed to the given text style and the secondary text colour
// from the parent's palette.
QLabel* secondaryLabel(QWidget* parent, PeopleStyle::TextStyle style) {
    auto* label = new QLabel(parent);
    label->setFont(PeopleStyle::font(parent->font(), style));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, PeopleStyle::secondary(parent->palette()));
    label->setPalette(palette);
    return label;
}

} // namespace

PersonFileTile::PersonFileTile(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(3);
    thumb_ = new Thumb(pictureSide, this);
    layout->addWidget(thumb_, 0, Qt::AlignHCenter);
    name_ = new QLabel(this);
    name_->setObjectName(QStringLiteral("tileName"));
    layout->addWidget(name_);
    why_ = secondaryLabel(this, PeopleStyle::TextStyle::Caption);
    why_->setObjectName(QStringLiteral("tileWhy"));
    layout->addWidget(why_);
    mediaLine_ = secondaryLabel(this, PeopleStyle::TextStyle::Caption2);
    layout->addWidget(mediaLine_);
    // The chip starts with an empty Drive; setResult gives it the real one.
    drive_ = new DriveChip(Drive{}, true, this);
    layout->addWidget(drive_, 0, Qt::AlignLeft);
}

void PersonFileTile::setResult(const SearchResult& hit, std::optional<std::filesystem::path> picture,
                               std::vector<std::filesystem::path> frames) {
    thumb_->setKind(hit.file.kind);
    thumb_->setUrl(std::move(picture));
    thumb_->setFrames(std::move(frames));
    fullName_ = QString::fromStdString(hit.file.name);
    name_->setToolTip(fullName_);
    elideName();
    why_->setText(QString::fromStdString(hit.why));
    // An empty `why` hides its line, and a media line with no value hides the other, so no blank
    // rows are left in the stack.
    why_->setVisible(!hit.why.empty());
    mediaLine_->setText(hit.mediaLine ? QString::fromStdString(*hit.mediaLine) : QString());
    mediaLine_->setVisible(hit.mediaLine.has_value());
    drive_->setDrive(hit.drive);
}

void PersonFileTile::setSelected(bool selected) {
    // An unchanged selection skips the repaint.
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void PersonFileTile::mousePressEvent(QMouseEvent* event) {
    // Only the left button emits clicked; the event still goes on to QWidget so its default
    // handling runs.
    if (event->button() == Qt::LeftButton) Q_EMIT clicked();
    QWidget::mousePressEvent(event);
}

void PersonFileTile::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Q_EMIT doubleClicked();
}

// The global position lets the page open its menu in screen coordinates without mapping from the
// tile.
void PersonFileTile::contextMenuEvent(QContextMenuEvent* event) { Q_EMIT contextMenuRequested(event->globalPos()); }

void PersonFileTile::paintEvent(QPaintEvent*) {
    // An unselected tile paints nothing of its own; only its children show.
    if (!selected_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = PeopleStyle::accent(palette());
    fill.setAlphaF(0.18f);
    painter.setPen(QPen(PeopleStyle::accent(palette()), 1.5));
    painter.setBrush(fill);
    // The one-pixel inset keeps the 1.5-pixel pen from being cut at the widget's edges; a
    // 208-pixel-wide tile gets a frame from 1 to 207.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}

void PersonFileTile::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elideName();
}

void PersonFileTile::elideName() {
    // Room is the width inside the padding, e.g. 208 − 12 = 196, the picture's side. Middle
    // eliding keeps both the start and the end of the name; before the tile has a width the full
    // name is shown.
    const int room = width() - 2 * padding;
    name_->setText(room > 0 ? name_->fontMetrics().elidedText(fullName_, Qt::ElideMiddle, room) : fullName_);
}

} // namespace pebblenook::app
