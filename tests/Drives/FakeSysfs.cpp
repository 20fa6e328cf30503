/*
 * Builds a made-up sysfs tree, mount table and optional smartctl script inside a temporary folder,
 * and hands their paths to the code under test through sources(). The constructor makes the
 * dev/block, class/block and block folders and an empty mountinfo. Each add method creates a
 * device folder and points relative symlinks at it from those folders, so a device can be found by
 * name or by "major:minor". addPartition and addStacked resolve existing entries through
 * class/block, so a disk must be added before its partitions, and members before a stacked device.
 */
#include "FakeSysfs.hpp"

#include <fstream>
#include <sstream>

namespace pebblenook::test {

namespace fs = std::filesystem;

// sys_ starts from the canonical temp path so that its paths and blockFolder's canonical results
// share one prefix, which lexically_relative in link needs to give a correct relative target.
FakeSysfs::FakeSysfs() : sys_(fs::canonical(dir_.path()) / "sys") {
    fs::create_directories(sys_ / "dev/block");
    fs::create_directories(sys_ / "class/block");
    fs::create_directories(sys_ / "block");
    dir_.write("mountinfo");
}

// Makes a relative link, as sysfs uses: from sys/block/sda to sys/devices/X/sda gives the link
// text "../devices/X/sda".
void FakeSysfs::link(const fs::path& from, const fs::path& to) const {
    fs::create_directories(from.parent_path());
    fs::create_symlink(to.lexically_relative(from.parent_path()), from);
}

// canonical follows the class/block link and throws filesystem_error if the name was never added.
fs::path FakeSysfs::blockFolder(const std::string& name) const { return fs::canonical(sys_ / "class/block" / name); }

void FakeSysfs::addDisk(const std::string& name, const std::string& devicePath, unsigned major, unsigned minor,
                        const std::string& rotational, const std::string& model) {
    const auto folder = sys_ / "devices" / devicePath / name;
    fs::create_directories(folder / "queue");
    fs::create_directories(folder / "device");
    std::ofstream(folder / "queue/rotational") << rotational << "\n";
    std::ofstream(folder / "removable") << "0\n";
    // An empty model leaves the file out entirely; a given one is written with trailing spaces
    // before the newline.
    if (!model.empty()) std::ofstream(folder / "device/model") << model << "   \n";
    link(sys_ / "block" / name, folder);
    link(sys_ / "class/block" / name, folder);
    // The dev/block entry is named "major:minor", so major 8 and minor 1 give "8:1".
    link(sys_ / "dev/block" / (std::to_string(major) + ":" + std::to_string(minor)), folder);
}

void FakeSysfs::addPartition(const std::string& disk, const std::string& name, unsigned major, unsigned minor) {
    // The partition's folder sits inside the disk's resolved folder; unlike a disk, it gets no
    // link under block/.
    const auto folder = blockFolder(disk) / name;
    fs::create_directories(folder);
    std::ofstream(folder / "partition") << "1\n";
    link(sys_ / "class/block" / name, folder);
    link(sys_ / "dev/block" / (std::to_string(major) + ":" + std::to_string(minor)), folder);
}

void FakeSysfs::addStacked(const std::string& name, unsigned major, unsigned minor,
                           const std::vector<std::string>& members) {
    const auto folder = sys_ / "devices/virtual/block" / name;
    fs::create_directories(folder / "slaves");
    fs::create_directories(folder / "queue");
    std::ofstream(folder / "queue/rotational") << "1\n";  // what stacked devices often claim
    // Each slaves entry points at the member's resolved folder, so every member must already
    // exist.
    for (const auto& member : members) link(folder / "slaves" / member, blockFolder(member));
    link(sys_ / "block" / name, folder);
    link(sys_ / "class/block" / name, folder);
    link(sys_ / "dev/block" / (std::to_string(major) + ":" + std::to_string(minor)), folder);
}

void FakeSysfs::addLoop(const std::string& name, unsigned major, unsigned minor, const std::string& backingFile) {
    const auto folder = sys_ / "devices/virtual/block" / name;
    fs::create_directories(folder / "loop");
    fs::create_directories(folder / "slaves");
    std::ofstream(folder / "loop/backing_file") << backingFile << "\n";
    link(sys_ / "block" / name, folder);
    link(sys_ / "class/block" / name, folder);
    link(sys_ / "dev/block" / (std::to_string(major) + ":" + std::to_string(minor)), folder);
}

void FakeSysfs::mount(const fs::path& mountPoint, unsigned major, unsigned minor, const std::string& type,
                      const std::string& source) {
    fs::create_directories(mountPoint);
    std::ostringstream line;
    // Mount ids start at 100 and rise by one per call: the first mount of 8:1 at /mnt/x as ext4
    // from /dev/sda1 writes "100 1 8:1 / /mnt/x rw - ext4 /dev/sda1 rw".
    line << nextMountId_++ << " 1 " << major << ":" << minor << " / " << mountPoint.string() << " rw - " << type << " "
         << source << " rw\n";
    mountInfo_ += line.str();
    // The whole accumulated table is rewritten on each call.
    dir_.write("mountinfo", mountInfo_);
}

fs::path FakeSysfs::writeSmartctl(const std::string& body) const {
    // The script first writes each argument on its own line to smartctl-args, then runs `body`.
    smartctl_ = dir_.write("bin/smartctl", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (dir_ / "smartctl-args").string() +
                                               "\"\n" + body + "\n");
    // owner_all makes the script executable; smartctl_ is mutable so this const method can record
    // it for sources().
    fs::permissions(smartctl_, fs::perms::owner_all);
    return smartctl_;
}

DiskInfo::Sources FakeSysfs::sources(std::chrono::milliseconds timeout) const {
    DiskInfo::Sources sources;
    sources.sysfs = sys_;
    sources.mountTable = dir_ / "mountinfo";
    sources.devices = "/dev";
    // A program that cannot start stands for "smartctl is not installed".
    sources.smartctl = smartctl_.empty() ? dir_ / "bin/no-smartctl" : smartctl_;
    sources.smartctlTimeout = timeout;
    return sources;
}

// If the script never ran, the file is missing and the result is an empty string.
std::string FakeSysfs::smartctlArguments() const {
    std::ifstream in(dir_ / "smartctl-args");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace pebblenook::test
