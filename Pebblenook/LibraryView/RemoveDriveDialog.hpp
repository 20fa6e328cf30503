#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"

#include <QMessageBox>
#include <QString>

#include <optional>

class QPushButton;

namespace pebblenook::app {

// Asks whether to remove a drive from the catalogue, telling what goes and what
// stays. A sheet of the library window; it reports the answer and decides nothing.
class RemoveDriveDialog : public QMessageBox {
    Q_OBJECT
public:
    static constexpr const char* removeTitle = "Remove";
    static constexpr const char* cancelTitle = "Cancel";

    explicit RemoveDriveDialog(QWidget* parent = nullptr);

    // "Remove “name” from Pebblenook?"; empty while no drive is presented.
    static QString title(const std::optional<Drive>& drive);
    // What removing deletes, told apart for folders and for disks and shares.
    static QString message(const Drive& drive);

    // Shows (or updates) the question for `drive`.
    void present(const Drive& drive);
    // The question no longer stands: closes without an answer.
    void withdraw();
    const std::optional<Drive>& drive() const noexcept { return drive_; }
    QPushButton& removeButton() const { return *remove_; }
    QPushButton& cancelButton() const { return *cancel_; }

Q_SIGNALS:
    // The dialog closed, by any means; `remove` is true only after the Remove button.
    void answered(const pebblenook::Drive& drive, bool remove);

private:
    std::optional<Drive> drive_;
    QPushButton* remove_;
    QPushButton* cancel_;
};

} // namespace pebblenook::app
