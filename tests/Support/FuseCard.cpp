#include "Support/FuseCard.hpp"

#include "PebblenookCore/Platform/MountTable.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <sys/mount.h>
#include <sys/statvfs.h>

namespace pebblenook::test {

namespace {
constexpr const char* mountProgram = "mount.exfat-fuse";
} // namespace

std::optional<std::string> FuseCard::missingTool() {
    for (const auto* program : {"mkfs.exfat", mountProgram}) {
        if (!available(program)) return std::string(program);
    }
    return std::nullopt;
}

FuseCard::FuseCard(const std::filesystem::path& work, const std::string& file, const std::string& label,
                   std::filesystem::path mountPoint)
    : image_(work / file, {"mkfs.exfat", "-L", label}, std::uintmax_t(48) << 20), point_(std::move(mountPoint)) {}

FuseCard::~FuseCard() {
    resume();
    if (mounted_) unplug();
}

bool FuseCard::plugIn() {
    std::filesystem::create_directories(point_);
    mounted_ = run({mountProgram, image_.device(), point_.string()}).status == 0;
    return mounted_;
}

std::optional<pid_t> FuseCard::process() const {
    // The daemon keeps the arguments it was started with; this card's device and mount
    // point name it alone.
    std::string wanted = std::string(mountProgram) + '\0' + image_.device() + '\0' + point_.string() + '\0';
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        const std::string arguments((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (arguments == wanted) return pid_t(std::stol(name));
    }
    return std::nullopt;
}

bool FuseCard::endProcess() {
    const auto pid = process();
    if (!pid || ::kill(*pid, SIGKILL) != 0) return false;
    // Once the process is gone the kernel aborts the connection; a question about the
    // whole file system is never answered from its cache.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        struct statvfs info {};
        if (::statvfs(point_.c_str(), &info) != 0 && errno == ENOTCONN) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

bool FuseCard::stop() {
    const auto pid = process();
    if (!pid || ::kill(*pid, SIGSTOP) != 0) return false;
    stopped_ = *pid;
    return true;
}

bool FuseCard::resume() {
    const pid_t pid = stopped_.exchange(0);
    return pid != 0 && ::kill(pid, SIGCONT) == 0;
}

bool FuseCard::waitUntilAsked() const {
    // The kernel counts the requests of each FUSE connection that wait for an answer; the
    // connection is named after the mount's device number. The test's namespace is private.
    const std::filesystem::path connections = "/sys/fs/fuse/connections";
    std::error_code error;
    if (std::filesystem::is_empty(connections, error) &&
        ::mount("fusectl", connections.c_str(), "fusectl", 0, nullptr) != 0) {
        return false;
    }
    const auto entry = platform::MountTable::read().entryAt(point_);
    if (!entry) return false;
    const auto waiting = connections / std::to_string((entry->major << 20) | entry->minor) / "waiting";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        // Before the stop, a request may wait only until the running process answers it.
        int count = 0;
        if (stopped_ != 0 && std::ifstream(waiting) >> count && count > 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

bool FuseCard::unplug() {
    mounted_ = false;
    return ::umount2(point_.c_str(), 0) == 0;
}

} // namespace pebblenook::test
