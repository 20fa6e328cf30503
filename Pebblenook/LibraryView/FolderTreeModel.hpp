#pragma once

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/FileRecord.hpp"

#include <QAbstractItemModel>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pebblenook::app {

class AppModel;

// A drive's folders as a tree read from the catalogue: one root row named after the
// drive, and below every folder its sub-folders, read off the main thread the first
// time the folder is opened, and again on refresh() while the drive is being read.
// A read that fails counts as a folder without sub-folders. Knows nothing of how
// rows are drawn.
class FolderTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Role { pathRole = Qt::UserRole + 1, depthRole };
    // The sub-folders of a folder; may throw.
    using Read = std::function<std::vector<FileRecord>(Catalog&, std::int64_t driveId, const std::string& folder)>;

    FolderTreeModel(AppModel& model, const Drive& drive, Read read = {}, QObject* parent = nullptr);
    ~FolderTreeModel() override;

    // The root row shows the drive's new name.
    void setDrive(const Drive& drive);
    // The folder was opened: reads its sub-folders unless it has them or is reading them.
    void expand(const QModelIndex& index);
    // The drive's rows changed (a walk saved or ended): reads every folder read so far
    // again and adds and removes sub-folders to match, keeping the rows that stay.
    void refresh();
    // The row of a folder whose ancestors have all been read, or an invalid index.
    QModelIndex indexOf(const std::string& path) const;
    // Reads started so far.
    int reads() const noexcept { return reads_; }
    // Whether the folder at `index` has been read.
    bool isRead(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Node;
    Node* node(const QModelIndex& index) const;
    QModelIndex rowIndex(Node* folder) const;
    // Makes the folder's sub-folders those of `rows`, in their order.
    void merge(Node* folder, std::vector<FileRecord> rows);

    AppModel& model_;
    Read read_;
    std::int64_t driveId_;
    std::unique_ptr<Node> root_;
    int reads_ = 0;
    bool refreshing_ = false;
    bool refreshAgain_ = false;
};

} // namespace pebblenook::app
