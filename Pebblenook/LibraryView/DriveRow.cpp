/*
 * Draws one drive's row in the sidebar: a colour dot, the name, a presence dot with an
 * availability line, and either a work mark and a count or a busy bar. It holds a persistent index
 * into DriveListModel. refresh reads the drive record and the model's roles again on each call, so
 * the row mirrors the model's current state. The constructor only builds the layout; refresh fills
 * in the texts, and it also runs on every palette change. The accessors return what the row
 * currently shows.
 */
#include "Pebblenook/LibraryView/DriveRow.hpp"

#include "Pebblenook/AppModel/DriveColor.hpp"
#include "Pebblenook/AppModel/DriveReadState.hpp"
#include "Pebblenook/LibraryView/DriveListModel.hpp"
#include "Pebblenook/LibraryView/DriveWorkMark.hpp"
#include "Pebblenook/SharedViews/ElidedLabel.hpp"
#include "Pebblenook/LibraryView/SidebarTexts.hpp"
#include "Pebblenook/SearchViews/ColorDot.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace pebblenook::app {

namespace {

// Requires a valid index whose model is a DriveListModel; the cast is not checked.
const Drive& driveAt(const QPersistentModelIndex& index) {
    return static_cast<const DriveListModel*>(index.model())->drive(index.row());
}

} // namespace

// The persistent index follows the drive's row when rows above it are inserted or removed.
DriveRow::DriveRow(AppModel& model, const QModelIndex& index, QWidget* parent)
    : QWidget(parent), index_(index), color_(new ColorDot(10, QColor(), this)), name_(new ElidedLabel(this)),
      presence_(new ColorDot(6, QColor(), this)), availability_(new QLabel(this)), spinner_(new QProgressBar(this)),
      count_(new QLabel(this)), mark_(new DriveWorkMark(model, driveAt(index_), this)) {
    color_->setToolTip(QString::fromLatin1(SidebarTexts::colorHelp));
    availability_->setFont(ViewStyle::caption2Font(font()));
    count_->setFont(ViewStyle::caption2Font(font()));
    // A range of 0 to 0 turns the QProgressBar into a busy indicator with no percentage.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(20, 6);

    auto* availabilityLine = new QHBoxLayout;
    availabilityLine->setSpacing(4);
    availabilityLine->addWidget(presence_);
    availabilityLine->addWidget(availability_);
    availabilityLine->addStretch();
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(name_);
    texts->addLayout(availabilityLine);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 3, 4, 3);
    row->setSpacing(8);
    row->addWidget(color_, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    row->addWidget(count_, 0, Qt::AlignVCenter);
    row->addWidget(mark_, 0, Qt::AlignVCenter);
    // The away dot is a shade of the palette's text: drawn again in each new palette.
    ViewStyle::whenPaletteChanges(*this, [](QWidget& self, const QPalette&) { static_cast<DriveRow&>(self).refresh(); });
}

void DriveRow::refresh() {
    // Once the drive's row is gone, the row keeps what it showed last.
    if (!index_.isValid()) return;
    const Drive& drive = driveAt(index_);
    color_->setColor(viewColor(drive));
    name_->setFullText(index_.data(Qt::DisplayRole).toString());
    const bool mounted = index_.data(DriveListModel::mountedRole).toBool();
    presence_->setColor(mounted ? ViewStyle::presentColor() : ViewStyle::awayColor(palette()));
    // A drive whose reading stopped early says so first, where the narrow column cuts nothing of it.
    const bool stoppedEarly =
        index_.data(DriveListModel::readStateRole).toInt() == int(DriveReadState::stoppedEarly);
    const QString availability = index_.data(DriveListModel::availabilityRole).toString();
    availability_->setText(stoppedEarly ? QString::fromUtf8(SidebarTexts::stoppedEarly) + availability : availability);
    availability_->setToolTip(stoppedEarly ? QString::fromUtf8(SidebarTexts::stoppedEarlyHelp) : QString());
    // The secondary colour is taken from the row's palette on each refresh, so both labels pick up
    // a new theme.
    QPalette faint = count_->palette();
    faint.setColor(QPalette::WindowText, ViewStyle::secondaryColor(palette()));
    availability_->setPalette(faint);
    count_->setPalette(faint);
    count_->setText(index_.data(DriveListModel::countTextRole).toString());
    mark_->setDrive(drive);
    // While the drive is being read, the busy bar takes the place of the count and the work mark.
    const bool reading = index_.data(DriveListModel::readingRole).toBool();
    spinner_->setVisible(reading);
    count_->setVisible(!reading);
    mark_->setVisible(!reading);
}

QString DriveRow::name() const { return name_->fullText(); }
QString DriveRow::availability() const { return availability_->text(); }
// While the bar spins, the count label keeps its old text, but this reports none.
QString DriveRow::countText() const { return spinning() ? QString() : count_->text(); }
// isHidden reflects only the explicit show or hide above, so this holds even when the row itself
// is not on screen.
bool DriveRow::spinning() const { return !spinner_->isHidden(); }

} // namespace pebblenook::app
