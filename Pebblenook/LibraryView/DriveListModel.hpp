#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"

#include <QAbstractListModel>
#include <QTimer>

#include <cstdint>
#include <optional>

namespace pebblenook::app {

class AppModel;

// The drive rows of the sidebar, in the application model's order: the drive, its
// availability words, its file count and whether its names are being read. Knows
// nothing of how the rows are drawn.
class DriveListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        driveIdRole = Qt::UserRole + 1,
        availabilityRole,  // "plugged in", "last seen yesterday"...
        mountedRole,
        countTextRole,     // the file count with the locale's grouping
        readingRole,       // true while a walk of the drive runs
        readStateRole,     // the DriveReadState, as an int
    };

    explicit DriveListModel(AppModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const Drive& drive(int row) const;
    // The row of the drive with this id, or none.
    std::optional<int> rowOf(std::int64_t driveId) const;

private:
    AppModel& model_;
    // Moves "last seen 5 minutes ago" on while the list stays as it is.
    QTimer relativeTimes_;
};

} // namespace pebblenook::app
