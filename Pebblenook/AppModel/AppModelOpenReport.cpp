/*
 * Opens a search hit through the drive manager and reports what happened. The result is opened on
 * success, or failed with a toast when the open throws. Otherwise it is waiting, with a toast
 * telling the user where the file lives.
 */
#include "Pebblenook/AppModel/AppModel.hpp"

namespace pebblenook::app {

AppModel::OpenOutcome AppModel::openReporting(const SearchResult& hit, bool reveal) {
    const QString drive = QString::fromStdString(hit.drive.name);
    try {
        if (manager().open(hit.file, reveal)) return OpenOutcome::opened;
    } catch (const std::exception& error) {
        showToast(QStringLiteral("Couldn't open: ") + QString::fromStdString(error.what()));
        return OpenOutcome::failed;
    }
    // A drive with a remote URL is treated as a share that will mount; any other drive must be
    // plugged in.
    if (hit.drive.remoteURL) {
        showToast(QStringLiteral("Connecting to ") + drive + QStringLiteral(" \u2014 it'll open when the share mounts"));
    } else {
        showToast(QStringLiteral("On ") + drive + QStringLiteral(" \u2014 plug it in and I'll open it"));
    }
    return OpenOutcome::waiting;
}

} // namespace pebblenook::app
