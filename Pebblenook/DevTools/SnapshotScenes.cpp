#include "Pebblenook/DevTools/SnapshotScenes.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/AppModel/SettingText.hpp"
#include "Pebblenook/DevTools/Snapshotter.hpp"
#include "Pebblenook/LibraryView/LibraryView.hpp"
#include "Pebblenook/LibraryView/RemoveDriveDialog.hpp"
#include "Pebblenook/PebblenookApp/AppMenus.hpp"
#include "Pebblenook/PebblenookApp/MenuBarView.hpp"
#include "Pebblenook/PebblenookApp/NewDrivePrompt.hpp"
#include "Pebblenook/PebblenookApp/PebblenookApp.hpp"
#include "Pebblenook/PebblenookApp/QuickLookWindow.hpp"
#include "Pebblenook/PebblenookApp/SearchPanel.hpp"
#include "Pebblenook/PebblenookApp/SettingsView.hpp"
#include "Pebblenook/PebblenookApp/TrayIcon.hpp"
#include "Pebblenook/PebblenookApp/WelcomeView.hpp"
#include "Pebblenook/PebblenookApp/WhatsNewView.hpp"
#include "Pebblenook/PeopleViews/FirstFolderSheet.hpp"
#include "Pebblenook/SearchViews/SearchPanelView.hpp"
#include "Pebblenook/SelectsViews/ClipMarkerView.hpp"
#include "Pebblenook/SelectsViews/SelectsView.hpp"

#include <QFrame>
#include <QMainWindow>
#include <QMenuBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace pebblenook::app {

namespace {

// The view inside a frame of `inset` points that fills with the window's background
// colour when `filled`.
std::unique_ptr<QWidget> framed(QWidget* view, int inset, bool filled) {
    auto frame = std::make_unique<QWidget>();
    frame->setAutoFillBackground(filled);
    auto* layout = new QVBoxLayout(frame.get());
    layout->setContentsMargins(inset, inset, inset, inset);
    view->setParent(frame.get());
    layout->addWidget(view);
    return frame;
}

std::unique_ptr<QWidget> onBackground(QWidget* view) { return framed(view, 0, true); }

// The library view as the library window holds it: under the menus, no smaller
// than that window allows.
std::unique_ptr<QWidget> libraryWindow(AppModel& model, std::unique_ptr<LibraryView> view) {
    auto window = std::make_unique<QMainWindow>();
    window->setWindowFlags(Qt::Widget);
    window->setMinimumSize(PebblenookApp::libraryMinWidth, PebblenookApp::libraryMinHeight);
    window->setCentralWidget(view.release());
    AppMenus::install(*window->menuBar(), model);
    return window;
}

// The settings form in the scroll area of the settings window.
std::unique_ptr<QWidget> settingsWindow(AppModel& model) {
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    QScrollArea* area = SettingsView::scrollArea(window.get());
    area->setWidget(new SettingsView(model));
    layout->addWidget(area);
    return window;
}

// The tray icon's window: its edge around the view, at the one size it opens at (a
// popup the user cannot resize).
std::unique_ptr<QWidget> trayWindow(AppModel& model) {
    auto window = std::make_unique<QFrame>();
    window->setFrameShape(QFrame::StyledPanel);
    window->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new MenuBarView(model, window.get()));
    window->setFixedWidth(TrayIcon::windowWidth);
    window->setFixedHeight(window->sizeHint().height());
    return window;
}

std::optional<QString> query(const QString& argument) {
    return argument.isEmpty() ? std::nullopt : std::optional(argument);
}

// The argument cut at its first ">" (empty pieces left out, so a leading ">" does
// not count), each piece trimmed: a drive name and a folder in it.
QStringList driveAndFolder(const QString& argument) {
    qsizetype start = 0;
    while (start < argument.size() && argument[start] == QLatin1Char('>')) ++start;
    if (start == argument.size()) return {};
    const qsizetype cut = argument.indexOf(QLatin1Char('>'), start);
    QStringList pieces{argument.mid(start, cut < 0 ? -1 : cut - start).trimmed()};
    if (cut >= 0 && cut + 1 < argument.size()) pieces << argument.mid(cut + 1).trimmed();
    return pieces;
}

SnapshotScenes::Scene library(AppModel& model, const QString& argument) {
    model.setShowDuplicates(false);
    const QStringList pieces = driveAndFolder(argument);
    if (!pieces.isEmpty()) {
        const std::string name = pieces[0].toStdString();
        for (const Drive& drive : model.drives()) {
            if (drive.name != name) continue;
            model.pendingFolder = pieces.size() > 1 ? std::optional(pieces[1].toStdString()) : std::nullopt;
            model.setSelectedDriveId(drive.id);
            return {libraryWindow(model, std::make_unique<LibraryView>(model)), true, {}};
        }
    }
    return {libraryWindow(model, std::make_unique<LibraryView>(model, query(argument))), true, {}};
}

} // namespace

