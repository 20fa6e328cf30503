// Placeholder until the view is built; keeps its callers building.
#include "Pebblenook/PebblenookApp/WhatsNewView.hpp"

namespace pebblenook::app {

WhatsNewView::WhatsNewView(AppModel& model, std::function<void()> onClose, QWidget* parent) : QWidget(parent), model_(model) {
    (void)onClose;
}

} // namespace pebblenook::app
