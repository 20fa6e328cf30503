/*
 * Reads, writes and removes the per-user XDG autostart desktop entry. path() places the entry
 * under the config home. isEnabled() scans its lines for the two switch-off keys. setEnabled()
 * writes the entry's text, with execValue() quoting the program that program() picked, through a
 * partial file and a rename, or deletes the entry.
 */
#include "Pebblenook/PebblenookApp/AutostartEntry.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pebblenook::app {

namespace {

std::filesystem::path configHome() {
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base-directory rules require; with HOME
    // unset too, the result is the relative path ".config".
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') return config;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / ".config";
}

} // namespace

std::filesystem::path AutostartEntry::path() { return configHome() / "autostart" / fileName; }

bool AutostartEntry::isEnabled() {
    std::ifstream in(path());
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        // Lines are matched exactly, so "Hidden = true" written with spaces does not count as
        // switched off.
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

std::string AutostartEntry::execValue(const std::filesystem::path& program) {
    // Inside double quotes the Exec key wants ", `, $ and \ escaped by a backslash,
    // and the desktop file's string rules then double every backslash; % is doubled
    // so it is no field code.
    std::string quoted = "\"";
    for (const char c : program.string()) {
        if (c == '"' || c == '`' || c == '$') {
            // For example, a path /opt/a$b becomes "/opt/a\\$b" in the file: two backslashes,
            // which the desktop-file reader turns into one, and that one escapes the $ in Exec.
            quoted += "\\\\";
            quoted += c;
        } else if (c == '\\') {
            quoted += "\\\\\\\\";
        } else if (c == '%') {
            quoted += "%%";
        } else if (c == '\n' || c == '\r') {
            throw std::system_error(std::make_error_code(std::errc::invalid_argument), "program path holds a line break");
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::filesystem::path AutostartEntry::program(const std::filesystem::path& running,
                                             const std::filesystem::path& installed) {
    // A running program in …/bin is used as it is, whether or not `installed` exists.
    if (running.parent_path().filename() == "bin") return running;
    std::error_code error;
    // The error_code overload keeps a missing or unreadable `installed` from throwing; it then
    // falls through to the running program.
    if (std::filesystem::is_regular_file(installed, error) && ::access(installed.c_str(), X_OK) == 0) return installed;
    return running;
}

void AutostartEntry::setEnabled(bool on, const std::filesystem::path& program) {
    const std::filesystem::path entry = path();
    if (!on) {
        std::error_code error;
        // Removing an entry that does not exist is no error, so switching off twice succeeds.
        std::filesystem::remove(entry, error);
        if (error) throw std::system_error(error, "removing " + entry.string());
        return;
    }
    std::ostringstream text;
    text << "[Desktop Entry]\nType=Application\nName=Pebblenook\n"
         << "Comment=Keeps the drive catalogue up to date\n"
         << "Exec=" << execValue(program) << "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    std::filesystem::create_directories(entry.parent_path());
    // Written beside the entry and renamed over it, never through a link planted there.
    const std::filesystem::path partial = entry.string() + ".partial";
    // A leftover partial file from a failed earlier run is cleared first, since O_EXCL would
    // refuse it.
    std::filesystem::remove(partial);
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "writing " + partial.string());
    const std::string bytes = text.str();
    // A single write; a short write counts as a failure, like an error.
    const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    // errno is saved before close(), which may overwrite it.
    const int saved = errno;
    ::close(fd);
    if (!written) {
        std::filesystem::remove(partial);
        throw std::system_error(saved, std::generic_category(), "writing " + partial.string());
    }
    std::filesystem::rename(partial, entry);
}

} // namespace pebblenook::app