SnapshotScenes::Scene SnapshotScenes::prepare(AppModel& model, const QString& word, const QString& argument) {
    if (word == QLatin1String("panel")) {
        auto panel = framed(new SearchPanelView(model, [] {}, query(argument)), 1, false);
        panel->setMinimumSize(SearchPanel::panelMinimumSize);
        return {std::move(panel), false, {}};
    }
    if (word == QLatin1String("welcome")) return {onBackground(new WelcomeView(model, [] {})), false, {}};
    if (word == QLatin1String("whatsnew")) return {onBackground(new WhatsNewView(model, [] {})), false, {}};
    if (word == QLatin1String("settings")) return {settingsWindow(model), false, {}};
    if (word == QLatin1String("selects")) {
        model.reloadSelects();
        Snapshotter::pause(Snapshotter::selectsDelay);
        return {onBackground(new SelectsView(model)), false, {}};
    }
    if (word == QLatin1String("marker")) {
        const std::int64_t fileId = SettingText::integer(argument.toStdString()).value_or(1);
        return {onBackground(new ClipMarkerView(model, fileId, std::nullopt)), false, {}};
    }
    if (word == QLatin1String("people")) {
        model.setSelectedDriveId(std::nullopt);
        model.setShowDuplicates(false);
        model.setShowPeople(true);
        model.notePeopleChanged(true);
        return {libraryWindow(model, std::make_unique<LibraryView>(model)), true, [&model] { model.setShowPeople(false); }};
    }
    if (word == QLatin1String("dupes")) {
        model.setSelectedDriveId(std::nullopt);
        model.setShowDuplicates(true);
        return {libraryWindow(model, std::make_unique<LibraryView>(model)), true, {}};
    }
    if (word == QLatin1String("tray")) return {trayWindow(model), false, {}};
    if (word == QLatin1String("prompt")) {
        // The question about a volume named by the argument, as when it is plugged in.
        VolumeInfo volume;
        volume.name = argument.isEmpty() ? std::string("Untitled") : argument.toStdString();
        volume.url = std::filesystem::path("/media") / volume.name;
        volume.filesystem = "exfat";
        volume.totalBytes = 2'000'000'000'000;
        volume.availableBytes = 1'200'000'000'000;
        model.ask(volume);
        auto* prompt = new NewDrivePrompt(model);
        prompt->setWindowFlags(Qt::Widget);
        prompt->present();
        return {onBackground(prompt), false, [&model, volume] { model.withdraw(volume); }};
    }
    if (word == QLatin1String("remove")) {
        // The question before a drive, named by the argument, is removed.
        auto* question = new RemoveDriveDialog;
        question->setWindowFlags(Qt::Widget);
        for (const Drive& drive : model.drives()) {
            if (drive.name == argument.toStdString() || argument.isEmpty()) {
                question->present(drive);
                break;
            }
        }
        return {onBackground(question), false, {}};
    }
    if (word == QLatin1String("preview")) {
        // The preview window showing a file's stored preview; the argument is the file id.
        auto* preview = new QuickLookWindow;
        // The style gives a window's layout wider margins than a child's: the shot keeps the window's.
        const QMargins margins = preview->layout()->contentsMargins();
        preview->setWindowFlags(Qt::Widget);
        preview->layout()->setContentsMargins(margins);
        const std::int64_t fileId = SettingText::integer(argument.toStdString()).value_or(1);
        try {
            if (const auto file = model.catalog().file(fileId)) {
                preview->showFile(model.catalog().paths().thumbURL(file->driveId, file->id),
                                  QString::fromStdString(file->name));
            }
        } catch (const std::exception&) {
        }
        Snapshotter::pause(Snapshotter::selectsDelay);
        return {onBackground(preview), false, {}};
    }
    if (word == QLatin1String("firstfolder")) {
        std::optional<std::int64_t> start;
        const std::string name = argument.toStdString();
        for (const Drive& drive : model.drives()) {
            if (drive.name == name) {
                start = drive.id;
                break;
            }
        }
        auto* sheet = new FirstFolderSheet(model, start, [](std::int64_t, const std::string&) {});
        // A sheet is a dialog; in a shot it is only the content on the window background.
        sheet->setWindowFlags(Qt::Widget);
        return {onBackground(sheet), false, {}};
    }
    return library(model, argument);
}

} // namespace pebblenook::app
