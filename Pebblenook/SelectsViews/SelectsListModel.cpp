/*
 * Presents the app model's selects as a flat list and resets it whole whenever they change. A drag
 * packs the dragged row numbers as 32-bit integers under a private MIME type. A drop unpacks them,
 * keeps those still in range and asks the app model to move them. The list then changes only
 * through the reset that follows.
 */
#include "Pebblenook/SelectsViews/SelectsListModel.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

#include <algorithm>

namespace pebblenook::app {

SelectsListModel::SelectsListModel(AppModel& model, QObject* parent) : QAbstractListModel(parent), model_(model) {
    // Edits replace the list whole; the rows are few, so a reset is the plain way to follow.
    connect(&model_, &AppModel::selectsChanged, this, [this] {
        // Nothing is done between the two calls: the selects have already changed in the app
        // model, and the pair makes views read them again.
        beginResetModel();
        endResetModel();
    });
}

int SelectsListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows exist only under the invisible root.
    return parent.isValid() ? 0 : int(model_.selects().size());
}

QVariant SelectsListModel::data(const QModelIndex& index, int role) const {
    // Out-of-range rows answer an empty value rather than indexing past the selects.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Select& select = model_.selects()[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(select.fileName);
    case selectIdRole:
        return qint64(select.id);
    default:
        return {};
    }
}

Qt::ItemFlags SelectsListModel::flags(const QModelIndex& index) const {
    // Rows are dragged but never dropped onto; drops land between rows.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

Qt::DropActions SelectsListModel::supportedDropActions() const { return Qt::MoveAction; }

QStringList SelectsListModel::mimeTypes() const { return {QString::fromLatin1(offsetsMimeType)}; }

QMimeData* SelectsListModel::mimeData(const QModelIndexList& indexes) const {
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (const QModelIndex& index : indexes) {
        // Offsets are written in the order of the indexes given, one qint32 each.
        if (index.isValid()) stream << qint32(index.row());
    }
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(offsetsMimeType), bytes);
    return data;
}

bool SelectsListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent) {
    if (action != Qt::MoveAction || !data || !data->hasFormat(QString::fromLatin1(offsetsMimeType))) return false;
    // A drop onto a row (rather than between two) goes before it.
    int destination = row >= 0 ? row : (parent.isValid() ? parent.row() : rowCount());
    // A drop past the end, say row 9 of 5, becomes 5.
    destination = std::clamp(destination, 0, rowCount());
    std::vector<int> offsets;
    QDataStream stream(data->data(QString::fromLatin1(offsetsMimeType)));
    while (!stream.atEnd()) {
        qint32 offset = -1;
        stream >> offset;
        // A short or damaged payload ends the reading, keeping what was read.
        if (stream.status() != QDataStream::Ok) break;
        if (offset >= 0 && offset < rowCount()) offsets.push_back(offset);
    }
    if (offsets.empty()) return false;
    model_.moveSelects(offsets, destination);
    return false;
}

} // namespace pebblenook::app
