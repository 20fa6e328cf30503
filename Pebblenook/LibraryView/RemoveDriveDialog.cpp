/*
 * A warning box, modal to its window, that holds at most one drive at a time. present stores the
 * drive, fills in the title and the texts, and opens the box only if it is not already showing, so
 * presenting again while it is open just swaps the drive. When the box finishes, it takes the
 * stored drive and emits answered with whether Remove was clicked. withdraw clears the drive
 * first, so its reject emits nothing.
 */
#include "Pebblenook/LibraryView/RemoveDriveDialog.hpp"

#include "Pebblenook/AppModel/PlatformWords.hpp"

#include <QPushButton>

#include <utility>

namespace pebblenook::app {

RemoveDriveDialog::RemoveDriveDialog(QWidget* parent) : QMessageBox(parent) {
    setIcon(QMessageBox::Warning);
    setWindowModality(Qt::WindowModal);
    remove_ = addButton(QString::fromLatin1(removeTitle), QMessageBox::DestructiveRole);
    cancel_ = addButton(QString::fromLatin1(cancelTitle), QMessageBox::RejectRole);
    // Cancel is both the default and the escape button, so Return and Esc never remove a drive.
    setDefaultButton(cancel_);
    setEscapeButton(cancel_);
    // The box finishes before a button's own clicked handlers run, so the answer is
    // the button it reports. Every way of finishing but withdraw() goes through a button.
    connect(this, &QMessageBox::finished, this, [this] {
        if (!drive_) return;
        // exchange empties drive_ before the signal goes out, so a later finish with no drive
        // presented returns early and emits nothing.
        const Drive drive = *std::exchange(drive_, std::nullopt);
        Q_EMIT answered(drive, clickedButton() == remove_);
    });
}

QString RemoveDriveDialog::title(const std::optional<Drive>& drive) {
    if (!drive) return {};
    return QStringLiteral("Remove \u201C") + QString::fromStdString(drive->name) +
           QStringLiteral("\u201D from Pebblenook?");
}

QString RemoveDriveDialog::message(const Drive& drive) {
    const QString deleted = QStringLiteral("Its catalog and thumbnails are deleted from ") +
                            QString::fromLatin1(PlatformWords::thisComputer) + QStringLiteral(". ");
    if (drive.folderPath) return deleted + QStringLiteral("The folder itself is not touched.");
    return deleted + QStringLiteral("Nothing on the drive is touched, and Pebblenook won't offer to catalog it "
                                    "again. To bring it back, use Add Folder or Disk.");
}

void RemoveDriveDialog::present(const Drive& drive) {
    drive_ = drive;
    setWindowTitle(title(drive));
    setText(title(drive));
    setInformativeText(message(drive));
    if (!isVisible()) open();
}

void RemoveDriveDialog::withdraw() {
    drive_.reset();
    if (isVisible()) reject();
}

} // namespace pebblenook::app
