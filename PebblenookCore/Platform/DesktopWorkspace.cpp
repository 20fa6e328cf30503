#include "PebblenookCore/Platform/DesktopWorkspace.hpp"

#include "PebblenookCore/Platform/ChildProcess.hpp"

#include <array>
#include <cstdlib>

namespace pebblenook::platform {

namespace {

// Long enough for a password prompt of a share mount.
constexpr std::chrono::minutes requestTimeout{2};

std::filesystem::path findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        const auto colon = dirs.find(':');
        const auto dir = dirs.substr(0, colon);
        if (!dir.empty() && dir.front() == '/') {
            const auto candidate = std::filesystem::path(dir) / name;
            std::error_code ignored;
            if (std::filesystem::is_regular_file(candidate, ignored)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return {};
}

} // namespace

DesktopWorkspace::~DesktopWorkspace() {
    std::lock_guard lock(lock_);
    requests_.clear();
}

bool DesktopWorkspace::isShareURL(std::string_view url) {
    static constexpr std::array<std::string_view, 5> schemes = {"smb://", "nfs://", "sftp://", "afp://", "webdav://"};
    for (auto scheme : schemes) {
        if (url.starts_with(scheme) && url.size() > scheme.size()) return true;
    }
    return false;
}

std::string DesktopWorkspace::fileURL(const std::filesystem::path& file) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : file.string()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            url += char(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

void DesktopWorkspace::launch(std::string program, std::vector<std::string> arguments) {
    const auto executable = findProgram(program);
    if (executable.empty()) return;
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(lock_);
    std::erase_if(requests_, [](const Request& r) { return r.done->load(); });
    requests_.push_back({done, std::jthread([executable, arguments = std::move(arguments), done] {
                             ChildProcess::run(executable, arguments, requestTimeout);
                             *done = true;
                         })});
}

void DesktopWorkspace::open(const std::filesystem::path& file) {
    // A relative name starting with a dash would read as an option.
    launch("xdg-open", {file.is_absolute() ? file.string() : "./" + file.string()});
}

void DesktopWorkspace::reveal(const std::filesystem::path& file) {
    launch("dbus-send", {"--session", "--type=method_call", "--dest=org.freedesktop.FileManager1",
                         "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                         "array:string:" + fileURL(file), "string:"});
}

void DesktopWorkspace::connect(const std::string& remoteURL) {
    if (!isShareURL(remoteURL)) return;
    launch("gio", {"mount", "--", remoteURL});
}

} // namespace pebblenook::platform
