#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/FileRecord.hpp"

#include <QDialog>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedLayout;

namespace pebblenook::app {

class AppModel;

// The sheet "Where are the photos?": a catalogued drive and a walk down its folders
// as the catalogue knows them (the drive may be unplugged; nothing is read from
// it), then the folder handed to `choose`. The sheet itself writes nothing.
class FirstFolderSheet : public QDialog {
    Q_OBJECT

public:
    using Choose = std::function<void(std::int64_t driveId, const std::string& folder)>;

    static constexpr int side = 520;

    FirstFolderSheet(AppModel& model, std::optional<std::int64_t> startDrive, Choose choose, QWidget* parent = nullptr);

    std::int64_t driveId() const { return driveId_; }
    const QStringList& path() const { return path_; }
    // The names of `path` joined by "/"; empty for the whole drive.
    std::string folderPath() const;
    const std::vector<FileRecord>& folders() const { return folders_; }
    bool loading() const { return loading_; }
    // The drive shown, when the model lists it.
    std::optional<Drive> drive() const;
    QString breadcrumb() const;
    // What the folder area says when it has no folders (after the spinner); none while it lists some.
    std::optional<QString> emptyText() const;

    void chooseDrive(std::int64_t driveId);
    // Goes into a folder of the list, or up one level.
    void enter(const QString& name);
    void back();
    // Hands the drive and folder to `choose` and closes.
    void look();
    // The answer of a listing read for `driveId` and `folder`; dropped unless the
    // sheet still shows that drive and folder.
    void receive(std::int64_t driveId, const std::string& folder, std::vector<FileRecord> folders);

    QComboBox* drivePicker() const { return picker_; }
    QPushButton* backButton() const { return back_; }
    QPushButton* lookButton() const { return look_; }
    QListWidget* list() const { return list_; }
    QLabel* unpluggedNote() const { return unplugged_; }

Q_SIGNALS:
    // A listing was stored (not one dropped as stale).
    void listed();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void load();
    void refresh();
    void refreshPicker();

    AppModel& model_;
    std::optional<std::int64_t> startDrive_;
    Choose choose_;
    std::int64_t driveId_ = 0;
    QStringList path_;
    std::vector<FileRecord> folders_;
    bool loading_ = false;
    bool started_ = false;

    QComboBox* picker_;
    QPushButton* back_;
    QLabel* crumb_;
    QStackedLayout* area_;
    QWidget* spinner_;
    QLabel* empty_;
    QListWidget* list_;
    QLabel* unplugged_;
    QPushButton* look_;
};

} // namespace pebblenook::app
