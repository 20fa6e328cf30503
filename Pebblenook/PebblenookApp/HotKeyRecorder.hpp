#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace pebblenook::app {

class AppModel;

// The settings' control for the quick-search shortcut: shows the current one; a
// click arms it, the next key press with Ctrl, Alt or Super becomes the new one
// (handed to the shell, which registers and stores it), Esc cancels. While it
// records, every key press of the application is its own.
class HotKeyRecorder : public QWidget {
    Q_OBJECT
public:
    static inline const QString recordingTitle = QStringLiteral("Press the new shortcut\u2026");
    static inline const QString help = QStringLiteral("Click, then press the keys you want. Esc cancels.");
    static inline const QString reset = QStringLiteral("Reset");

    explicit HotKeyRecorder(AppModel& model, QWidget* parent = nullptr);
    ~HotKeyRecorder() override;

    bool recording() const noexcept { return recording_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void start();
    void stop();
    void refresh();

    AppModel& model_;
    bool recording_ = false;
    QPushButton* button_;
    QPushButton* reset_;
    QLabel* message_;
};

} // namespace pebblenook::app
