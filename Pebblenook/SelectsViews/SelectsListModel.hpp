#pragma once

#include <QAbstractListModel>

#include <vector>

namespace pebblenook::app {

class AppModel;

// The selects as a list for the Selects window, in the model's order. Rows are
// dragged to a new place as a move of offsets before a destination offset, which
// the application model carries out and stores; the list follows its change.
class SelectsListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { selectIdRole = Qt::UserRole + 1 };
    static constexpr const char* offsetsMimeType = "application/x-pebblenook-select-offsets";

    explicit SelectsListModel(AppModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // Moves the dragged rows before `row` (the end when -1); answers false so that
    // the view removes nothing itself.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column, const QModelIndex& parent) override;

private:
    AppModel& model_;
};

} // namespace pebblenook::app
