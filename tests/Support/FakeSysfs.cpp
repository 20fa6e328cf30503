#include "Support/FakeSysfs.hpp"

namespace pebblenook::test {

void FakeSysfs::supply(const std::string& name, const Attributes& attributes) {
    for (const auto& [attribute, value] : attributes) {
        dir_.write(std::filesystem::path("class/power_supply") / name / attribute, value + "\n");
    }
}

void FakeSysfs::battery(int percent, const std::string& status, const std::string& name) {
    supply(name, {{"type", "Battery"}, {"present", "1"}, {"status", status}, {"capacity", std::to_string(percent)}});
}

void FakeSysfs::zone(int index, long temperature, const std::vector<std::pair<std::string, long>>& trips) {
    const auto folder = std::filesystem::path("class/thermal") / ("thermal_zone" + std::to_string(index));
    dir_.write(folder / "temp", std::to_string(temperature) + "\n");
    for (std::size_t trip = 0; trip < trips.size(); ++trip) {
        const auto prefix = "trip_point_" + std::to_string(trip);
        dir_.write(folder / (prefix + "_type"), trips[trip].first + "\n");
        dir_.write(folder / (prefix + "_temp"), std::to_string(trips[trip].second) + "\n");
    }
}

void FakeSysfs::platformProfile(const std::string& profile) {
    dir_.write("firmware/acpi/platform_profile", profile + "\n");
}

} // namespace pebblenook::test
