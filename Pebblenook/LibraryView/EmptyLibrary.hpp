#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace pebblenook::app {

class AppModel;

// What the library shows with nothing to show: how drives get into the catalogue,
// and the two ways forward (add a folder or disk, read the help page).
class EmptyLibrary : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* title = "No drives yet";
    static constexpr const char* description =
        "Plug in an external drive and Pebblenook asks whether to catalog it. To catalog this computer or any "
        "folder, use Add Folder or Disk. Nothing is ever written to your drives.";
    static constexpr const char* addTitle = "Add Folder or Disk\u2026";
    static constexpr const char* helpTitle = "How Pebblenook works";

    explicit EmptyLibrary(AppModel& model, QWidget* parent = nullptr);

    QPushButton& addButton() const { return *add_; }
    QPushButton& helpButton() const { return *help_; }

private:
    AppModel& model_;
    QPushButton* add_;
    QPushButton* help_;
};

} // namespace pebblenook::app
