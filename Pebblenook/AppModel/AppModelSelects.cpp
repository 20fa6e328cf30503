/*
 * Edits, reorders and exports the user's selects. Each edit writes to the catalog and updates the
 * in-memory list even when the catalog write throws, so the screen shows the change until the next
 * reload. Export either asks for a target with a save dialog or is given one, renders the selects
 * in the chosen format, writes them atomically and reveals the result. Handing to an editor writes
 * FCPXML into a private temporary folder and opens it.
 */
#include "Pebblenook/AppModel/AppModel.hpp"

#include "PebblenookCore/Media/SelectsExport.hpp"
#include "PebblenookCore/Platform/FileTypeHandler.hpp"
#include "PebblenookCore/Platform/PrivateTempFolder.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QSaveFile>

#include <algorithm>

namespace pebblenook::app {

namespace {

// The name of the file handed to the desktop's FCPXML handler; the next hand-over replaces it.
constexpr const char* handOverName = "Pebblenook Selects.fcpxml";

} // namespace

// The catalog is written first; then a copy of the list gets the new note. An id absent from the
// list leaves the list as it was, though the catalog call was still made.
void AppModel::setSelectNote(std::int64_t id, const QString& note) {
    try {
        catalog_->setSelectNote(id, note.toStdString());
    } catch (const std::exception&) {
        // The list shows the edit until the next reload.
    }
    auto selects = selects_;
    const auto select = std::find_if(selects.begin(), selects.end(), [id](const Select& s) { return s.id == id; });
    if (select == selects.end()) return;
    select->note = note.toStdString();
    setSelects(std::move(selects));
}

// Dropping an id that is not in the list changes nothing but still emits through setSelects.
void AppModel::removeSelect(std::int64_t id) {
    try {
        catalog_->removeSelect(id);
    } catch (const std::exception&) {
        // The list drops it all the same; the next reload shows what is stored.
    }
    auto selects = selects_;
    std::erase_if(selects, [id](const Select& select) { return select.id == id; });
    setSelects(std::move(selects));
}

void AppModel::clearSelects() {
    try {
        catalog_->clearSelects();
    } catch (const std::exception&) {
        // As above.
    }
    setSelects({});
}

// Offsets outside the list are ignored, and an offset given twice marks its row once.
void AppModel::moveSelects(const std::vector<int>& from, int to) {
    const int count = int(selects_.size());
    std::vector<bool> moving(selects_.size(), false);
    for (int offset : from) {
        if (offset >= 0 && offset < count) moving[std::size_t(offset)] = true;
    }
    // `to` is a slot in the list as it was before the move, so count means after the last select.
    to = std::clamp(to, 0, count);
    // The moved selects keep their order and land where `to` pointed before the move.
    std::vector<Select> before, moved, after;
    // With A B C D E, from {1,3} and to 4: before is A C, moved is B D, after is E, giving A C B D
    // E.
    for (int index = 0; index < count; ++index) {
        const Select& select = selects_[std::size_t(index)];
        if (moving[std::size_t(index)]) {
            moved.push_back(select);
        } else {
            (index < to ? before : after).push_back(select);
        }
    }
    std::vector<Select> order = std::move(before);
    order.insert(order.end(), moved.begin(), moved.end());
    order.insert(order.end(), after.begin(), after.end());

    // Ids are collected before `order` is moved into setSelects.
    std::vector<std::int64_t> ids;
    for (const Select& select : order) ids.push_back(select.id);
    setSelects(std::move(order));
    // Unlike the other edits, the display changes before the catalog is written.
    try {
        catalog_->orderSelects(ids);
    } catch (const std::exception&) {
        // The list shows the new order until the next reload.
    }
}

// Returns without a toast on an empty list, a cancelled dialog or an empty chosen path.
void AppModel::exportSelects(SelectsFormat format) {
    if (selects_.empty()) return;
    const QString extension = QString::fromLatin1(format.fileExtension().data(), qsizetype(format.fileExtension().size()));
    QFileDialog dialog(QApplication::activeWindow(),
                       QStringLiteral("Export Selects — ") + QString::fromUtf8(format.label().data(), qsizetype(format.label().size())));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(exportFilters(format));
    // Adds the extension when the user types a name without one.
    dialog.setDefaultSuffix(extension);
    dialog.selectFile(QStringLiteral("Pebblenook Selects.") + extension);
    if (dialog.exec() != QDialog::Accepted) return;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty()) return;
    exportSelects(format, std::filesystem::path(chosen.front().toStdString()));
}

QStringList AppModel::exportFilters(SelectsFormat format) {
    const auto label = format.label();
    const auto extension = format.fileExtension();
    // A label L with extension x gives the filter "L (*.x)", followed by an All Files filter.
    return {QString::fromUtf8(label.data(), qsizetype(label.size())) + QStringLiteral(" (*.") +
                QString::fromLatin1(extension.data(), qsizetype(extension.size())) + QLatin1Char(')'),
            QStringLiteral("All Files (*)")};
}

bool AppModel::exportSelects(SelectsFormat format, const std::filesystem::path& target) {
    if (selects_.empty()) return false;
    // The export title is passed to the renderer along with the selects and format.
    const std::string text = SelectsExport::render(selects_, format, exportTitle().toStdString());
    // writeAtomically yields error text on failure and nullopt on success.
    if (const auto failure = writeAtomically(target, text)) {
        showToast(QStringLiteral("Couldn't export: ") + *failure);
        return false;
    }
    const std::size_t count = selects_.size();
    // One select reads "Exported 1 select"; three read "Exported 3 selects".
    showToast(QStringLiteral("Exported ") + QString::number(count) + QStringLiteral(" select") +
              (count == 1 ? QString() : QStringLiteral("s")));
    workspace_->reveal(target);
    return true;
}

bool AppModel::editorInstalled() const {
    // An editor counts as installed when the desktop has a default application for the FCPXML
    // extension.
    return platform::FileTypeHandler::defaultApplication(SelectsFormat(SelectsFormat::fcpxml).fileExtension()).has_value();
}

void AppModel::openSelectsInEditor() {
    if (selects_.empty() || !editorInstalled()) return;
    const std::string text = SelectsExport::fcpxml(selects_, exportTitle().toStdString());
    std::filesystem::path file;
    std::optional<QString> failure;
    // An exception from locating the folder or writing becomes the same toast as a reported write
    // failure.
    try {
        // Private to the user: the shared temporary folder would let others read it or plant a link there.
        file = platform::PrivateTempFolder::path() / handOverName;
        failure = writeAtomically(file, text);
    } catch (const std::exception& error) {
        failure = QString::fromStdString(error.what());
    }
    if (failure) {
        showToast(QStringLiteral("Couldn't hand the selects to the editor: ") + *failure);
        return;
    }
    // Opening goes through workspace_, with no toast on success.
    workspace_->open(file);
}

// QSaveFile writes to a temporary file and replaces the target only on commit, so a failure leaves
// any existing file as it was.
std::optional<QString> AppModel::writeAtomically(const std::filesystem::path& target, const std::string& text) {
    QSaveFile file(QString::fromStdString(target.string()));
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    // A short write cancels the save so the partial temporary file is discarded rather than
    // committed.
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        file.cancelWriting();
        return file.errorString();
    }
    if (!file.commit()) return file.errorString();
    return std::nullopt;
}

} // namespace pebblenook::app
