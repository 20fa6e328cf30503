#include "Pebblenook/PebblenookApp/PebblenookApp.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/LibraryView/LibraryView.hpp"
#include "Pebblenook/PebblenookApp/AppDelegate.hpp"
#include "Pebblenook/PebblenookApp/AppMenus.hpp"
#include "Pebblenook/PebblenookApp/AppVersion.hpp"
#include "Pebblenook/PebblenookApp/IconTheme.hpp"
#include "Pebblenook/PebblenookApp/NewDrivePrompt.hpp"
#include "Pebblenook/PebblenookApp/QuitSignal.hpp"
#include "Pebblenook/PebblenookApp/SettingsView.hpp"
#include "Pebblenook/PebblenookApp/TrayIcon.hpp"
#include "Pebblenook/PebblenookApp/WindowFiller.hpp"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace pebblenook::app {

PebblenookApp::PebblenookApp(std::unique_ptr<AppModel> model, QObject* parent)
    : QObject(parent), model_(std::move(model)), delegate_(std::make_unique<AppDelegate>(*model_)) {
    QApplication::setQuitOnLastWindowClosed(false);
    IconTheme::install();

    library_ = std::make_unique<QMainWindow>();
    library_->setObjectName(QStringLiteral("library"));
    library_->setMinimumSize(libraryMinWidth, libraryMinHeight);
    auto* content = new LibraryView(*model_, std::nullopt, library_.get());
    library_->setCentralWidget(content);
    library_->setWindowTitle(libraryTitle(content->subtitle()));
    connect(content, &LibraryView::subtitleChanged, library_.get(),
            [window = library_.get()](const QString& subtitle) { window->setWindowTitle(libraryTitle(subtitle)); });
    AppMenus::install(*library_->menuBar(), *model_);
    delegate_->setLibraryWindow(library_.get());

    settings_ = std::make_unique<QWidget>(nullptr, Qt::Window);
    settings_->setObjectName(QStringLiteral("settings"));
    settings_->setWindowTitle(QStringLiteral("Pebblenook Settings"));
    auto* layout = new QVBoxLayout(settings_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(settings_.get());
    scroll->setWidgetResizable(true);
    scroll->setWidget(new SettingsView(*model_));
    layout->addWidget(scroll);
    settings_->resize(560, 640);
    delegate_->setSettingsWindow(settings_.get());
    connect(content, &LibraryView::settingsRequested, delegate_.get(), [this] { delegate_->showSettings(); });

    // Asks about a volume the drive manager could not place; kept for the next one.
    drivePrompt_ = std::make_unique<NewDrivePrompt>(*model_);
    connect(model_.get(), &AppModel::drivePromptRequested, drivePrompt_.get(), &NewDrivePrompt::present);

    tray_ = std::make_unique<TrayIcon>(*model_);
    quitSignal_ = std::make_unique<QuitSignal>();
    connect(quitSignal_.get(), &QuitSignal::received, qApp, [] { QApplication::quit(); });
}

QString PebblenookApp::libraryTitle(const QString& subtitle) {
    const QString name = QString::fromLatin1(kAppName);
    return subtitle.isEmpty() ? name : subtitle + QStringLiteral(" \u2014 ") + name;
}

PebblenookApp::~PebblenookApp() {
    // Windows go before the delegate and the model they show.
    tray_.reset();
    drivePrompt_.reset();
    settings_.reset();
    library_.reset();
    delegate_.reset();
    model_.reset();
}

int PebblenookApp::run() {
    if (!model_->screenshotMode()) {
        library_->show();
        WindowFiller::place(*library_);
    }
    QTimer::singleShot(0, delegate_.get(), [this] { delegate_->applicationDidFinishLaunching(); });
    connect(qApp, &QCoreApplication::aboutToQuit, delegate_.get(), [this] { delegate_->applicationWillTerminate(); });
    return QApplication::exec();
}

} // namespace pebblenook::app
