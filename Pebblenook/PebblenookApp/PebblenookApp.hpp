#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QMainWindow;
class QScrollArea;
class QWidget;

namespace pebblenook::app {

class AppDelegate;
class AppModel;
class QuitSignal;
class NewDrivePrompt;
class TrayIcon;

// The application object: its three windows (the library window, the tray
// icon's window and the settings window), the menus and the delegate, and the
// order of launch and quit. Where the desktop has a tray, the application keeps
// running when its windows are closed and the tray icon stays; without one,
// closing the last window quits. The library window's status pill opens the
// tray icon's window either way.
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

    // A later launch asked for the library window: shown, restored and fronted.
    void reopen();
    // Whether a window of the application is on screen (panels and popups aside).
    static bool windowsOpen();

    AppModel& model() const noexcept { return *model_; }
    AppDelegate& delegate() const noexcept { return *delegate_; }
    QMainWindow& libraryWindow() const noexcept { return *library_; }
    QWidget& settingsWindow() const noexcept { return *settings_; }
    TrayIcon& trayIcon() const noexcept { return *tray_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Quits when no window is left and no tray icon stands for the application.
    void quitWithoutWindows();

    std::unique_ptr<AppModel> model_;
    // The library's status pill, which opens the tray icon's window.
    QWidget* statusPill_ = nullptr;
    // Holds the settings form once the settings window was first shown.
    QScrollArea* settingsScroll_ = nullptr;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<QMainWindow> library_;
    std::unique_ptr<QWidget> settings_;
    std::unique_ptr<TrayIcon> tray_;
    std::unique_ptr<NewDrivePrompt> drivePrompt_;
    std::unique_ptr<QuitSignal> quitSignal_;
};

} // namespace pebblenook::app
