#pragma once

#include "PebblenookCore/Drives/DiskInfo.hpp"
#include "Support/TempDirectory.hpp"

#include <string>
#include <vector>

namespace pebblenook::test {

// A made-up sysfs tree, mount table and smartctl in a temporary folder, laid out
// as the kernel and smartmontools lay out the real ones.
class FakeSysfs {
public:
    FakeSysfs();

    // A whole disk at `devicePath` under devices/ (e.g. "pci0000:00/0000:00:14.0/usb2/2-1/host6/block").
    void addDisk(const std::string& name, const std::string& devicePath, unsigned major, unsigned minor,
                 const std::string& rotational, const std::string& model = {});
    void addPartition(const std::string& disk, const std::string& name, unsigned major, unsigned minor);
    // A device-mapper or md device over the given members.
    void addStacked(const std::string& name, unsigned major, unsigned minor, const std::vector<std::string>& members);
    void addLoop(const std::string& name, unsigned major, unsigned minor, const std::string& backingFile);
    // One line of the mount table; `mountPoint` is created on disk.
    void mount(const std::filesystem::path& mountPoint, unsigned major, unsigned minor, const std::string& type,
               const std::string& source);
    // A shell script standing in for smartctl; it keeps its arguments in "smartctl-args".
    std::filesystem::path writeSmartctl(const std::string& body) const;

    DiskInfo::Sources sources(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    std::filesystem::path path(const std::string& relative) const { return dir_ / relative; }
    std::string smartctlArguments() const;

private:
    void link(const std::filesystem::path& from, const std::filesystem::path& to) const;
    std::filesystem::path blockFolder(const std::string& name) const;

    TempDirectory dir_{"pebblenook-sysfs"};
    std::filesystem::path sys_;
    std::string mountInfo_;
    int nextMountId_ = 100;
    mutable std::filesystem::path smartctl_;
};

} // namespace pebblenook::test
