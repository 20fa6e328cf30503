#include "Pebblenook/AppModel/AppModel.hpp"

#include "Pebblenook/AppModel/NewDriveName.hpp"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QSysInfo>

namespace pebblenook::app {

namespace {

QString describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::filesystem::filesystem_error& error) {
        // The code's message reads better than the library's "filesystem error: ..." line.
        return QString::fromStdString(error.code().message());
    } catch (const std::exception& error) {
        return QString::fromStdString(error.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QString couldNotAdd(const std::filesystem::path& picked, const std::exception_ptr& failure) {
    return QStringLiteral("Couldn't add ") + NewDriveName::lastComponent(picked) + QStringLiteral(": ") + describe(failure);
}

// Where the path leads, links followed; as given when it leads nowhere.
std::filesystem::path followed(const std::filesystem::path& path) {
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved;
}

} // namespace

void AppModel::addFolderOrDisk() {
    QWidget* parent = QApplication::activeWindow();
    QFileDialog dialog(parent, QStringLiteral("Add Folder or Disk"), QDir::homePath());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // The widget dialog, so that the message below has a place.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Catalog"));
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* message = new QLabel(QStringLiteral("Choose a drive, your home folder, or any folder to catalog. Pebblenook only reads it."), &dialog);
        message->setWordWrap(true);
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (parent) parent->activateWindow();
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return;
    addFolder(std::filesystem::path(chosen.front().toStdString()));
}

void AppModel::addFolder(const std::filesystem::path& picked) {
    // Everything that reads the folder runs on a thread of the drive manager's: a card or share
    // that stopped answering holds up its own add, never the window nor the add of another folder.
    const std::filesystem::path home = QDir::homePath().toStdString();
    auto found = std::make_shared<PickedFolder>();
    found->picked = picked;
    onManagerThread(
        [found, picked, home, volumes = volumes_](DriveManager&) {
            // A link picked is the folder or disk it leads to, named and added as such.
            found->folder = followed(picked);
            found->home = followed(home);
            found->isRoot = volumes->isVolumeRoot(found->folder);
            if (found->isRoot) {
                if (const auto probed = volumes->probe(found->folder)) found->volumeName = probed->name;
            }
        },
        [this, found](std::exception_ptr failure) {
            if (failure) {
                showToast(couldNotAdd(found->picked, failure));
                return;
            }
            addPickedFolder(*found);
        });
}

void AppModel::addPickedFolder(const PickedFolder& found) {
    // An answer about it or an add of it under way: this add follows once that has landed, so
    // that the two never race each other into two drives.
    if (driveWorkAbout(found.folder)) {
        picksWaiting_.push_back(found);
        return;
    }
    const std::string name = NewDriveName::forFolder(found.folder, found.home, QSysInfo::machineHostName(), found.isRoot,
                                                     found.volumeName)
                                 .toStdString();
    // Chosen here, where the colours of the other adds under way are known.
    const std::string color = NewDriveName::color(found.isRoot, takenColors()).toStdString();
    auto drive = std::make_shared<Drive>();
    giveDriveWork(
        {found.folder, color},
        [drive, folder = found.folder, name, color](DriveManager& manager) { *drive = manager.catalogFolder(folder, name, color); },
        [this, picked = found.picked, drive](std::exception_ptr failure) {
            if (failure) {
                showToast(couldNotAdd(picked, failure));
                return;
            }
            refreshDrives();
            setSelectedDriveId(drive->id);
            setShowDuplicates(false);
            showToast(QStringLiteral("Cataloguing ") + QString::fromStdString(drive->name) + QStringLiteral("…"));
        });
}

} // namespace pebblenook::app
