/*
 * Passes the text straight to setToast, so unchanged text emits nothing.
 */
#include "Pebblenook/AppModel/AppModel.hpp"

namespace pebblenook::app {

void AppModel::setStandingToast(std::optional<QString> text) { setToast(std::move(text)); }

} // namespace pebblenook::app
