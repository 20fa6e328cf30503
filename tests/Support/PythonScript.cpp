#include "Support/PythonScript.hpp"

#include "PebblenookCore/Platform/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

namespace pebblenook::test {

void runPython(const std::string& script, const std::vector<std::string>& arguments,
               const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const auto file = folder / "script.py";
    std::ofstream(file) << script;
    std::vector<std::string> all{file.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const auto run = platform::ChildProcess::run("/usr/bin/python3", all, std::chrono::seconds(120));
    std::filesystem::remove(file);
    ASSERT_TRUE(run && run->exitStatus == 0) << (run ? run->standardError : "python3 did not run");
}

} // namespace pebblenook::test
