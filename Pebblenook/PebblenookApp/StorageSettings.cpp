/*
 * Builds the storage form: the catalogue database's path as selectable text, the thumbnail cache
 * size, buttons to reveal the file and clear the previews, an error line and a note. The size
 * label follows AppModel's thumbnailCacheBytesChanged. showEvent asks the model to measure the
 * cache, and the result reaches the label through that signal. Clearing runs on the calling
 * thread, then pokes the scheduler and refreshes the drives.
 */
#include "Pebblenook/PebblenookApp/StorageSettings.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/AppModel/ByteCountText.hpp"
#include "Pebblenook/AppModel/PlatformWords.hpp"
#include "Pebblenook/PebblenookApp/SettingsStyle.hpp"
#include "Pebblenook/PebblenookApp/SettingsTexts.hpp"
#include "Pebblenook/SearchViews/ViewStyle.hpp"
#include "PebblenookCore/Platform/DesktopWorkspace.hpp"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

#include <optional>

namespace pebblenook::app {

StorageSettings::StorageSettings(AppModel& model, QWidget* parent)
    : QGroupBox(SettingsTexts::storage, parent), model_(model),
      workspace_(std::make_shared<platform::DesktopWorkspace>()), cacheSize_(new QLabel(this)),
      clearError_(SettingsStyle::errorLine(this)) {
    setObjectName(QStringLiteral("storage"));
    auto* form = new QFormLayout(this);

    // Read once, here; nothing in this section updates the path afterwards.
    auto* path = new QLabel(QString::fromStdString(model_.catalog().paths().database().string()), this);
    path->setObjectName(QStringLiteral("catalogPath"));
    path->setTextFormat(Qt::PlainText);
    path->setWordWrap(true);
    path->setFont(ViewStyle::captionFont(path->font()));
    path->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    form->addRow(SettingsTexts::catalog, path);

    cacheSize_->setObjectName(QStringLiteral("cacheSize"));
    form->addRow(SettingsTexts::thumbnailCache, cacheSize_);

    auto* buttons = new QHBoxLayout;
    auto* reveal = new QPushButton(QString::fromLatin1(PlatformWords::showInFolder), this);
    reveal->setObjectName(QStringLiteral("reveal"));
    auto* clear = new QPushButton(SettingsTexts::clearThumbnails, this);
    clear->setObjectName(QStringLiteral("clearThumbnails"));
    buttons->addWidget(reveal);
    buttons->addWidget(clear);
    buttons->addStretch(1);
    form->addRow(buttons);
    clearError_->setObjectName(QStringLiteral("clearError"));
    form->addRow(clearError_);
    form->addRow(SettingsStyle::caption(SettingsTexts::storageNote, this));

    // The lambda reads workspace_ at click time, so a workspace given later through setWorkspace
    // is the one used.
    connect(reveal, &QPushButton::clicked, this,
            [this] { workspace_->reveal(model_.catalog().paths().database()); });
    connect(clear, &QPushButton::clicked, this, &StorageSettings::clearThumbnails);
    connect(&model_, &AppModel::thumbnailCacheBytesChanged, this, &StorageSettings::refresh);
    refresh();
}

// Replaces the default desktop workspace; the section shares ownership with the caller.
void StorageSettings::setWorkspace(std::shared_ptr<Workspace> workspace) { workspace_ = std::move(workspace); }

void StorageSettings::clearThumbnails() {
    // On the main thread on purpose: the cache is gone and marked to redo before the
    // size is measured again. A failure has deleted nothing, and says so.
    std::optional<QString> failure;
    try {
        model_.catalog().clearThumbnailCache(std::nullopt);
    } catch (const std::exception& error) {
        failure = SettingsTexts::clearFailed + QString::fromUtf8(error.what());
    }
    SettingsStyle::showError(*clearError_, failure);
    // The previews are to make again now, not once the idle loop next looks.
    if (!failure) model_.scheduler().poke();
    // Runs after a failed clear as well as after one that went through.
    model_.refreshDrives();
}

void StorageSettings::showEvent(QShowEvent* event) {
    QGroupBox::showEvent(event);
    // Previews are made all the time: the size shown is measured when the section shows.
    if (!event->spontaneous()) model_.measureThumbnailCache();
}

// Only writes the label; the number is whatever the model last measured.
void StorageSettings::refresh() { cacheSize_->setText(ByteCountText::file(model_.thumbnailCacheBytes())); }

} // namespace pebblenook::app
