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

    // The program the entry should start: the running one when it is an installed
    // copy (it sits in a bin folder); else the installed program at `installed`
    // when there is one, so that a run from a build folder does not tie the login
    // to that folder; else the running one.
    static std::filesystem::path program(const std::filesystem::path& running, const std::filesystem::path& installed);

    AutostartEntry() = delete;
};

} // namespace pebblenook::app
