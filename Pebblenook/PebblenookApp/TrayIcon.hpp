#pragma once

#include <QObject>

#include <memory>

class QMenu;
class QRect;
class QSystemTrayIcon;
class QWidget;

namespace pebblenook::app {

class AppModel;

// The application's presence in the panel's tray: a click opens the small
// window with MenuBarView beside the icon. Without a tray (no panel running)
// there is no icon; the library window's status pill opens the same window.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    static constexpr int windowWidth = 280;

    explicit TrayIcon(AppModel& model, QObject* parent = nullptr);
    ~TrayIcon() override;

    QWidget& window() const noexcept { return *window_; }
    // Whether the icon is in a tray now; without one nothing stands for the
    // application once its windows are closed.
    bool shown() const;
    // Shows the window beside the icon, or hides it when shown.
    void toggleWindow();
    // Shows the window below `anchor` (global coordinates), or hides it when shown.
    void toggleWindow(const QRect& anchor);

private:
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

} // namespace pebblenook::app
