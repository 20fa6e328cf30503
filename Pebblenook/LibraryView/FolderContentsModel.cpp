#include "Pebblenook/LibraryView/FolderContentsModel.hpp"

#include "Pebblenook/AppModel/ByteCountText.hpp"
#include "Pebblenook/LibraryView/KindLabel.hpp"

#include <QCollator>
#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <numeric>

namespace pebblenook::app {

namespace {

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
    collator.setNumericMode(true);
    return collator;
}

} // namespace

FolderContentsModel::FolderContentsModel(QObject* parent)
    : QAbstractTableModel(parent), items_(std::make_shared<const std::vector<FileRecord>>()) {}

void FolderContentsModel::setItems(Items items) {
    beginResetModel();
    items_ = items ? std::move(items) : std::make_shared<const std::vector<FileRecord>>();
    mediaLines_.clear();
    reorder();
    endResetModel();
}

void FolderContentsModel::setMediaLines(std::map<std::int64_t, std::string> lines) {
    mediaLines_ = std::move(lines);
    if (fetched_ > 0) Q_EMIT dataChanged(index(0, cameraAndFormat), index(fetched_ - 1, cameraAndFormat));
}

void FolderContentsModel::setSortOrder(std::vector<SortKey> order) {
    std::erase_if(order, [](const SortKey& key) { return key.column == cameraAndFormat || key.column >= columns; });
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
        std::erase_if(order, [column](const SortKey& key) { return key.column == column; });
        order.insert(order.begin(), SortKey{column, true});
    }
    setSortOrder(std::move(order));
}

void FolderContentsModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= cameraAndFormat) return;
    std::vector<SortKey> keys = sortOrder_;
    std::erase_if(keys, [column](const SortKey& key) { return key.column == column; });
    keys.insert(keys.begin(), SortKey{Column(column), order == Qt::AscendingOrder});
    setSortOrder(std::move(keys));
}

void FolderContentsModel::reorder() {
    const auto& rows = *items_;
    order_.resize(rows.size());
    std::iota(order_.begin(), order_.end(), 0u);
    rowById_.clear();
    if (!sortOrder_.empty()) {
        // Keys of the text columns are made once, not on every comparison.
        const QCollator collator = textOrder();
        std::vector<QCollatorSortKey> names, kinds;
        for (const SortKey& key : sortOrder_) {
            auto& keys = key.column == name ? names : kinds;
            if ((key.column != name && key.column != kind) || !keys.empty()) continue;
            keys.reserve(rows.size());
            for (const FileRecord& row : rows) {
                keys.push_back(collator.sortKey(key.column == name ? QString::fromStdString(row.name) : kindLabel(row)));
            }
        }
        const auto compare = [&](std::uint32_t a, std::uint32_t b, Column column) -> int {
            switch (column) {
            case name: return names[a].compare(names[b]);
            case kind: return kinds[a].compare(kinds[b]);
            case modified: return rows[a].modified < rows[b].modified ? -1 : rows[b].modified < rows[a].modified;
            case size: return rows[a].size < rows[b].size ? -1 : rows[b].size < rows[a].size;
            default: return 0;
            }
        };
        std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
            for (const SortKey& key : sortOrder_) {
                const int c = compare(a, b, key.column);
                if (c != 0) return key.ascending ? c < 0 : c > 0;
            }
            return false;
        });
    }
    fetched_ = int(std::min<std::size_t>(order_.size(), batchSize));
}

std::vector<FileRecord> FolderContentsModel::sortedItems() const {
    std::vector<FileRecord> sorted;
    sorted.reserve(order_.size());
    for (const auto position : order_) sorted.push_back((*items_)[position]);
    return sorted;
}

const FileRecord& FolderContentsModel::record(int row) const { return (*items_)[order_.at(std::size_t(row))]; }

std::optional<int> FolderContentsModel::rowOf(std::int64_t fileId) {
    if (rowById_.empty() && !order_.empty()) {
        rowById_.reserve(order_.size());
        for (std::size_t row = 0; row < order_.size(); ++row) rowById_.emplace((*items_)[order_[row]].id, int(row));
    }
    const auto found = rowById_.find(fileId);
    if (found == rowById_.end()) return std::nullopt;
    if (found->second >= fetched_) {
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
    const auto msecs = static_cast<qint64>(secondsSince1970(file.modified) * 1000.0);
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(msecs);
    const QLocale locale;
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(when.time(), QLocale::ShortFormat);
}

QVariant FolderContentsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= fetched_) return {};
    const FileRecord& file = record(index.row());
    if (role == fileIdRole) return QVariant::fromValue<qint64>(file.id);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    if (role == Qt::ToolTipRole && index.column() != cameraAndFormat) return {};
    switch (Column(index.column())) {
    case name: return QString::fromStdString(file.name);
    case modified: return dateText(file);
    case size: return sizeText(file);
    case kind: return kindLabel(file);
    case cameraAndFormat: {
        const auto line = mediaLines_.find(file.id);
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
    const int last = int(std::min(order_.size(), std::size_t(fetched_) + batchSize));
    beginInsertRows({}, fetched_, last - 1);
    fetched_ = last;
    endInsertRows();
}

} // namespace pebblenook::app
