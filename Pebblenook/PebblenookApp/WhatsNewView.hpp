#pragma once

#include <functional>

#include <QWidget>

class QPushButton;

namespace pebblenook::app {

class AppModel;

// The what's-new sheet's content: this release's notes and one button that
// closes the sheet (as Return does).
class WhatsNewView : public QWidget {
    Q_OBJECT
public:
    static QString title();

    explicit WhatsNewView(AppModel& model, std::function<void()> onClose, QWidget* parent = nullptr);
    // Tall enough for every wrapped line at the fixed width.
    QSize sizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    AppModel& model_;
    std::function<void()> onClose_;
    QPushButton* gotIt_ = nullptr;
};

} // namespace pebblenook::app
