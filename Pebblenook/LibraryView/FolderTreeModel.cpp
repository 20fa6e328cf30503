#include "Pebblenook/LibraryView/FolderTreeModel.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"

#include <exception>

namespace pebblenook::app {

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
    if (!read_) {
        read_ = [](Catalog& catalog, std::int64_t driveId, const std::string& folder) {
            return catalog.folders(driveId, folder);
        };
    }
    root_->name = QString::fromStdString(drive.name);
}

FolderTreeModel::~FolderTreeModel() = default;

void FolderTreeModel::setDrive(const Drive& drive) {
    const QString name = QString::fromStdString(drive.name);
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
    if (!folder || folder->kids || folder->reading) return;
    folder->reading = true;
    ++reads_;
    // Nodes live as long as the model: a node once read is never removed.
    model_.offMain(
        [read = read_, driveId = driveId_, path = folder->path](Catalog& catalog) -> std::vector<FileRecord> {
            try {
                return read(catalog, driveId, path);
            } catch (const std::exception&) {
                return {};
            }
        },
        this,
        [this, folder](std::vector<FileRecord> rows) {
            folder->reading = false;
            const QModelIndex at = folder == root_.get() ? this->index(0, 0) : createIndex(folder->row, 0, folder);
            std::vector<std::unique_ptr<Node>> kids;
            for (auto& row : rows) {
                auto kid = std::make_unique<Node>();
                kid->path = std::move(row.path);
                kid->name = QString::fromStdString(row.name);
                kid->depth = folder->depth + 1;
                kid->parent = folder;
                kid->row = int(kids.size());
                kids.push_back(std::move(kid));
            }
            if (!kids.empty()) beginInsertRows(at, 0, int(kids.size()) - 1);
            folder->kids = std::move(kids);
            if (!folder->kids->empty()) endInsertRows();
            Q_EMIT dataChanged(at, at);
        });
}

QModelIndex FolderTreeModel::indexOf(const std::string& path) const {
    Node* current = root_.get();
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
    if (column != 0 || row < 0) return {};
    if (!parent.isValid()) return row == 0 ? createIndex(0, 0, root_.get()) : QModelIndex();
    const Node* folder = node(parent);
    if (!folder->kids || row >= int(folder->kids->size())) return {};
    return createIndex(row, 0, (*folder->kids)[std::size_t(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex& child) const {
    const Node* folder = node(child);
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
