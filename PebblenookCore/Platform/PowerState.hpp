#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace pebblenook::platform {

// Power and heat as the kernel reports them under sysfs: power supplies in
// class/power_supply, thermal zones in class/thermal, the platform profile in
// firmware/acpi. Every probe reads afresh; missing or unreadable files count
// as mains power, no known charge, normal heat and no low-power mode.
class PowerState {
public:
    // The four heat levels, coolest first.
    enum class Thermal { nominal, fair, serious, critical };

    static constexpr std::string_view defaultRoot = "/sys";

    explicit PowerState(std::filesystem::path sysfsRoot = std::filesystem::path(defaultRoot))
        : root_(std::move(sysfsRoot)) {}

    // True when no external supply is online and a system battery powers the machine.
    bool onBattery() const;
    // The charge of the first system battery (in name order) that reports one, 0 to 100.
    std::optional<int> batteryPercent() const;
    // The hottest zone's level against its trip points.
    Thermal thermalState() const;
    // The platform profile is "low-power".
    bool lowPowerMode() const;

    const std::filesystem::path& root() const noexcept { return root_; }

private:
    std::filesystem::path root_;
};

} // namespace pebblenook::platform
