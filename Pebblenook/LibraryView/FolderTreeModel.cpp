/*
 * Holds a lazily read tree of Node objects owned through unique_ptr, with each QModelIndex
 * pointing straight at its node. expand and refresh run the Read callback through AppModel's
 * offMain. In the reply callback, each folder is found again by path with indexOf, and merge
 * applies the result with begin/end row notifications. A node's reading flag allows one expand
 * read per folder at a time. refreshing_ and refreshAgain_ allow one refresh at a time, with at
 * most one queued after it.
 */
#include "Pebblenook/LibraryView/FolderTreeModel.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/SharedViews/ViewTexts.hpp"

#include <exception>
#include <set>
#include <utility>

namespace pebblenook::app {

// path identifies a folder across reads. row is the node's place in its parent's kids; index() and
// parent() build indexes from it, so it must be renumbered whenever kids change.
struct FolderTreeModel::Node {
    std::string path;
    QString name;
    int depth = 0;
    Node* parent = nullptr;
    int row = 0;
    bool reading = false;
    // None until read; an empty list once read and none found.
    std::optional<std::vector<std::unique_ptr<Node>>> kids;
};

FolderTreeModel::FolderTreeModel(AppModel& model, const Drive& drive, Read read, QObject* parent)
    : QAbstractItemModel(parent), model_(model), read_(std::move(read)), driveId_(drive.id),
      root_(std::make_unique<Node>()) {
    // Without a custom reader, sub-folders come from the catalogue's folders() for this drive.
    if (!read_) {
        read_ = [](Catalog& catalog, std::int64_t driveId, const std::string& folder) {
            return catalog.folders(driveId, folder);
        };
    }
    // The root keeps an empty path; only its name comes from the drive.
    root_->name = QString::fromStdString(drive.name);
}

FolderTreeModel::~FolderTreeModel() = default;

void FolderTreeModel::setDrive(const Drive& drive) {
    const QString name = QString::fromStdString(drive.name);
    // An unchanged name emits nothing; otherwise only the root row is reported changed.
    if (name == root_->name) return;
    root_->name = name;
    const QModelIndex top = index(0, 0);
    Q_EMIT dataChanged(top, top);
}

FolderTreeModel::Node* FolderTreeModel::node(const QModelIndex& index) const {
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

void FolderTreeModel::expand(const QModelIndex& opened) {
    Node* folder = node(opened);
    // Invalid indexes, folders already read and folders with a read in flight are ignored, so
    // repeated expansions start at most one read.
    if (!folder || folder->kids || folder->reading) return;
    folder->reading = true;
    ++reads_;
    // Found again by its path: a refresh may have removed the folder meanwhile.
    model_.offMain(
        [read = read_, driveId = driveId_, path = folder->path](Catalog& catalog) -> std::vector<FileRecord> {
            // A failed read becomes an empty list, so the folder ends up read with no sub-folders.
            try {
                return read(catalog, driveId, path);
            } catch (const std::exception&) {
                return {};
            }
        },
        this,
        [this, path = folder->path](std::vector<FileRecord> rows) {
            Node* folder = node(indexOf(path));
            // A node rebuilt by a refresh starts with reading false, so a reply meant for the
            // removed node is dropped.
            if (!folder || folder->path != path || !folder->reading) return;
            folder->reading = false;
            merge(folder, std::move(rows));
        });
}

void FolderTreeModel::refresh() {
    if (refreshing_) {
        // Requests made while a refresh runs collapse into a single follow-up refresh.
        refreshAgain_ = true;
        return;
    }
    // Parents before their sub-folders, so a folder that went is not read for nothing.
    std::vector<std::string> folders;
    // Breadth-first from the root. Only folders already read and not being read by expand are
    // listed. Unread folders have no kids, so nothing below them is visited.
    std::vector<Node*> pending{root_.get()};
    while (!pending.empty()) {
        Node* folder = pending.front();
        pending.erase(pending.begin());
        if (!folder->kids || folder->reading) continue;
        folders.push_back(folder->path);
        for (const auto& kid : *folder->kids) pending.push_back(kid.get());
    }
    // Nothing has been read yet, so no work starts and refreshing_ stays clear.
    if (folders.empty()) return;
    refreshing_ = true;
    using Found = std::vector<std::pair<std::string, std::vector<FileRecord>>>;
    model_.offMain(
        [read = read_, driveId = driveId_, folders = std::move(folders)](Catalog& catalog) -> std::optional<Found> {
            Found found;
            try {
                for (const auto& folder : folders) found.emplace_back(folder, read(catalog, driveId, folder));
            } catch (const std::exception&) {
                // What shows stays as it is until the next refresh.
                return std::nullopt;
            }
            return found;
        },
        this,
        [this](std::optional<Found> found) {
            refreshing_ = false;
            if (found) {
                for (auto& [path, rows] : *found) {
                    Node* folder = node(indexOf(path));
                    // Gone with its parent, or opened and being read afresh anyway.
                    if (!folder || folder->path != path || !folder->kids || folder->reading) continue;
                    merge(folder, std::move(rows));
                }
            }
            // exchange clears the flag before the follow-up starts, so a request made during that
            // one is recorded afresh.
            if (std::exchange(refreshAgain_, false)) refresh();
        });
}

QModelIndex FolderTreeModel::rowIndex(Node* folder) const {
    return folder == root_.get() ? index(0, 0) : createIndex(folder->row, 0, folder);
}

void FolderTreeModel::merge(Node* folder, std::vector<FileRecord> rows) {
    const QModelIndex at = rowIndex(folder);
    if (!folder->kids) folder->kids.emplace();
    auto& kids = *folder->kids;
    const auto renumber = [&kids](std::size_t from) {
        for (std::size_t i = from; i < kids.size(); ++i) kids[i]->row = int(i);
    };
    // Folders no longer there go, a run of neighbours at a time.
    std::set<std::string> wanted;
    for (const auto& row : rows) wanted.insert(row.path);
    // The scan runs from the end, so erasing never shifts positions still to be visited, and each
    // unwanted run goes in one removal. For example, with kids a, x, y, b and rows a, b: end
    // passes b, first moves back to x, and rows 1 to 2 go.
    for (std::size_t end = kids.size(); end > 0;) {
        if (wanted.count(kids[end - 1]->path)) {
            --end;
            continue;
        }
        std::size_t first = end - 1;
        while (first > 0 && !wanted.count(kids[first - 1]->path)) --first;
        beginRemoveRows(at, int(first), int(end) - 1);
        kids.erase(kids.begin() + std::ptrdiff_t(first), kids.begin() + std::ptrdiff_t(end));
        // Later kids moved up, so their row fields are set right before endRemoveRows lets views
        // ask for indexes again.
        renumber(first);
        endRemoveRows();
        end = first;
    }
    // New folders come in where the catalogue's order puts them; those that stay keep their rows.
    std::set<std::string> present;
    for (const auto& kid : kids) present.insert(kid->path);
    // k walks the kids and i walks the rows; a match advances both. For example, with kids a, b
    // and rows a, n, b, n is inserted at k = 1, giving a, n, b.
    std::size_t k = 0;
    for (std::size_t i = 0; i < rows.size();) {
        if (k < kids.size() && kids[k]->path == rows[i].path) {
            ++i;
            ++k;
            continue;
        }
        if (present.count(rows[i].path)) {
            // Kept in a place of its own: the order the rows were first read in.
            ++i;
            continue;
        }
        std::vector<std::unique_ptr<Node>> run;
        for (; i < rows.size() && !present.count(rows[i].path); ++i) {
            auto kid = std::make_unique<Node>();
            kid->path = std::move(rows[i].path);
            kid->name = ViewTexts::fileName(rows[i].name);
            kid->depth = folder->depth + 1;
            kid->parent = folder;
            run.push_back(std::move(kid));
        }
        beginInsertRows(at, int(k), int(k + run.size()) - 1);
        kids.insert(kids.begin() + std::ptrdiff_t(k), std::make_move_iterator(run.begin()),
                    std::make_move_iterator(run.end()));
        renumber(k);
        endInsertRows();
        k += run.size();
    }
    // The folder's own row is reported changed after every merge, even one that moved nothing,
    // since hasChildren now answers from the read list.
    Q_EMIT dataChanged(at, at);
}

QModelIndex FolderTreeModel::indexOf(const std::string& path) const {
    Node* current = root_.get();
    // Descends one level at a time to the kid whose path equals the target or is a prefix ending
    // at a slash, so "a/bc" never matches under "a/b". An unread folder or a missing level gives
    // an invalid index.
    while (current->path != path) {
        if (!current->kids) return {};
        Node* next = nullptr;
        for (const auto& kid : *current->kids) {
            if (path == kid->path || path.starts_with(kid->path + "/")) {
                next = kid.get();
                break;
            }
        }
        if (!next) return {};
        current = next;
    }
    return current == root_.get() ? index(0, 0) : createIndex(current->row, 0, current);
}

bool FolderTreeModel::isRead(const QModelIndex& index) const {
    const Node* folder = node(index);
    return folder && folder->kids.has_value();
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
    // There is exactly one top-level row, the root at row 0. Below it, rows come from the node's
    // kids, and unread folders have none.
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) return row == 0 ? createIndex(0, 0, root_.get()) : QModelIndex();
    const Node* folder = node(parent);
    if (!folder->kids || row >= int(folder->kids->size())) return {};
    return createIndex(row, 0, (*folder->kids)[std::size_t(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
    const Node* folder = node(child);
    // The root has no parent node, so the root and invalid indexes both report an invalid parent.
    if (!folder || !folder->parent) return {};
    const Node* up = folder->parent;
    return up == root_.get() ? index(0, 0) : createIndex(up->row, 0, const_cast<Node*>(up));
}

int FolderTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return 1;
    const Node* folder = node(parent);
    return folder->kids ? int(folder->kids->size()) : 0;
}

int FolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

bool FolderTreeModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return true;
    // Unread folders offer to open; read ones show what they hold.
    const Node* folder = node(parent);
    // For example, an unread folder answers true, and a folder read with no sub-folders answers
    // false.
    return !folder->kids || !folder->kids->empty();
}

QVariant FolderTreeModel::data(const QModelIndex& index, int role) const {
    const Node* folder = node(index);
    if (!folder) return {};
    switch (role) {
    case Qt::DisplayRole: return folder->name;
    case pathRole: return QString::fromStdString(folder->path);
    case depthRole: return folder->depth;
    default: return {};
    }
}

} // namespace pebblenook::app
