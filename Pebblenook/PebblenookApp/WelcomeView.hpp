#pragma once

#include <functional>

#include <QWidget>

class QPushButton;

namespace pebblenook::app {

class AppModel;
class StepRow;

// The first-run sheet's content: what the application does, four steps to get
// going (the third names the current quick-search shortcut), and buttons to read
// the help, add a folder or disk, or close (as Return does).
class WelcomeView : public QWidget {
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("Welcome to Pebblenook");
    static inline const QString addFolderOrDisk = QStringLiteral("Add Folder or Disk\u2026");
    static QString intro();
    // The third step's text for a shortcut label.
    static QString searchStep(const QString& shortcut);

    explicit WelcomeView(AppModel& model, std::function<void()> onClose, QWidget* parent = nullptr);
    // Tall enough for every wrapped line at the fixed width.
    QSize sizeHint() const override;

    StepRow* searchRow() const noexcept { return searchRow_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finish();

    AppModel& model_;
    std::function<void()> onClose_;
    StepRow* searchRow_ = nullptr;
    QPushButton* gotIt_ = nullptr;
};

} // namespace pebblenook::app
