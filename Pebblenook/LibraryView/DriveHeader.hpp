#pragma once

#include "Pebblenook/SharedViews/ElidedLabel.hpp"

#include <QString>
#include <QWidget>

#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pebblenook::app {

class AppModel;
class ColorPickerRow;
class DrivePageModel;

// The top band of a drive page: the drive's icon, name (with rename) and colour,
// whether it is present and how full, what the catalogue holds of it, how far
// cataloguing and enrichment have come, its switches and its Rescan or Connect and
// Remove buttons. Settings are written straight to the catalogue.
class DriveHeader : public QWidget {
    Q_OBJECT
public:
    DriveHeader(AppModel& model, DrivePageModel& page, QWidget* parent = nullptr);

    // What the activity line says now; empty when it shows nothing.
    QString activityText() const;
    bool editingName() const noexcept { return editingName_; }
    void startRename();
    // Return in the rename field: stores the text exactly as typed.
    void finishRename();

    QLabel& nameLabel() const { return *name_; }
    QLineEdit& nameField() const { return *nameField_; }
    QPushButton& renameButton() const { return *renameButton_; }
    ColorPickerRow& colors() const { return *colors_; }
    QLabel& statusLabel() const { return *status_; }
    QLabel& fillLabel() const { return *fill_; }
    QLabel& countLabel() const { return *counts_; }
    QWidget& countsRow() const { return *countsRow_; }
    QLabel& activityLabel() const { return *activity_; }
    // "n folders could not be read", after a completed walk that met such folders.
    QLabel& unreadLabel() const { return *unread_; }
    QCheckBox& ocrSwitch() const { return *ocr_; }
    QCheckBox& tagsSwitch() const { return *tags_; }
    QCheckBox& peopleSwitch() const { return *people_; }
    QWidget& peopleRow() const { return *peopleRow_; }
    QPushButton& rescanButton() const { return *rescan_; }
    QPushButton& connectButton() const { return *connect_; }
    QPushButton& removeButton() const { return *remove_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeSwitch(QCheckBox*& box, const char* title, const char* detail, const char* help);
    void refresh();
    void refreshCounts();
    void fitCounts();

    AppModel& model_;
    DrivePageModel& page_;
    bool editingName_ = false;
    QLabel* icon_;
    ElidedLabel* name_;
    QLineEdit* nameField_;
    QPushButton* renameButton_;
    ColorPickerRow* colors_;
    QLabel* status_;
    QLabel* statusSymbol_;
    QLabel* fill_;
    QWidget* countsRow_;
    QLabel* counts_;
    std::vector<QLabel*> kindLabels_;
    QLabel* activity_;
    QLabel* activitySymbol_;
    QLabel* unread_;
    QCheckBox* ocr_ = nullptr;
    QCheckBox* tags_ = nullptr;
    QCheckBox* people_ = nullptr;
    QWidget* peopleRow_ = nullptr;
    QPushButton* rescan_;
    QPushButton* connect_;
    QPushButton* remove_;
};

} // namespace pebblenook::app
