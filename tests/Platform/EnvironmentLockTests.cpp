#include "PebblenookCore/Platform/ChildProcess.hpp"
#include "PebblenookCore/Platform/ImageFiles.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace pebblenook::test {
namespace {

using namespace std::chrono_literals;

// The image library sets a variable as it starts, on whichever thread reads the first
// picture, while another thread may be starting a program with the environment
// (ThreadSanitizer watches; the suite runs in a process of its own, so the library
// starts here).
TEST(EnvironmentLock, AProgramStartedWhileTheImageLibraryStartsGetsTheEnvironment) {
    const TempDirectory folder;
    std::optional<platform::ChildProcess::Result> listed;
    {
        std::jthread reader([&folder] { (void)platform::ImageFiles::header(folder.path() / "missing.png"); });
        std::jthread starter([&listed] { listed = platform::ChildProcess::run("/usr/bin/env", {}, 30s); });
    }
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->exitStatus, 0);
    EXPECT_NE(listed->standardOutput.find("PATH="), std::string::npos);
}

} // namespace
} // namespace pebblenook::test
