/*
 * Chooses which ShellActions object serves the views: one given to install, or else a single
 * DelegateActions made the first time current runs. DelegateActions forwards each request to
 * AppDelegate::shared when that exists. Launch at login goes to AppDelegate's static functions, so
 * it works without an instance.
 */
#include "Pebblenook/PebblenookApp/ShellActions.hpp"

#include "Pebblenook/PebblenookApp/AppDelegate.hpp"
#include "Pebblenook/PebblenookApp/AppVersion.hpp"
#include "Pebblenook/PebblenookApp/UpdateChecker.hpp"

namespace pebblenook::app {

namespace {

// The running application: its delegate when there is one. Launch at login is
// the desktop's autostart entry and works without a delegate; everything else
// does nothing (updates read on) while there is none.
class DelegateActions final : public ShellActions {
public:
    bool launchAtLogin() const override { return AppDelegate::launchAtLogin(); }
    void setLaunchAtLogin(bool on) override { AppDelegate::setLaunchAtLogin(on); }
    bool updateFeed() const override {
        const AppDelegate* delegate = AppDelegate::shared();
        // Without a delegate, the answer falls back to whether the build names a feed.
        return delegate ? delegate->updater().hasFeed() : ShellActions::updateFeed();
    }
    bool automaticUpdateChecks() const override {
        const AppDelegate* delegate = AppDelegate::shared();
        // Without a delegate, automatic checks read as on exactly when the build names a feed.
        return delegate ? delegate->updater().automaticChecks() : updateFeed();
    }
    void setAutomaticUpdateChecks(bool on) override {
        if (AppDelegate* delegate = AppDelegate::shared()) delegate->updater().setAutomaticChecks(on);
    }
    void checkForUpdates() override {
        if (AppDelegate* delegate = AppDelegate::shared()) delegate->updater().checkForUpdates();
    }
    void setHotKey(std::uint32_t keysym, std::uint32_t modifiers, const QString& label) override {
        if (AppDelegate* delegate = AppDelegate::shared()) delegate->setHotKey(keysym, modifiers, label);
    }
    void resetHotKey() override {
        if (AppDelegate* delegate = AppDelegate::shared()) delegate->resetHotKey();
    }
    void toggleSearchPanel() override {
        if (AppDelegate* delegate = AppDelegate::shared()) delegate->toggleSearchPanel();
    }
    void focusLibrary() override {
        if (AppDelegate* delegate = AppDelegate::shared()) delegate->showLibrary();
    }
    void showSettings() override {
        if (AppDelegate* delegate = AppDelegate::shared()) delegate->showSettings();
    }
};

// Main thread only, like every caller.
ShellActions* installed = nullptr;

} // namespace

// A build names a feed when kUpdateFeed has at least one character.
bool ShellActions::updateFeed() const { return kUpdateFeed[0] != '\0'; }

ShellActions* ShellActions::current() noexcept {
    // Built on the first call and kept for the rest of the process, so every call without an
    // installed shell returns the same object.
    static DelegateActions running;
    return installed ? installed : &running;
}

// Only the pointer is kept; the caller keeps the shell alive until it installs nullptr again.
void ShellActions::install(ShellActions* shell) noexcept { installed = shell; }

} // namespace pebblenook::app
