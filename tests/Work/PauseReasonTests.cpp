#include "PebblenookCore/Work/Scheduler.hpp"

#include "PebblenookCore/Platform/SystemTexts.hpp"
#include "Support/CatalogFixture.hpp"
#include "Support/FakeSysfs.hpp"
#include "Work/FakeWork.hpp"

#include <gtest/gtest.h>

namespace pebblenook::test {
namespace {

class PauseReason : public CatalogFixture {
protected:
    std::shared_ptr<FakeInstantClock> clock = std::make_shared<FakeInstantClock>();
    FakeSysfs sysfs;
    DiagnosticsLog log;

    std::optional<std::string> reasonWith(const SchedulerSettings& settings) { return reasonWith(settings, sysfs); }

    std::optional<std::string> reasonWith(const SchedulerSettings& settings, const FakeSysfs& tree) {
        Scheduler scheduler(catalog, {}, clock, platform::PowerState(tree.root()), log.diagnostics);
        scheduler.setSettings(settings);
        return scheduler.pauseReason();
    }

    void onBattery(int percent, FakeSysfs& tree) {
        tree.adapter(false);
        tree.battery(percent, "Discharging");
    }
    void onBattery(int percent) { onBattery(percent, sysfs); }
    void onMains(int percent, FakeSysfs& tree) {
        tree.adapter(true);
        tree.battery(percent, "Charging");
    }
    void critical() { sysfs.zone(0, 100000, {{"passive", 80000}, {"critical", 100000}}); }
    void serious() { sysfs.zone(0, 90000, {{"passive", 80000}, {"critical", 100000}}); }
};

TEST_F(PauseReason, BatteryBelowTheThresholdPausesOnlyOnBattery) {
    struct Case {
        bool battery;
        int percent;
        int threshold;
        bool whileOnBattery;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {true, 29, 30, false, "Battery below 30%"},
        {true, 30, 30, false, std::nullopt},
        {false, 5, 30, false, std::nullopt},
        {true, 3, 0, false, std::nullopt},
        {true, 3, -5, false, std::nullopt},
        {true, 49, 50, false, "Battery below 50%"},  // the threshold is named, not the charge
        {true, 10, 30, true, "On battery"},          // tested first
        {true, 90, 0, true, "On battery"},
        {false, 90, 30, true, std::nullopt},
    };
    for (const auto& c : cases) {
        FakeSysfs tree;
        c.battery ? onBattery(c.percent, tree) : onMains(c.percent, tree);
        SchedulerSettings settings;
        settings.pauseOnBatteryBelow = c.threshold;
        settings.pauseWhileOnBattery = c.whileOnBattery;
        EXPECT_EQ(reasonWith(settings, tree), c.reason)
            << (c.battery ? "battery " : "mains ") << c.percent << "% threshold " << c.threshold;
    }
}

TEST_F(PauseReason, AMachineWithoutBatteryNeverPausesForIt) {
    SchedulerSettings settings;
    settings.pauseWhileOnBattery = true;
    settings.pauseOnBatteryBelow = 100;
    EXPECT_EQ(reasonWith(settings), std::nullopt);
}

TEST_F(PauseReason, RulesAreTestedInOrder) {
    onBattery(10);
    critical();
    clock->set(localTime(23));
    SchedulerSettings settings;
    settings.quietHours = SchedulerSettings::QuietHours{22, 7};
    settings.userPaused = true;
    EXPECT_EQ(reasonWith(settings), "Paused");
    settings.userPaused = false;
    EXPECT_EQ(reasonWith(settings), std::string(platform::SystemTexts::tooHot));
}

TEST_F(PauseReason, OnlyCriticalHeatPauses) {
    serious();
    EXPECT_EQ(reasonWith({}), std::nullopt);
    critical();
    EXPECT_EQ(reasonWith({}), "Computer is too hot");
}

TEST_F(PauseReason, QuietHoursWrapPastMidnightAndAnEmptyWindowNeverPauses) {
    struct Case {
        int start, end, hour, minute;
        bool quiet;
    };
    const Case cases[] = {
        {22, 7, 21, 59, false}, {22, 7, 22, 0, true}, {22, 7, 0, 30, true}, {22, 7, 6, 59, true},
        {22, 7, 7, 0, false},   {1, 5, 0, 59, false}, {1, 5, 1, 0, true},   {1, 5, 4, 59, true},
        {1, 5, 5, 0, false},    {8, 8, 8, 0, false},  {8, 8, 7, 0, false},  {8, 8, 20, 0, false},
        {0, 24, 23, 0, true},  // hours outside 0 to 23 are taken as they are
    };
    for (const auto& c : cases) {
        clock->set(localTime(c.hour, c.minute));
        SchedulerSettings settings;
        settings.quietHours = SchedulerSettings::QuietHours{c.start, c.end};
        EXPECT_EQ(reasonWith(settings), c.quiet ? std::optional<std::string>("Quiet hours") : std::nullopt)
            << c.start << " to " << c.end << " at " << c.hour << ":" << c.minute;
    }
    clock->set(localTime(23));
    EXPECT_EQ(reasonWith({}), std::nullopt);
}

TEST(SchedulerSettings, DefaultsAreThoseOfTheSettingsView) {
    const SchedulerSettings settings;
    EXPECT_EQ(settings.pauseOnBatteryBelow, 30);
    EXPECT_FALSE(settings.pauseWhileOnBattery);
    EXPECT_EQ(settings.quietHours, std::nullopt);
    EXPECT_EQ(settings.concurrentWorkers, 2);
    EXPECT_FALSE(settings.userPaused);
}

} // namespace
} // namespace pebblenook::test
