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

QString describe(const std::exception& error) {
    // The code's message reads better than the library's "filesystem error: ..." line.
    if (const auto* fileError = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        return QString::fromStdString(fileError->code().message());
    }
    return QString::fromStdString(error.what());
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
    // A link picked is the folder or disk it leads to, named and added as such.
    const auto folder = followed(picked);
    const bool isRoot = volumes_->isVolumeRoot(folder);
    std::optional<std::string> volumeName;
    if (isRoot) {
        if (const auto probed = volumes_->probe(folder)) volumeName = probed->name;
    }
    const QString name = NewDriveName::forFolder(folder, followed(QDir::homePath().toStdString()),
                                                 QSysInfo::machineHostName(), isRoot, volumeName);
    Drive drive;
    try {
        std::vector<std::string> taken;
        for (const Drive& known : drives_) taken.push_back(known.color);
        drive = manager_->catalogFolder(folder, name.toStdString(), NewDriveName::color(isRoot, taken).toStdString());
    } catch (const std::exception& error) {
        showToast(QStringLiteral("Couldn't add ") + NewDriveName::lastComponent(picked) + QStringLiteral(": ") + describe(error));
        return;
    }
    refreshDrives();
    setSelectedDriveId(drive.id);
    setShowDuplicates(false);
    showToast(QStringLiteral("Cataloguing ") + QString::fromStdString(drive.name) + QStringLiteral("…"));
}

} // namespace pebblenook::app
