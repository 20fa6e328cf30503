#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QMainWindow;
class QWidget;

namespace pebblenook::app {

class AppDelegate;
class AppModel;
class QuitSignal;
class NewDrivePrompt;
class TrayIcon;

// The application object: its three windows (the library window, the tray
// icon's window and the settings window), the menus and the delegate, and the
// order of launch and quit. The application keeps running when its windows are
// closed; the tray icon stays.
class PebblenookApp : public QObject {
    Q_OBJECT
public:
    static constexpr int libraryMinWidth = 900;
    static constexpr int libraryMinHeight = 560;

    // The library window's title: its subtitle first, as desktops here show a
    // window's document ("/Clips — Pebblenook"); the name alone without one.
    static QString libraryTitle(const QString& subtitle);

    // Takes over the model; call with the QApplication running.
    explicit PebblenookApp(std::unique_ptr<AppModel> model, QObject* parent = nullptr);
    ~PebblenookApp() override;

    // Shows the library window, runs the delegate's launch once the event loop
    // runs, and the quit sequence when it ends (Quit, SIGTERM or SIGINT).
    // Returns the event loop's exit code.
    int run();

    AppModel& model() const noexcept { return *model_; }
    AppDelegate& delegate() const noexcept { return *delegate_; }
    QMainWindow& libraryWindow() const noexcept { return *library_; }
    QWidget& settingsWindow() const noexcept { return *settings_; }

private:
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<QMainWindow> library_;
    std::unique_ptr<QWidget> settings_;
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<NewDrivePrompt> drivePrompt_;
    std::unique_ptr<QuitSignal> quitSignal_;
};

} // namespace pebblenook::app
