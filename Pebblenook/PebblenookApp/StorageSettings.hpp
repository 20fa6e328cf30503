#pragma once

#include <QGroupBox>

#include <memory>

class QLabel;
class QPushButton;

namespace pebblenook {
class Workspace;
}

namespace pebblenook::app {

class AppModel;

// The settings' Storage section: where the catalogue file is, how much its
// previews take, showing the file, and clearing the previews while keeping the index.
class StorageSettings : public QGroupBox {
    Q_OBJECT
public:
    explicit StorageSettings(AppModel& model, QWidget* parent = nullptr);

    // The desktop that shows the catalogue file; the running desktop's by default.
    void setWorkspace(std::shared_ptr<Workspace> workspace);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void clearThumbnails();
    void refresh();

    AppModel& model_;
    std::shared_ptr<Workspace> workspace_;
    QLabel* cacheSize_;
    // Why the last clear failed; hidden after one that went through.
    QLabel* clearError_;
};

} // namespace pebblenook::app
