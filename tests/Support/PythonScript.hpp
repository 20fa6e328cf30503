#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pebblenook::test {

// Runs `script` with Debian's python3 (which has python3-onnx and numpy, unlike a
// python3 that may come first on PATH), from a file written in `folder` and removed
// afterwards. Fails the running test when python3 cannot run it.
void runPython(const std::string& script, const std::vector<std::string>& arguments,
               const std::filesystem::path& folder);

} // namespace pebblenook::test
