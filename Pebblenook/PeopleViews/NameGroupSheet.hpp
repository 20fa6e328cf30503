#pragma once

#include "PebblenookCore/Faces/FaceEntry.hpp"
#include "PebblenookCore/Faces/FaceGroup.hpp"

#include <QDialog>
#include <QStringList>

#include <cstdint>
#include <set>
#include <vector>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pebblenook::app {

class AppModel;
class PeopleGrid;

// The sheet that puts a name on a group of unnamed look-alikes: the group's
// pictures (a click leaves one out), a name typed or picked from the people
// already named, and the naming of the whole group or of the pictures kept.
// "Don't Show This Group" hides the group for good; "Not Now" changes nothing.
class NameGroupSheet : public QDialog {
    Q_OBJECT

public:
    // Pictures read for the sheet, at most.
    static constexpr int faceLimit = 400;
    static constexpr int maxPicks = 8;
    static constexpr int sheetWidth = 520;
    static constexpr int pictureSize = 76;

    NameGroupSheet(AppModel& model, FaceGroup group, QStringList names, QWidget* parent = nullptr);

    const FaceGroup& group() const { return group_; }
    const std::vector<FaceEntry>& faces() const { return faces_; }
    const std::set<std::int64_t>& left() const { return left_; }
    bool listed() const { return listed_; }
    // The names offered under the field for what is typed now.
    QStringList picks() const;
    // Save's rule: a name, and at least one picture listed and kept.
    bool canSave() const;
    QString explanation() const;
    // The help text of a picture.
    static QString pictureHelp(const FaceEntry& face);

    QLineEdit* nameField() const { return name_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* hideButton() const { return hide_; }
    PeopleGrid* pictures() const { return grid_; }

    // Leaves the picture out, or takes it back in; nothing with fewer than two pictures.
    void toggle(std::int64_t faceId);
    // Names the group, or the pictures kept, and closes once the catalogue has it.
    void save();
    // Hides the whole group and closes.
    void hideGroup();

Q_SIGNALS:
    // The pictures have been read (or the read failed: none).
    void facesListed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void refresh();
    void refreshPicks();
    QWidget* makePicture(int index, QWidget* parent);

    AppModel& model_;
    FaceGroup group_;
    QStringList names_;
    std::vector<FaceEntry> faces_;
    std::set<std::int64_t> left_;
    bool loadStarted_ = false;
    bool listed_ = false;
    bool busy_ = false;

    QLabel* explanation_;
    PeopleGrid* grid_;
    QLineEdit* name_;
    QWidget* picksRow_;
    QHBoxLayout* picksLayout_;
    QPushButton* hide_;
    QPushButton* save_;
};

} // namespace pebblenook::app
