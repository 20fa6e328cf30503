#pragma once

#include "PebblenookCore/Drives/Workspace.hpp"

#include <string>
#include <vector>

namespace pebblenook::test {

// Writes down what the model asks of the desktop instead of starting a file
// manager or an editor, which a test run has no desktop for. A fake for that reason.
class RecordingWorkspace final : public Workspace {
public:
    void open(const std::filesystem::path& file) override { requests.push_back("open " + file.string()); }
    void reveal(const std::filesystem::path& file) override { requests.push_back("reveal " + file.string()); }
    void connect(const std::string& remoteURL) override { requests.push_back("connect " + remoteURL); }

    std::vector<std::string> requests;
};

} // namespace pebblenook::test
