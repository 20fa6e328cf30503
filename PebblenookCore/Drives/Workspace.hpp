#pragma once

#include <filesystem>
#include <string>

namespace pebblenook {

// The desktop's services for files: open one, show one in the file manager,
// mount a network share. Requests are fire-and-forget; nothing reports back.
class Workspace {
public:
    virtual ~Workspace() = default;
    virtual void open(const std::filesystem::path& file) = 0;
    virtual void reveal(const std::filesystem::path& file) = 0;
    virtual void connect(const std::string& remoteURL) = 0;
};

} // namespace pebblenook
