#pragma once

#include "PebblenookCore/Drives/Workspace.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace pebblenook::platform {

// The freedesktop services: xdg-open, the file manager's ShowItems over D-Bus,
// and gio mount for shares. Each request runs on its own thread with an
// argument list, never through a shell.
class DesktopWorkspace : public Workspace {
public:
    ~DesktopWorkspace() override;
    void open(const std::filesystem::path& file) override;
    void reveal(const std::filesystem::path& file) override;
    void connect(const std::string& remoteURL) override;

    // The share addresses handed to the desktop for mounting; anything else could
    // make it run or fetch something it should not.
    static bool isShareURL(std::string_view url);
    // A file URL with every byte outside the unreserved set percent-escaped.
    static std::string fileURL(const std::filesystem::path& file);

private:
    void launch(std::string program, std::vector<std::string> arguments);

    struct Request {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::mutex lock_;
    std::vector<Request> requests_;
};

} // namespace pebblenook::platform
