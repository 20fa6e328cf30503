/*
 * Presents the application model's drive list as sidebar rows, one per drive in that list's order,
 * reading every role from the current Drive on each data call so nothing is cached here. A
 * drive-list change resets the model, a progress change refreshes the two read-state roles on all
 * rows, and a timer refreshes availability so relative times keep ageing.
 */
#include "Pebblenook/LibraryView/DriveListModel.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/AppModel/DriveReadState.hpp"
#include "Pebblenook/LibraryView/SidebarTexts.hpp"

#include <QLocale>

#include <algorithm>

namespace pebblenook::app {

DriveListModel::DriveListModel(AppModel& model, QObject* parent) : QAbstractListModel(parent), model_(model) {
    // The model replaces its drive list as a whole, so the rows are rebuilt as a whole.
    connect(&model_, &AppModel::drivesChanged, this, [this] {
        beginResetModel();
        endResetModel();
    });
    connect(&model_, &AppModel::progressChanged, this, [this] {
        // Progress is not tied to one row here, so every row's reading roles are refreshed; the
        // guard keeps index(rowCount() - 1) from being asked for on an empty list.
        if (rowCount() > 0) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {readingRole, readStateRole});
    });
    relativeTimes_.setInterval(SidebarTexts::relativeTimeRefresh);
    connect(&relativeTimes_, &QTimer::timeout, this, [this] {
        const auto& drives = model_.drives();
        const auto away = [](const Drive& drive) { return !drive.isMounted; };
        // Only unmounted drives show a relative time, so with every drive plugged in the tick does
        // nothing; when one is away there is at least one row, so the range below is valid.
        if (!std::any_of(drives.begin(), drives.end(), away)) return;
        Q_EMIT dataChanged(index(0), index(rowCount() - 1), {availabilityRole});
    });
    relativeTimes_.start();
}

int DriveListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(model_.drives().size());
}

const Drive& DriveListModel::drive(int row) const { return model_.drives().at(std::size_t(row)); }

std::optional<int> DriveListModel::rowOf(std::int64_t driveId) const {
    const auto& drives = model_.drives();
    for (std::size_t row = 0; row < drives.size(); ++row) {
        if (drives[row].id == driveId) return int(row);
    }
    return std::nullopt;
}

QVariant DriveListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Drive& row = drive(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(row.name);
    case driveIdRole:
        return QVariant::fromValue(qint64(row.id));
    case availabilityRole:
        return SidebarTexts::availability(row, model_.clock().now());
    case mountedRole:
        return row.isMounted;
    case countTextRole:
        return QLocale().toString(qint64(row.fileCount));
    case readingRole:
        return readState(row, model_.progress()) == DriveReadState::reading;
    case readStateRole:
        return int(readState(row, model_.progress()));
    default:
        return {};
    }
}

} // namespace pebblenook::app
