/*
 * Reads and sets the user's pause flag, which is kept only in the scheduler's settings, not in the
 * model.
 */
#include "Pebblenook/AppModel/AppModel.hpp"

namespace pebblenook::app {

bool AppModel::userPaused() const { return scheduler_->settings().userPaused; }

void AppModel::setUserPaused(bool paused) {
    SchedulerSettings settings = scheduler_->settings();
    if (settings.userPaused == paused) return;
    settings.userPaused = paused;
    scheduler_->setSettings(settings);
    // The scheduler is poked so it acts on the changed flag now rather than at its next check.
    scheduler_->poke();
    Q_EMIT userPausedChanged();
}

} // namespace pebblenook::app
