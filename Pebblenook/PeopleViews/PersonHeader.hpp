#pragma once

#include "PebblenookCore/Catalog/CatalogPaths.hpp"
#include "PebblenookCore/Faces/Person.hpp"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace pebblenook::app {

class FaceCrop;

// The top of a person's page: the way back, the person's face and name (or the
// field that renames them), how to search for them, and the More menu.
class PersonHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int cropSize = 64;
    static constexpr int nameFieldWidth = 240;

    explicit PersonHeader(CatalogPaths paths, QWidget* parent = nullptr);

    void setPerson(const Person& person);
    // The people "Same Person As" offers, in order.
    void setOthers(const std::vector<Person>& others);
    void setDriveName(const std::optional<QString>& driveName);
    // Shows the name field, holding `text`, in place of the name, or the name again.
    void setRenaming(bool renaming, const QString& text = {});

    QToolButton* backButton() const { return back_; }
    FaceCrop* crop() const { return crop_; }
    QLabel* nameLabel() const { return name_; }
    QLineEdit* nameField() const { return field_; }
    QLabel* caption() const { return caption_; }
    QMenu* moreMenu() const { return menu_; }

Q_SIGNALS:
    void backRequested();
    void renameRequested();
    void renameSubmitted();
    void mergeRequested(const pebblenook::Person& into);
    void hideRequested();
    void forgetRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshMenu();
    void refreshTexts();
    void elideName();

    Person person_;
    std::vector<Person> others_;
    std::optional<QString> driveName_;
    QToolButton* back_;
    FaceCrop* crop_;
    QLabel* name_;
    QLineEdit* field_;
    QLabel* caption_;
    QToolButton* more_;
    QMenu* menu_;
    QPointer<QMenu> same_;
};

} // namespace pebblenook::app
