#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"

#include <QModelIndex>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace pebblenook::app {

class AppModel;
class ColorDot;
class DriveWorkMark;
class ElidedLabel;

// One drive in the sidebar: colour dot, name, availability line, and either the
// reading spinner or the file count with the work mark. Drawn from one row of a
// DriveListModel.
class DriveRow : public QWidget {
    Q_OBJECT
public:
    DriveRow(AppModel& model, const QModelIndex& index, QWidget* parent = nullptr);

    // Re-reads the row it shows.
    void refresh();

    QString name() const;
    QString availability() const;
    // Empty while the spinner shows.
    QString countText() const;
    bool spinning() const;
    DriveWorkMark& workMark() const { return *mark_; }

private:
    QPersistentModelIndex index_;
    ColorDot* color_;
    ElidedLabel* name_;
    ColorDot* presence_;
    QLabel* availability_;
    QProgressBar* spinner_;
    QLabel* count_;
    DriveWorkMark* mark_;
};

} // namespace pebblenook::app
