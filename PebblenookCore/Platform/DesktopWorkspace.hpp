#pragma once

#include "PebblenookCore/Drives/Workspace.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace pebblenook::platform {

// The freedesktop services: xdg-open, the file manager's ShowItems over D-Bus
// (else the folder opened with xdg-open), and for shares a mount the drive manager sees (fstab or sshfs, else the
// desktop's gio mount). Every request starts a detached program with an
// argument list, never through a shell, and nothing waits for it; a launcher
// that exits with a failure is told to the failure handler.
class DesktopWorkspace : public Workspace {
public:
    // A file the desktop could neither open (reveal false) nor show in its folder.
    struct Failure {
        bool reveal = false;
        std::filesystem::path file;
    };
    // Called from any thread; an empty handler hears nothing.
    using FailureHandler = std::function<void(const Failure&)>;

    DesktopWorkspace();
    ~DesktopWorkspace() override;
    DesktopWorkspace(const DesktopWorkspace&) = delete;
    DesktopWorkspace& operator=(const DesktopWorkspace&) = delete;

    void open(const std::filesystem::path& file) override;
    void reveal(const std::filesystem::path& file) override;
    void connect(const std::string& remoteURL) override;
    void setFailureHandler(FailureHandler handler);

    // The share addresses handed to the desktop for mounting; anything else could
    // make it run or fetch something it should not.
    static bool isShareURL(std::string_view url);
    // A file URL with every byte outside the unreserved set percent-escaped.
    static std::string fileURL(const std::filesystem::path& file);
    // Where shares that fstab does not list are mounted again: a folder each.
    static std::filesystem::path sharesFolder();

private:
    class Listener;
    // Shared with the launchers' reapers, which may outlive the workspace.
    std::shared_ptr<Listener> listener_;
};

} // namespace pebblenook::platform
