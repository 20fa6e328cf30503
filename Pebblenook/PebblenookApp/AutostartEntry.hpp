#pragma once

#include <filesystem>
#include <string>

namespace pebblenook::app {

// The desktop's launch-at-login entry: "pebblenook.desktop" in the user's XDG
// autostart folder ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart).
class AutostartEntry {
public:
    static constexpr const char* fileName = "pebblenook.desktop";

    static std::filesystem::path path();
    // Present and not switched off (Hidden=true or X-GNOME-Autostart-enabled=false).
    static bool isEnabled();
    // Writes the entry starting `program`, or removes it. Throws std::system_error.
    static void setEnabled(bool on, const std::filesystem::path& program);

    // `program` as the Exec key's value: quoted so that no character of the path
    // can add arguments or expand to something else.
    static std::string execValue(const std::filesystem::path& program);

    AutostartEntry() = delete;
};

} // namespace pebblenook::app
