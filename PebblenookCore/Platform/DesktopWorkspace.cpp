#include "PebblenookCore/Platform/DesktopWorkspace.hpp"

#include "PebblenookCore/Drives/ShareMount.hpp"
#include "PebblenookCore/Platform/ApplicationSupport.hpp"
#include "PebblenookCore/Platform/ChildProcess.hpp"
#include "PebblenookCore/Platform/FileSystemTable.hpp"

#include <array>
#include <cstdlib>
#include <mutex>

namespace pebblenook::platform {

namespace {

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

bool launch(const std::string& program, const std::vector<std::string>& arguments,
            std::function<void(int exitStatus)> onExit = {}) {
    const auto executable = findProgram(program);
    return !executable.empty() && ChildProcess::launch(executable, arguments, std::move(onExit));
}

// A relative name starting with a dash would read as an option.
std::string pathArgument(const std::filesystem::path& file) {
    return file.is_absolute() ? file.string() : "./" + file.string();
}

// Runs `program` and calls `failed` when it cannot start or exits with a failure.
void launchOrFail(const std::string& program, const std::vector<std::string>& arguments,
                  const std::function<void()>& failed) {
    if (!launch(program, arguments, [failed](int status) {
            if (status != 0) failed();
        })) {
        failed();
    }
}

} // namespace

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

class DesktopWorkspace::Listener {
public:
    void set(FailureHandler handler) {
        std::lock_guard held(lock_);
        handler_ = std::move(handler);
    }
    void tell(const Failure& failure) {
        std::lock_guard held(lock_);
        if (handler_) handler_(failure);
    }

private:
    std::mutex lock_;
    FailureHandler handler_;
};

DesktopWorkspace::DesktopWorkspace() : listener_(std::make_shared<Listener>()) {}

// A launcher still running afterwards reports to no one.
DesktopWorkspace::~DesktopWorkspace() { listener_->set({}); }

void DesktopWorkspace::setFailureHandler(FailureHandler handler) { listener_->set(std::move(handler)); }

void DesktopWorkspace::open(const std::filesystem::path& file) {
    // xdg-open fails when no application takes the file's type.
    launchOrFail("xdg-open", {pathArgument(file)}, [listener = listener_, file] { listener->tell({false, file}); });
}

void DesktopWorkspace::reveal(const std::filesystem::path& file) {
    // Without a file manager on the bus, the folder opens with the desktop's
    // handler for folders, without the file selected.
    const auto openFolder = [listener = listener_, file] {
        const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
        launchOrFail("xdg-open", {pathArgument(folder)}, [listener, file] { listener->tell({true, file}); });
    };
    // Waiting for the reply is what tells that no file manager answered.
    launchOrFail("dbus-send",
                 {"--session", "--print-reply", "--type=method_call", "--dest=org.freedesktop.FileManager1",
                  "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                  "array:string:" + fileURL(file), "string:"},
                 openFolder);
}

void DesktopWorkspace::connect(const std::string& remoteURL) {
    if (!isShareURL(remoteURL)) return;
    if (const auto mount = ShareMount::plan(remoteURL, FileSystemTable::read(), sharesFolder())) {
        std::error_code ignored;
        if (mount->folder) std::filesystem::create_directories(*mount->folder, ignored);
        launch(mount->program, mount->arguments);
        return;
    }
    // The desktop's own share mounts live inside its virtual file system, out of
    // the drive manager's sight: the share opens in the file manager, but a
    // waiting open goes on waiting.
    launch("gio", {"mount", "--", remoteURL});
}

std::filesystem::path DesktopWorkspace::sharesFolder() {
    const auto support = applicationSupportFolder();
    return support ? *support / "Pebblenook" / "Shares" : std::filesystem::path();
}

} // namespace pebblenook::platform
