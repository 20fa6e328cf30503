#pragma once

#include <functional>

#include <QWidget>

namespace pebblenook::app {

class AppModel;

// The what's-new sheet's content.
class WhatsNewView : public QWidget {
    Q_OBJECT
public:
    explicit WhatsNewView(AppModel& model, std::function<void()> onClose, QWidget* parent = nullptr);

private:
    AppModel& model_;
};

} // namespace pebblenook::app
