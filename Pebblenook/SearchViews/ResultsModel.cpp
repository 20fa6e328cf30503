/*
 * Holds one search's hits as the rows of a flat Qt list model, with each hit's file name as
 * display text and its file id under fileIdRole. setResults chooses between a dataChanged over
 * every row and a full reset, depending on whether the new hits match the old ones id for id.
 */
#include "Pebblenook/SearchViews/ResultsModel.hpp"
#include "Pebblenook/SharedViews/ViewTexts.hpp"

#include <algorithm>

namespace pebblenook::app {

ResultsModel::ResultsModel(QObject* parent) : QAbstractListModel(parent) {}

void ResultsModel::setResults(std::vector<SearchResult> results) {
    // The same hits in the same order (their drives changed): the rows stay, so do
    // the view's scroll offset and current row.
    const bool sameRows = !results.empty() && std::equal(results.begin(), results.end(), results_.begin(), results_.end(),
                                                         [](const SearchResult& a, const SearchResult& b) { return a.id() == b.id(); });
    // An empty list always takes the reset path, which also keeps index(rowCount() - 1) from
    // asking for row -1; the four-iterator std::equal also requires both lists to be the same
    // length.
    if (sameRows) {
        results_ = std::move(results);
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
        return;
    }
    beginResetModel();
    results_ = std::move(results);
    endResetModel();
}

std::optional<int> ResultsModel::rowOf(std::int64_t fileId) const {
    for (std::size_t row = 0; row < results_.size(); ++row) {
        // Linear scan; with duplicate ids the first row wins.
        if (results_[row].id() == fileId) return int(row);
    }
    return std::nullopt;
}

// A flat list: any valid parent has no children.
int ResultsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(results_.size()); }

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    // A row past the end gets an empty QVariant instead of reaching result(), whose at() would
    // throw.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const SearchResult& hit = result(index.row());
    switch (role) {
    case Qt::DisplayRole: return ViewTexts::fileName(hit.file.name);
    case fileIdRole: return QVariant::fromValue<qint64>(hit.id());
    default: return {};
    }
}

} // namespace pebblenook::app
