#pragma once

#include "PebblenookCore/Catalog/FileRecord.hpp"

#include <QAbstractTableModel>
#include <QCollatorSortKey>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pebblenook::app {

// The entries of one folder as rows of five columns (name, date modified, size, kind,
// camera and format), in catalogue order or sorted by a list of column keys. Rows are
// handed to views batchSize at a time as they scroll, so a folder of a hundred
// thousand entries shows its first rows at once. Knows nothing of how rows are drawn.
class FolderContentsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { name, modified, size, kind, cameraAndFormat };
    static constexpr int columns = 5;
    enum Role { fileIdRole = Qt::UserRole + 1 };
    static constexpr int batchSize = 500;

    // One sort key; the first of a list decides, later ones break ties.
    struct SortKey {
        Column column = name;
        bool ascending = true;
        bool operator==(const SortKey&) const = default;
    };

    using Items = std::shared_ptr<const std::vector<FileRecord>>;

    explicit FolderContentsModel(QObject* parent = nullptr);

    // `refreshing`: the same folder read again; as many rows stay handed out as were, so
    // the views keep their place past the first batch, and the camera lines stay until
    // set again. Entries in the same places change in place: the views keep their
    // selection and scroll position without a reset.
    void setItems(Items items, bool refreshing = false);
    // Later rows of the same folder: `items` begins with the current items, in the same
    // order. The rows shown stay, and so do the views' selection and scroll position;
    // under a sort order the new rows are merged into place.
    void appendItems(Items items);
    void setMediaLines(std::map<std::int64_t, std::string> lines);
    // An empty list keeps catalogue order. Rows that tie on every key keep it too.
    void setSortOrder(std::vector<SortKey> order);
    const std::vector<SortKey>& sortOrder() const noexcept { return sortOrder_; }
    // A click on a column title: its key leads, or flips when it leads already.
    // The camera and format column has no key and changes nothing.
    void sortByClick(Column column);

    // The entries in the order shown, every one, fetched or not.
    std::vector<FileRecord> sortedItems() const;
    std::size_t entryCount() const noexcept { return order_.size(); }
    const FileRecord& record(int row) const;
    // The row of an entry, fetching rows up to it; none when the folder has no such entry.
    std::optional<int> rowOf(std::int64_t fileId);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    // The table asks through the view's sorting; routed to sortByClick's rules.
    void sort(int column, Qt::SortOrder order) override;

    // The cell texts, also used by views that draw rows themselves.
    static QString sizeText(const FileRecord& file);
    static QString dateText(const FileRecord& file);

private:
    // The same entries in the same order, with nothing a sort order compares changed.
    static bool sameOrder(const std::vector<FileRecord>& before, const std::vector<FileRecord>& after);
    void reorder();
    // Sorts the entries from `from` on among themselves and merges them into the order
    // of those before them.
    void mergeFrom(std::size_t from);
    // Makes the collation keys of the sort order's text columns for every entry.
    void makeKeys();
    // -1, 0 or 1: how two entries compare under the sort order.
    int compare(std::uint32_t a, std::uint32_t b) const;

    Items items_;
    std::vector<std::uint32_t> order_;
    std::map<std::int64_t, std::string> mediaLines_;
    std::vector<SortKey> sortOrder_;
    int fetched_ = 0;
    // Collation keys by entry, made once for the rows a text column sorts.
    std::vector<QCollatorSortKey> nameKeys_;
    std::vector<QCollatorSortKey> kindKeys_;
    // Built on the first lookup after a change of rows or order.
    mutable std::unordered_map<std::int64_t, int> rowById_;
};

} // namespace pebblenook::app
