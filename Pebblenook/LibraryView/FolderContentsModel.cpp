/*
 * Keeps the folder's entries in one shared, unchanging vector and shows them through `order_`, a
 * list of entry indexes in display order, so sorting only rearranges indexes. `setItems` replaces
 * the entries, either updating rows in place or resetting the model; `appendItems` merges new
 * entries into the existing order through `mergeFrom`. `rowCount` reports only `fetched_` rows,
 * which `fetchMore` and `rowOf` raise one batch at a time. Name and kind collation keys are cached
 * per entry index and extended as entries arrive, and `rowById_` is rebuilt lazily after each
 * change of rows or order.
 */
#include "Pebblenook/LibraryView/FolderContentsModel.hpp"

#include "Pebblenook/AppModel/ByteCountText.hpp"
#include "Pebblenook/LibraryView/KindLabel.hpp"
#include "Pebblenook/SharedViews/ViewTexts.hpp"

#include <QCollator>
#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <numeric>

namespace pebblenook::app {

namespace {

// Indexed by the `Column` value, so the titles must stay in the enum's order.
const char* const titles[FolderContentsModel::columns] = {"Name", "Date Modified", "Size", "Kind",
                                                               "Camera and Format"};

// Text columns compare as the desktop's file views do: by the user's language,
// ignoring case, with numbers in names taken as numbers.
QCollator textOrder() {
    // The C locale's collation is plain code-point order, upper case first; names
    // then sort the way the user's language would in English.
    const QLocale locale;
    QCollator collator(locale.language() == QLocale::C ? QLocale(QLocale::English) : locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Numeric mode puts "clip2" before "clip10" instead of after it.
    collator.setNumericMode(true);
    return collator;
}

} // namespace

FolderContentsModel::FolderContentsModel(QObject* parent)
    : QAbstractTableModel(parent), items_(std::make_shared<const std::vector<FileRecord>>()) {}

void FolderContentsModel::setItems(Items items, bool refreshing) {
    // A null list is treated as an empty folder, so `items_` is never null.
    if (!items) items = std::make_shared<const std::vector<FileRecord>>();
    // Rows changed in place only (previews made): the views keep everything they had.
    if (refreshing && sameOrder(*items_, *items)) {
        // `sameOrder` checked every field the sort compares, so `order_`, the cached keys and
        // `rowById_` still hold for the new entries.
        items_ = std::move(items);
        // Only handed-out rows exist for the views; with none fetched there is no range to signal.
        if (fetched_ > 0) Q_EMIT dataChanged(index(0, 0), index(fetched_ - 1, columns - 1));
        return;
    }
    // Saved because `reorder` drops `fetched_` back to one batch.
    const int handedOut = fetched_;
    beginResetModel();
    items_ = std::move(items);
    // A different folder's camera lines belong to other file ids.
    if (!refreshing) mediaLines_.clear();
    // The keys are indexed by entry position and would no longer match the new entries.
    nameKeys_.clear();
    kindKeys_.clear();
    reorder();
    // Example: 1200 rows were handed out and the folder now has 900 entries, so min(900, max(1200,
    // 500)) = 900 rows stay out.
    if (refreshing) fetched_ = int(std::min(order_.size(), std::size_t(std::max(handedOut, fetched_))));
    endResetModel();
}

bool FolderContentsModel::sameOrder(const std::vector<FileRecord>& before, const std::vector<FileRecord>& after) {
    if (before.size() != after.size()) return false;
    for (std::size_t i = 0; i < before.size(); ++i) {
        const FileRecord& a = before[i];
        const FileRecord& b = after[i];
        if (a.id != b.id || a.name != b.name || a.size != b.size || a.modified != b.modified || a.kind != b.kind ||
            a.ext != b.ext || a.isDir != b.isDir) {
            return false;
        }
    }
    return true;
}

void FolderContentsModel::appendItems(Items items) {
    const std::size_t before = items_->size();
    // A shorter list cannot extend the current one, so it falls back to a full, non-refreshing
    // reset.
    if (!items || items->size() < before) {
        setItems(std::move(items));
        return;
    }
    // Taken before the entries grow, since `before` is the old entry count.
    const bool allOut = std::size_t(fetched_) == before;
    // New entries shift rows, so the id lookup is rebuilt on next use.
    rowById_.clear();
    if (sortOrder_.empty()) {
        // Unsorted, new entries land after all existing rows, beyond `fetched_`, so no view sees a
        // change.
        items_ = std::move(items);
        mergeFrom(before);
    } else {
        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // Under a sort, new entries can fall between shown rows, so persistent indexes are
        // remapped instead of resetting the model.
        const QModelIndexList kept = persistentIndexList();
        std::vector<std::uint32_t> keptEntries;
        keptEntries.reserve(std::size_t(kept.size()));
        // Each persistent index is remembered by its entry index, which stays fixed while rows
        // move.
        for (const QModelIndex& index : kept) keptEntries.push_back(order_[std::size_t(index.row())]);
        items_ = std::move(items);
        mergeFrom(before);
        std::vector<int> rowOfEntry(order_.size());
        // Inverts the new order: entry index to row.
        for (std::size_t row = 0; row < order_.size(); ++row) rowOfEntry[order_[row]] = int(row);
        QModelIndexList moved;
        moved.reserve(kept.size());
        for (qsizetype i = 0; i < kept.size(); ++i) {
            // An entry pushed past the rows handed out loses its index; the page selects it again.
            const int row = rowOfEntry[keptEntries[std::size_t(i)]];
            moved.push_back(row < fetched_ ? index(row, kept[i].column()) : QModelIndex());
        }
        changePersistentIndexList(kept, moved);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
    // A view that had every row out may sit at its end, where it would not ask for more.
    if (allOut && canFetchMore({})) fetchMore({});
}

void FolderContentsModel::setMediaLines(std::map<std::int64_t, std::string> lines) {
    mediaLines_ = std::move(lines);
    // Only the camera column's text changed.
    if (fetched_ > 0) Q_EMIT dataChanged(index(0, cameraAndFormat), index(fetched_ - 1, cameraAndFormat));
}

void FolderContentsModel::setSortOrder(std::vector<SortKey> order) {
    // The camera column has no comparison, and out-of-range columns would never match a `case`.
    std::erase_if(order, [](const SortKey& key) { return key.column == cameraAndFormat || key.column >= columns; });
    // An unchanged order skips the reset, keeping selection and scroll position.
    if (order == sortOrder_) return;
    beginResetModel();
    sortOrder_ = std::move(order);
    reorder();
    endResetModel();
}

void FolderContentsModel::sortByClick(Column column) {
    if (column == cameraAndFormat || column >= columns) return;
    std::vector<SortKey> order = sortOrder_;
    if (!order.empty() && order.front().column == column) {
        order.front().ascending = !order.front().ascending;
    } else {
        // Removes the column's older key so it appears only once. Example: [size ascending, name
        // descending] and a click on name gives [name ascending, size ascending].
        std::erase_if(order, [column](const SortKey& key) { return key.column == column; });
        order.insert(order.begin(), SortKey{column, true});
    }
    setSortOrder(std::move(order));
}

void FolderContentsModel::sort(int column, Qt::SortOrder order) {
    // Unlike `sortByClick`, the direction comes from the view instead of flipping.
    if (column < 0 || column >= cameraAndFormat) return;
    std::vector<SortKey> keys = sortOrder_;
    std::erase_if(keys, [column](const SortKey& key) { return key.column == column; });
    keys.insert(keys.begin(), SortKey{Column(column), order == Qt::AscendingOrder});
    setSortOrder(std::move(keys));
}

void FolderContentsModel::reorder() {
    rowById_.clear();
    // Rebuilds the whole order from entry 0, then hands out only the first batch again.
    mergeFrom(0);
    fetched_ = int(std::min<std::size_t>(order_.size(), batchSize));
}

void FolderContentsModel::mergeFrom(std::size_t from) {
    order_.resize(items_->size());
    // Entries before `from` keep their sorted places; new ones are numbered on. Example: `from` 3
    // with five entries turns [2, 0, 1] into [2, 0, 1, 3, 4].
    std::iota(order_.begin() + std::ptrdiff_t(from), order_.end(), std::uint32_t(from));
    if (sortOrder_.empty()) return;
    // `compare` reads keys by entry index, so keys for the new entries must exist first.
    makeKeys();
    const auto before = [this](std::uint32_t a, std::uint32_t b) { return compare(a, b) < 0; };
    const auto middle = order_.begin() + std::ptrdiff_t(from);
    // Only the new tail is sorted, then merged with the already sorted front.
    std::stable_sort(middle, order_.end(), before);
    // Ties keep the earlier entry first, as one stable sort of all of them would.
    std::inplace_merge(order_.begin(), middle, order_.end(), before);
}

void FolderContentsModel::makeKeys() {
    const auto& rows = *items_;
    std::optional<QCollator> collator;
    for (const SortKey& key : sortOrder_) {
        if (key.column != name && key.column != kind) continue;
        auto& keys = key.column == name ? nameKeys_ : kindKeys_;
        // Keys already cover every entry; they are cleared only when `setItems` replaces entries.
        if (keys.size() >= rows.size()) continue;
        // The collator is built only when some key is actually missing.
        if (!collator) collator = textOrder();
        keys.reserve(rows.size());
        for (std::size_t i = keys.size(); i < rows.size(); ++i) {
            const FileRecord& row = rows[i];
            keys.push_back(collator->sortKey(key.column == name ? QString::fromStdString(row.name) : kindLabel(row)));
        }
    }
}

int FolderContentsModel::compare(std::uint32_t a, std::uint32_t b) const {
    const auto& rows = *items_;
    for (const SortKey& key : sortOrder_) {
        int c = 0;
        switch (key.column) {
        // `a` and `b` are entry indexes, which is also how the key vectors are indexed.
        case name: c = nameKeys_[a].compare(nameKeys_[b]); break;
        case kind: c = kindKeys_[a].compare(kindKeys_[b]); break;
        // Gives -1, 0 or 1 without subtracting; the second comparison's bool becomes 0 or 1.
        case modified: c = rows[a].modified < rows[b].modified ? -1 : rows[b].modified < rows[a].modified; break;
        case size: c = rows[a].size < rows[b].size ? -1 : rows[b].size < rows[a].size; break;
        default: break;
        }
        // A descending key flips the sign; a tie falls through to the next key.
        if (c != 0) return key.ascending ? c : -c;
    }
    return 0;
}

std::vector<FileRecord> FolderContentsModel::sortedItems() const {
    std::vector<FileRecord> sorted;
    sorted.reserve(order_.size());
    for (const auto position : order_) sorted.push_back((*items_)[position]);
    return sorted;
}

// `at` throws for a row outside the order.
const FileRecord& FolderContentsModel::record(int row) const { return (*items_)[order_.at(std::size_t(row))]; }

std::optional<int> FolderContentsModel::rowOf(std::int64_t fileId) {
    // Built on first use after `rowById_` was cleared, mapping every entry, fetched or not.
    if (rowById_.empty() && !order_.empty()) {
        rowById_.reserve(order_.size());
        for (std::size_t row = 0; row < order_.size(); ++row) rowById_.emplace((*items_)[order_[row]].id, int(row));
    }
    const auto found = rowById_.find(fileId);
    if (found == rowById_.end()) return std::nullopt;
    if (found->second >= fetched_) {
        // Hands out whole batches up to the entry's. Example: row 1234 with 500 fetched gives last
        // = (1234 / 500 + 1) * 500 = 1500, so rows 500 to 1499 are inserted.
        const int last = std::min(int(order_.size()), (found->second / batchSize + 1) * batchSize);
        beginInsertRows({}, fetched_, last - 1);
        fetched_ = last;
        endInsertRows();
    }
    return found->second;
}

int FolderContentsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : fetched_; }

int FolderContentsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns; }

QString FolderContentsModel::sizeText(const FileRecord& file) {
    if (file.isDir) return QStringLiteral("--");
    if (file.sizePending()) return QStringLiteral("Pending");
    return ByteCountText::file(file.size);
}

QString FolderContentsModel::dateText(const FileRecord& file) {
    // Whole seconds and fractions become milliseconds for `QDateTime`.
    const auto msecs = static_cast<qint64>(secondsSince1970(file.modified) * 1000.0);
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(msecs);
    const QLocale locale;
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(when.time(), QLocale::ShortFormat);
}

QVariant FolderContentsModel::data(const QModelIndex& index, int role) const {
    // Rows past `fetched_` are not yet part of the model for the views.
    if (!index.isValid() || index.row() >= fetched_) return {};
    const FileRecord& file = record(index.row());
    // The id role answers for any column.
    if (role == fileIdRole) return QVariant::fromValue<qint64>(file.id);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    // Only the camera and format column has a tooltip, showing the same text as the cell.
    if (role == Qt::ToolTipRole && index.column() != cameraAndFormat) return {};
    switch (Column(index.column())) {
    case name: return ViewTexts::fileName(file.name);
    case modified: return dateText(file);
    case size: return sizeText(file);
    case kind: return kindLabel(file);
    case cameraAndFormat: {
        const auto line = mediaLines_.find(file.id);
        // Entries without a camera line show an empty cell.
        return line == mediaLines_.end() ? QString() : QString::fromStdString(line->second);
    }
    }
    return {};
}

QVariant FolderContentsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columns) return {};
    return QString::fromLatin1(titles[section]);
}

bool FolderContentsModel::canFetchMore(const QModelIndex& parent) const {
    return !parent.isValid() && std::size_t(fetched_) < order_.size();
}

void FolderContentsModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    // The last batch may be shorter than `batchSize`.
    const int last = int(std::min(order_.size(), std::size_t(fetched_) + batchSize));
    beginInsertRows({}, fetched_, last - 1);
    fetched_ = last;
    endInsertRows();
}

} // namespace pebblenook::app
