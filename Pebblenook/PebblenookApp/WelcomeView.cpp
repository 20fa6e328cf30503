// Placeholder until the view is built; keeps its callers building.
#include "Pebblenook/PebblenookApp/WelcomeView.hpp"

namespace pebblenook::app {

WelcomeView::WelcomeView(AppModel& model, std::function<void()> onClose, QWidget* parent) : QWidget(parent), model_(model) {
    (void)onClose;
}

} // namespace pebblenook::app
