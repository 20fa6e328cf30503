/*
 * Draws a drive's work state as one symbol chosen by WorkMarkChoice, from the drive and the
 * drive's entry in the model's work map. refresh recomputes the mark, the progress fraction and
 * the tooltip whenever the model's work or working drive changes, or a new drive is set.
 * paintEvent draws only from those cached values.
 */
#include "Pebblenook/LibraryView/DriveWorkMark.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/LibraryView/WorkSymbol.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"

#include <QPainter>

namespace pebblenook::app {

DriveWorkMark::DriveWorkMark(AppModel& model, const Drive& drive, QWidget* parent)
    : QWidget(parent), model_(model), drive_(drive) {
    // Only the width is fixed; the height comes from the row, and paintEvent centres the symbol
    // vertically.
    setFixedWidth(side);
    connect(&model_, &AppModel::workChanged, this, &DriveWorkMark::refresh);
    connect(&model_, &AppModel::workingDriveIdChanged, this, &DriveWorkMark::refresh);
    refresh();
}

void DriveWorkMark::setDrive(const Drive& drive) {
    drive_ = drive;
    refresh();
}

QSize DriveWorkMark::sizeHint() const { return {side, side}; }

void DriveWorkMark::refresh() {
    // A drive with no entry in the work map gets a null work, a fraction of 0 and no tooltip.
    const auto found = model_.work().find(drive_.id);
    const DriveWork* work = found == model_.work().end() ? nullptr : &found->second;
    mark_ = WorkMarkChoice::choose(drive_, work);
    fraction_ = work ? work->fraction() : 0;
    setToolTip(work ? WorkMarkChoice::help(mark_, drive_, *work, model_.workingDriveId()) : QString());
    update();
}

void DriveWorkMark::setOnSelection(bool on) {
    // Repaints only on a real change.
    if (on == onSelection_) return;
    onSelection_ = on;
    update();
}

void DriveWorkMark::paintEvent(QPaintEvent*) {
    using Mark = WorkMarkChoice::Mark;
    using Shape = WorkSymbol::Shape;
    if (mark_ == Mark::none) return;
    QPainter painter(this);
    // Vertically centred square: for example, a mark 40 pixels tall puts the square's top at 13.
    const QRectF box(0, (height() - side) / 2.0, side, side);
    const QColor secondary = ViewStyle::secondaryColor(palette());
    switch (mark_) {
    case Mark::none:
        break;
    case Mark::paused:
        WorkSymbol::paint(painter, box, Shape::pause, WorkSymbol::orange());
        break;
    case Mark::busy:
        WorkSymbol::paint(painter, box, Shape::ring,
                          palette().color(onSelection_ ? QPalette::HighlightedText : QPalette::Highlight), fraction_);
        break;
    case Mark::partlyIndexed:
        WorkSymbol::paint(painter, box, Shape::dashedCircle, secondary);
        break;
    case Mark::doneMounted:
        WorkSymbol::paint(painter, box, Shape::checkFilled, ViewStyle::presentColor());
        break;
    case Mark::doneAway:
        WorkSymbol::paint(painter, box, Shape::checkOutlined, secondary);
        break;
    }
}

} // namespace pebblenook::app
