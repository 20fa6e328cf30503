#pragma once

#include "Support/TempDirectory.hpp"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace pebblenook::test {

// A sysfs tree in a temporary folder, holding the power, thermal and platform
// files that the power probes read; hand `root()` to PowerState.
class FakeSysfs {
public:
    using Attributes = std::vector<std::pair<std::string, std::string>>;

    const std::filesystem::path& root() const noexcept { return dir_.path(); }

    // class/power_supply/<name>/<attribute> files, each holding its value and a line feed.
    void supply(const std::string& name, const Attributes& attributes);
    // A mains adapter, online or not.
    void adapter(bool online) { supply("AC", {{"type", "Mains"}, {"online", online ? "1" : "0"}}); }
    // A system battery with a charge and a status word ("Discharging", "Charging", "Full").
    void battery(int percent, const std::string& status, const std::string& name = "BAT0");
    // class/thermal/thermal_zone<index>: temperature and trip points in millidegrees.
    void zone(int index, long temperature, const std::vector<std::pair<std::string, long>>& trips);
    void platformProfile(const std::string& profile);

private:
    TempDirectory dir_{"pebblenook-sysfs"};
};

} // namespace pebblenook::test
