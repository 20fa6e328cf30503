/*
 * Gives every window one process-wide Notifications object to signal through.
 */
#include "Pebblenook/PebblenookApp/Notifications.hpp"

namespace pebblenook::app {

Notifications& Notifications::shared() {
    // Built on the first call; every later call returns this object.
    static Notifications instance;
    return instance;
}

} // namespace pebblenook::app
