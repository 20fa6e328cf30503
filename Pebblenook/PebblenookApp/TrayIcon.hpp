#pragma once

#include <QObject>

#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace pebblenook::app {

class AppModel;

// The application's presence in the panel's tray: a click opens the small
// window with MenuBarView beside the icon. Without a tray (no panel running)
// there is no icon and the window is never shown.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    static constexpr int windowWidth = 280;

    explicit TrayIcon(AppModel& model, QObject* parent = nullptr);
    ~TrayIcon() override;

    QWidget& window() const noexcept { return *window_; }
    // Shows the window beside the icon, or hides it when shown.
    void toggleWindow();

private:
    std::unique_ptr<QWidget> window_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

} // namespace pebblenook::app
