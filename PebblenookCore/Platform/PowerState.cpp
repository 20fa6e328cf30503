#include "PebblenookCore/Platform/PowerState.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace pebblenook::platform {

namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute, without trailing blanks; none when unreadable.
std::optional<std::string> attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r' || line.back() == '\t')) {
        line.pop_back();
    }
    return line;
}

std::optional<long long> number(const fs::path& file) {
    const auto text = attribute(file);
    if (!text || text->empty()) return std::nullopt;
    long long value = 0;
    const auto* end = text->data() + text->size();
    const auto [last, error] = std::from_chars(text->data(), end, value);
    if (error != std::errc() || last != end) return std::nullopt;
    return value;
}

// Entries of a sysfs class folder, sorted by name so the probes answer the same way every time.
std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> result;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        result.push_back(it->path());
    }
    std::sort(result.begin(), result.end());
    return result;
}

// A battery that powers the machine, not the battery of a mouse or a keyboard ("Device" scope).
bool isSystemBattery(const fs::path& supply) {
    if (attribute(supply / "type") != "Battery") return false;
    if (attribute(supply / "scope") == "Device") return false;
    return number(supply / "present").value_or(1) != 0;
}

std::optional<int> percentOf(const fs::path& battery) {
    if (const auto capacity = number(battery / "capacity"); capacity && *capacity >= 0) {
        return int(std::min<long long>(*capacity, 100));
    }
    for (const auto& [now, full] : {std::pair{"energy_now", "energy_full"}, std::pair{"charge_now", "charge_full"}}) {
        const auto current = number(battery / now);
        const auto maximum = number(battery / full);
        if (current && maximum && *maximum > 0 && *current >= 0) {
            return int(std::min<long long>(*current * 100 / *maximum, 100));
        }
    }
    return std::nullopt;
}

PowerState::Thermal levelOfTrip(std::string_view type) {
    if (type == "critical" || type == "hot") return PowerState::Thermal::critical;
    if (type == "passive") return PowerState::Thermal::serious;
    if (type == "active") return PowerState::Thermal::fair;
    return PowerState::Thermal::nominal;
}

} // namespace

bool PowerState::onBattery() const {
    bool adapterSeen = false;
    bool batteryPresent = false;
    bool discharging = false;
    for (const auto& supply : entries(root_ / "class" / "power_supply")) {
        if (isSystemBattery(supply)) {
            batteryPresent = true;
            discharging = discharging || attribute(supply / "status") == "Discharging";
            continue;
        }
        if (attribute(supply / "type") == "Battery") continue;  // a peripheral's battery
        const auto online = number(supply / "online");
        if (!online) continue;
        if (*online != 0) return false;
        adapterSeen = true;
    }
    // Without a listed adapter only the battery's own word tells; with every adapter offline
    // the battery must be what runs the machine.
    return discharging || (adapterSeen && batteryPresent);
}

std::optional<int> PowerState::batteryPercent() const {
    for (const auto& supply : entries(root_ / "class" / "power_supply")) {
        if (!isSystemBattery(supply)) continue;
        if (const auto percent = percentOf(supply)) return percent;
    }
    return std::nullopt;
}

PowerState::Thermal PowerState::thermalState() const {
    auto hottest = Thermal::nominal;
    for (const auto& zone : entries(root_ / "class" / "thermal")) {
        if (zone.filename().string().rfind("thermal_zone", 0) != 0) continue;
        if (attribute(zone / "mode") == "disabled") continue;
        const auto temperature = number(zone / "temp");
        if (!temperature) continue;
        for (int index = 0;; ++index) {
            const auto prefix = "trip_point_" + std::to_string(index);
            const auto type = attribute(zone / (prefix + "_type"));
            if (!type) break;
            const auto tripTemperature = number(zone / (prefix + "_temp"));
            // Unused trip points read 0 or less.
            if (!tripTemperature || *tripTemperature <= 0 || *temperature < *tripTemperature) continue;
            hottest = std::max(hottest, levelOfTrip(*type));
        }
    }
    return hottest;
}

bool PowerState::lowPowerMode() const {
    return attribute(root_ / "firmware" / "acpi" / "platform_profile") == "low-power";
}

} // namespace pebblenook::platform
