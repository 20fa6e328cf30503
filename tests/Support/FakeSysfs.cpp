#include "Support/FakeSysfs.hpp"

#include <fstream>
#include <sstream>

namespace pebblenook::test {

namespace fs = std::filesystem;

FakeSysfs::FakeSysfs() : sys_(fs::canonical(dir_.path()) / "sys") {
    fs::create_directories(sys_ / "dev/block");
    fs::create_directories(sys_ / "class/block");
    fs::create_directories(sys_ / "block");
    dir_.write("mountinfo");
}

void FakeSysfs::link(const fs::path& from, const fs::path& to) const {
    fs::create_directories(from.parent_path());
    fs::create_symlink(to.lexically_relative(from.parent_path()), from);
}

void FakeSysfs::writeValue(const fs::path& relative, const std::string& value) const {
    dir_.write(fs::path("sys") / relative, value + "\n");
}

void FakeSysfs::attribute(const std::string& disk, const std::string& relative, const std::string& value) const {
    const auto file = blockFolder(disk) / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << value << "\n";
}

fs::path FakeSysfs::blockFolder(const std::string& name) const { return fs::canonical(sys_ / "class/block" / name); }

void FakeSysfs::addDisk(const std::string& name, const std::string& devicePath, unsigned major, unsigned minor,
                        const std::string& rotational, const std::string& model) {
    const auto folder = sys_ / "devices" / devicePath / name;
    fs::create_directories(folder / "queue");
    fs::create_directories(folder / "device");
    std::ofstream(folder / "queue/rotational") << rotational << "\n";
    std::ofstream(folder / "removable") << "0\n";
    std::ofstream(folder / "dev") << major << ":" << minor << "\n";
    if (!model.empty()) std::ofstream(folder / "device/model") << model << "   \n";
    link(sys_ / "block" / name, folder);
    link(sys_ / "class/block" / name, folder);
    link(sys_ / "dev/block" / (std::to_string(major) + ":" + std::to_string(minor)), folder);
}

void FakeSysfs::addPartition(const std::string& disk, const std::string& name, unsigned major, unsigned minor) {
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
    line << nextMountId_++ << " 1 " << major << ":" << minor << " / " << mountPoint.string() << " rw - " << type << " "
         << source << " rw\n";
    mountInfo_ += line.str();
    dir_.write("mountinfo", mountInfo_);
}

fs::path FakeSysfs::writeSmartctl(const std::string& body) const {
    smartctl_ = dir_.write("bin/smartctl", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + (dir_ / "smartctl-args").string() +
                                               "\"\n" + body + "\n");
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
    // As root, so that smartctl is asked; a test of an ordinary user's road says otherwise.
    sources.asRoot = true;
    return sources;
}

std::string FakeSysfs::smartctlArguments() const {
    std::ifstream in(dir_ / "smartctl-args");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void FakeSysfs::supply(const std::string& name, const Attributes& attributes) {
    for (const auto& [attribute, value] : attributes) {
        writeValue(fs::path("class/power_supply") / name / attribute, value);
    }
}

void FakeSysfs::battery(int percent, const std::string& status, const std::string& name) {
    supply(name, {{"type", "Battery"}, {"present", "1"}, {"status", status}, {"capacity", std::to_string(percent)}});
}

void FakeSysfs::zone(int index, long temperature, const std::vector<std::pair<std::string, long>>& trips) {
    const auto folder = fs::path("class/thermal") / ("thermal_zone" + std::to_string(index));
    writeValue(folder / "temp", std::to_string(temperature));
    for (std::size_t trip = 0; trip < trips.size(); ++trip) {
        const auto prefix = "trip_point_" + std::to_string(trip);
        writeValue(folder / (prefix + "_type"), trips[trip].first);
        writeValue(folder / (prefix + "_temp"), std::to_string(trips[trip].second));
    }
}

void FakeSysfs::platformProfile(const std::string& profile) {
    writeValue("firmware/acpi/platform_profile", profile);
}

} // namespace pebblenook::test
