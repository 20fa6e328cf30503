#pragma once

#include <QString>

#include <cstdint>

namespace pebblenook::app {

// What the settings and menu-bar views ask of the running application shell:
// launch at login, update checks, the global hot key and its windows. By default
// it goes to AppDelegate (and does nothing where there is none); a test installs
// its own to see what the views ask.
class ShellActions {
public:
    virtual ~ShellActions() = default;

    // Never none.
    static ShellActions* current() noexcept;
    // Puts `shell` in the delegate's place; none puts the delegate back.
    static void install(ShellActions* shell) noexcept;

    // Whether the application starts when the user logs in, as the system has it now.
    virtual bool launchAtLogin() const = 0;
    virtual void setLaunchAtLogin(bool on) = 0;

    // Whether this build names a release feed to check; the update controls are
    // off and disabled without one.
    virtual bool updateFeed() const;
    virtual bool automaticUpdateChecks() const = 0;
    virtual void setAutomaticUpdateChecks(bool on) = 0;
    virtual void checkForUpdates() = 0;

    // Registers the new global shortcut (an X keysym and X modifier mask) and
    // stores it; a clash keeps the old one and sets the model's message.
    virtual void setHotKey(std::uint32_t keysym, std::uint32_t modifiers, const QString& label) = 0;
    // Forgets the stored shortcut and registers the default one again.
    virtual void resetHotKey() = 0;

    virtual void toggleSearchPanel() = 0;
    // Shows the library window and brings it to the front.
    virtual void focusLibrary() = 0;
    virtual void showSettings() = 0;
};

} // namespace pebblenook::app
