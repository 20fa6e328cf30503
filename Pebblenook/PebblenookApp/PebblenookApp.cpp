#include "Pebblenook/PebblenookApp/PebblenookApp.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/DevTools/LaunchTimes.hpp"
#include "Pebblenook/LibraryView/LibraryView.hpp"
#include "Pebblenook/PebblenookApp/AppDelegate.hpp"
#include "Pebblenook/PebblenookApp/AppMenus.hpp"
#include "Pebblenook/PebblenookApp/AppVersion.hpp"
#include "Pebblenook/PebblenookApp/CloseKeys.hpp"
#include "Pebblenook/PebblenookApp/IconTheme.hpp"
#include "Pebblenook/PebblenookApp/NewDrivePrompt.hpp"
#include "Pebblenook/PebblenookApp/QuitSignal.hpp"
#include "Pebblenook/PebblenookApp/SettingsView.hpp"
#include "Pebblenook/PebblenookApp/TrayIcon.hpp"
#include "Pebblenook/PebblenookApp/WindowFiller.hpp"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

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
    settingsScroll_ = SettingsView::scrollArea(settings_.get());
    layout->addWidget(settingsScroll_);
    settings_->resize(560, 640);
    CloseKeys::install(*settings_);
    // The form is built when first shown (eventFilter): it looks for the vector
    // models, which the launch leaves to a background task.
    delegate_->setSettingsWindow(settings_.get());
    connect(content, &LibraryView::settingsRequested, delegate_.get(), [this] { delegate_->showSettings(); });

    // Asks about a volume the drive manager could not place; kept for the next one.
    drivePrompt_ = std::make_unique<NewDrivePrompt>(*model_);
    connect(model_.get(), &AppModel::drivePromptRequested, drivePrompt_.get(), &NewDrivePrompt::present);
    delegate_->setDrivePrompt(drivePrompt_.get());

    tray_ = std::make_unique<TrayIcon>(*model_);
    quitSignal_ = std::make_unique<QuitSignal>();
    connect(quitSignal_.get(), &QuitSignal::received, qApp, [] { QApplication::quit(); });

    // Without a tray nothing would be left to reach a process with no window;
    // background work goes on at the next launch. Every window's close, the status
    // pill's click and the settings window's first show are seen here.
    qApp->installEventFilter(this);
    statusPill_ = &content->statusPill();
    statusPill_->setCursor(Qt::PointingHandCursor);
}

bool PebblenookApp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
        // Judged once the close is done (it may still be refused).
        QTimer::singleShot(0, this, [this] { quitWithoutWindows(); });
    }
    if (watched == settings_.get() && event->type() == QEvent::Show && !settingsScroll_->widget()) {
        settingsScroll_->setWidget(new SettingsView(*model_));
    }
    if (watched == statusPill_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        tray_->toggleWindow(QRect(statusPill_->mapToGlobal(QPoint(0, 0)), statusPill_->size()));
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool PebblenookApp::windowsOpen() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](const QWidget* window) {
        const Qt::WindowType type = window->windowType();
        // Widgets shown only to be drawn into cells (WidgetStamp) are never on a screen.
        return window->isVisible() && !window->testAttribute(Qt::WA_DontShowOnScreen) &&
               (type == Qt::Window || type == Qt::Dialog);
    });
}

void PebblenookApp::quitWithoutWindows() {
    if (!model_->screenshotMode() && !tray_->shown() && !windowsOpen()) QApplication::quit();
}

void PebblenookApp::reopen() {
    model_->diagnostics().note("library window shown for a later launch");
    if (library_->isMinimized()) library_->setWindowState(library_->windowState() & ~Qt::WindowMinimized);
    delegate_->showLibrary();
}

QString PebblenookApp::libraryTitle(const QString& subtitle) {
    const QString name = QString::fromLatin1(kAppName);
    return subtitle.isEmpty() ? name : subtitle + QStringLiteral(" \u2014 ") + name;
}

PebblenookApp::~PebblenookApp() {
    qApp->removeEventFilter(this);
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
        LaunchTimes::mark("shown");
        LaunchTimes::watch(*library_);
    }
    QTimer::singleShot(0, delegate_.get(), [this] { delegate_->applicationDidFinishLaunching(); });
    connect(qApp, &QCoreApplication::aboutToQuit, delegate_.get(), [this] { delegate_->applicationWillTerminate(); });
    return QApplication::exec();
}

} // namespace pebblenook::app
