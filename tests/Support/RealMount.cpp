#include "Support/RealMount.hpp"

#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace pebblenook::test {

namespace {
constexpr const char* workVariable = "PEBBLENOOK_REALMOUNT_WORK";
constexpr const char* skipFile = "skipped";
} // namespace


Output run(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    // Made before the fork: another thread may hold the allocator's or the environment's
    // lock as it happens, and the child would wait for it for ever, and this call with it.
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view variable(*entry);
        const auto named = [&](const std::string& assignment) {
            return variable.substr(0, variable.find('=') + 1) == assignment.substr(0, assignment.find('=') + 1);
        };
        if (std::none_of(environment.begin(), environment.end(), named)) envp.push_back(*entry);
    }
    for (const auto& assignment : environment) envp.push_back(const_cast<char*>(assignment.c_str()));
    envp.push_back(nullptr);

    int pipeFds[2];
    if (pipe(pipeFds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(pipeFds[1]);
    Output out;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) out.text.append(buffer, std::size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    while (!out.text.empty() && out.text.back() == '\n') out.text.pop_back();
    return out;
}

bool available(const std::string& program) { return run({"sh", "-c", "command -v \"$0\"", program}).status == 0; }

void skipInside(const std::filesystem::path& work, const std::string& why) { std::ofstream(work / skipFile) << why; }

void inPrivateNamespace(const std::function<void(const std::filesystem::path&)>& body) {
    if (const char* work = std::getenv(workVariable)) {
        body(work);
        return;
    }
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make loop devices and mounts (CI runs as root)";
    for (const auto* program : {"unshare", "losetup", "mkfs.ext4"}) {
        if (!available(program)) GTEST_SKIP() << program << " is not installed";
    }
    if (access("/dev/loop-control", R_OK | W_OK) != 0) GTEST_SKIP() << "no loop devices here (/dev/loop-control)";

    test::TempDirectory work("pebblenook-realmount");
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto result = run({"unshare", "-m", "--propagation", "private", self, filter},
                            {std::string(workVariable) + "=" + work.path().string()});
    // Loop devices outlive the namespace; detach whatever still holds an image.
    for (const auto& entry : std::filesystem::directory_iterator(work.path())) {
        if (entry.path().extension() != ".img") continue;
        const auto leftovers = run({"losetup", "-j", entry.path().string(), "-O", "NAME", "-n"});
        std::istringstream lines(leftovers.text);
        for (std::string loop; std::getline(lines, loop);) {
            if (!loop.empty()) run({"losetup", "-d", loop});
        }
    }
    std::cout << result.text << "\n";
    if (std::filesystem::exists(work / skipFile)) {
        std::ifstream in(work / skipFile);
        std::string why;
        std::getline(in, why);
        GTEST_SKIP() << why;
    }
    EXPECT_EQ(result.status, 0) << "the test failed inside its mount namespace (see above)";
}

LoopImage::LoopImage(const std::filesystem::path& work, const std::string& uuid, const std::string& label,
                 std::uintmax_t bytes)
    : LoopImage(work / "disk.img", {"mkfs.ext4", "-q", "-F", "-U", uuid, "-L", label}, bytes) {}

LoopImage::LoopImage(const std::filesystem::path& image, const std::vector<std::string>& format,
                     std::uintmax_t bytes) {
    image_ = image;
    { std::ofstream(image_).close(); }
    std::filesystem::resize_file(image_, bytes);
    auto command = format;
    command.push_back(image_.string());
    const auto made = run(command);
    if (made.status != 0) throw std::runtime_error(format.at(0) + " failed");
    const auto attached = run({"losetup", "-f", "--show", image_.string()});
    if (attached.status == 0) device_ = attached.text;
}
LoopImage::~LoopImage() {
    if (!device_.empty()) run({"losetup", "-d", device_});
}

} // namespace pebblenook::test
