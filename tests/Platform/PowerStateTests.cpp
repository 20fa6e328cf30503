/*
 * Tests that PowerState reads power supplies, thermal zones and the platform profile beneath the
 * sysfs root it is given, with a fake tree built for each case. The cases fix the defaults when
 * nothing is there, the rule that an adapter's online state outweighs a battery's status, and
 * which supplies count as the machine's battery. They also cover how the charge percent is derived
 * and how zone temperatures map to thermal states through trip points.
 */
#include "PebblenookCore/Platform/PowerState.hpp"

#include "Support/FakeSysfs.hpp"

#include <gtest/gtest.h>

using pebblenook::platform::PowerState;
using pebblenook::test::FakeSysfs;

namespace {

using Thermal = PowerState::Thermal;

// A root that does not exist gives the same defaults as an empty tree.
TEST(PowerStateOnFakeSysfs, EmptyTreeMeansMainsWithNoChargeNormalHeatAndNoLowPower) {
    FakeSysfs sysfs;
    const PowerState power(sysfs.root());
    EXPECT_FALSE(power.onBattery());
    EXPECT_EQ(power.batteryPercent(), std::nullopt);
    EXPECT_EQ(power.thermalState(), Thermal::nominal);
    EXPECT_FALSE(power.lowPowerMode());
    EXPECT_FALSE(PowerState("/nonexistent/sys").onBattery());
}

TEST(PowerStateOnFakeSysfs, BatteryPowersTheMachineOnlyWhenNoAdapterIsOnline) {
    struct Case {
        const char* what;
        int adapter;  // -1 none listed, 0 offline, 1 online
        const char* status;
        bool onBattery;
    };
    // Once an adapter is listed, its online state alone decides, whatever the battery says. With
    // none listed, the battery's status decides: discharging means on battery, charging does not.
    const Case cases[] = {
        {"adapter offline", 0, "Discharging", true},
        {"adapter offline, battery says not charging", 0, "Not charging", true},
        {"adapter online, battery full", 1, "Full", false},
        {"adapter online although the battery says discharging", 1, "Discharging", false},
        {"no adapter listed, battery discharging", -1, "Discharging", true},
        {"no adapter listed, battery charging", -1, "Charging", false},
    };
    for (const auto& c : cases) {
        FakeSysfs sysfs;
        if (c.adapter >= 0) sysfs.adapter(c.adapter == 1);
        sysfs.battery(50, c.status);
        EXPECT_EQ(PowerState(sysfs.root()).onBattery(), c.onBattery) << c.what;
    }
}

TEST(PowerStateOnFakeSysfs, PeripheralBatteriesAndUSBPortsDoNotCount) {
    FakeSysfs sysfs;
    // A battery of scope Device is ignored for both answers, and an offline USB supply does not
    // put the machine on battery.
    sysfs.supply("hid-mouse-battery",
                 {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}, {"capacity", "12"}});
    sysfs.supply("ucsi-source-psy-1", {{"type", "USB"}, {"online", "0"}});
    const PowerState desktop(sysfs.root());
    EXPECT_FALSE(desktop.onBattery());
    EXPECT_EQ(desktop.batteryPercent(), std::nullopt);
}

TEST(PowerStateOnFakeSysfs, ChargeComesFromCapacityOrFromEnergyOrChargeCounters) {
    FakeSysfs sysfs;
    // BAT0 is marked absent, so its capacity of 90 goes unused. BAT1 has only energy counters:
    // 29999 * 100 / 100000 = 29.999, kept as 29.
    sysfs.supply("BAT0", {{"type", "Battery"}, {"present", "0"}, {"capacity", "90"}});  // removed battery
    sysfs.supply("BAT1", {{"type", "Battery"}, {"energy_now", "29999"}, {"energy_full", "100000"}});
    EXPECT_EQ(PowerState(sysfs.root()).batteryPercent(), 29);  // truncated, not rounded

    FakeSysfs counters;
    // BAT0's zero maximum gives no percent, so BAT1 alone is used: 3000 * 100 / 4000 = 75.
    counters.supply("BAT0", {{"type", "Battery"}, {"charge_now", "4000"}, {"charge_full", "0"}});
    counters.supply("BAT1", {{"type", "Battery"}, {"charge_now", "3000"}, {"charge_full", "4000"}});
    EXPECT_EQ(PowerState(counters.root()).batteryPercent(), 75);  // BAT0 has no usable maximum

    FakeSysfs garbage;
    // An unparsable capacity gives no percent rather than zero.
    garbage.supply("BAT0", {{"type", "Battery"}, {"capacity", "lots"}});
    EXPECT_EQ(PowerState(garbage.root()).batteryPercent(), std::nullopt);
}

TEST(PowerStateOnFakeSysfs, HeatIsTheHighestTripPointReachedInAnyZone) {
    struct Case {
        long temperature;
        Thermal expected;
    };
    // Temperatures and trips are in millidegrees. Reaching active gives fair, passive gives
    // serious, and hot or critical gives critical. The second active trip at 0 is always reached,
    // yet 40000 stays nominal, so a zero trip does not count.
    const std::vector<std::pair<std::string, long>> trips = {
        {"active", 50000}, {"passive", 80000}, {"hot", 95000}, {"critical", 105000}, {"active", 0}};
    // A trip is reached at equality (50000 is fair). 85000 passes the active and passive trips, so
    // the highest is passive: serious. 95000 reaches hot: critical. Zone 0 at 30000 stays below
    // its own trip, so zone 1 sets the state.
    const Case cases[] = {{40000, Thermal::nominal}, {50000, Thermal::fair},     {85000, Thermal::serious},
                          {95000, Thermal::critical}, {110000, Thermal::critical}};
    for (const auto& c : cases) {
        FakeSysfs sysfs;
        sysfs.zone(0, 30000, {{"critical", 100000}});
        sysfs.zone(1, c.temperature, trips);
        EXPECT_EQ(PowerState(sysfs.root()).thermalState(), c.expected) << c.temperature;
    }
}

TEST(PowerStateOnFakeSysfs, LowPowerModeIsTheLowPowerPlatformProfile) {
    FakeSysfs sysfs;
    // The profile file is rewritten between reads, and each new PowerState sees the current text.
    // Only low-power counts.
    sysfs.platformProfile("balanced");
    EXPECT_FALSE(PowerState(sysfs.root()).lowPowerMode());
    sysfs.platformProfile("low-power");
    EXPECT_TRUE(PowerState(sysfs.root()).lowPowerMode());
}

} // namespace
