#pragma once

#include "Pebblenook/LibraryView/WorkMarkChoice.hpp"
#include "PebblenookCore/Catalog/Drive.hpp"

#include <QWidget>

namespace pebblenook::app {

class AppModel;

// The mark at the end of a drive row: paused, busy (a ring of the work done), partly
// indexed or done, with a tooltip that spells the state out. Follows the model's work
// counts and working drive by itself.
class DriveWorkMark : public QWidget {
    Q_OBJECT
public:
    static constexpr int side = 14;

    DriveWorkMark(AppModel& model, const Drive& drive, QWidget* parent = nullptr);

    void setDrive(const Drive& drive);
    // The row is drawn selected: the ring takes the selection's text colour, since the
    // accent it is drawn in otherwise is the selection's own.
    void setOnSelection(bool on);
    bool onSelection() const noexcept { return onSelection_; }
    WorkMarkChoice::Mark mark() const { return mark_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppModel& model_;
    Drive drive_;
    WorkMarkChoice::Mark mark_ = WorkMarkChoice::Mark::none;
    double fraction_ = 0;
    bool onSelection_ = false;
};

} // namespace pebblenook::app
