#pragma once

#include "PebblenookCore/Search/SearchResult.hpp"

#include <QAbstractListModel>

#include <cstdint>
#include <optional>
#include <vector>

namespace pebblenook::app {

// The hits of one search in rank order, one row each, for the results list and
// grid alike. Knows nothing of how a hit is drawn.
class ResultsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        fileIdRole = Qt::UserRole + 1,
    };

    explicit ResultsModel(QObject* parent = nullptr);

    // Replaces every row; the same hits in the same order only change their data.
    void setResults(std::vector<SearchResult> results);
    const std::vector<SearchResult>& results() const noexcept { return results_; }
    const SearchResult& result(int row) const { return results_.at(std::size_t(row)); }
    // The row of the hit with this file id, or none.
    std::optional<int> rowOf(std::int64_t fileId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<SearchResult> results_;
};

} // namespace pebblenook::app
