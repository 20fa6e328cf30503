/*
 * Tests how setting text is parsed, and how the app model loads, defaults, stores and hands on its
 * settings. SettingText::integer accepts only a whole signed decimal within the int64 range, and
 * SettingText::flag accepts only the exact text "1". The model tests open the fixture's catalogue,
 * seed rows, build a model and then read both the model's getters and the stored rows. Rows that
 * don't parse load as their defaults and are written back. A setter writes every row and passes
 * the settings to the scheduler, which gets quiet hours only while they are enabled.
 */
#include "AppModelFixture.hpp"

#include "Pebblenook/AppModel/SettingText.hpp"

#include <limits>

namespace pebblenook::test {
namespace {

using app::AppModel;
using app::SettingText;

// The cases pin the rules: a sign is optional and leading zeros are allowed. Both int64 bounds
// parse, and one past the maximum gives nullopt. Any space, suffix, exponent or hex prefix rejects
// the whole text.
TEST(SettingText, IntegersAreTheWholeTextOrNothing) {
    const struct {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"30", 30},
        {"+25", 25},
        {"-5", -5},
        {"0", 0},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"30%", std::nullopt},
        {" 30", std::nullopt},
        {"30 ", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& c : cases) {
        // The text is streamed between quotes so that a failure shows leading or trailing spaces.
        EXPECT_EQ(SettingText::integer(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(SettingText, OnlyOneIsTrue) {
    EXPECT_TRUE(SettingText::flag("1"));
    // "01" and " 1" being false shows that flag compares the exact text rather than parsing a
    // number.
    for (const char* text : {"0", "true", "yes", " 1", "01", ""}) EXPECT_FALSE(SettingText::flag(text)) << text;
}

// The defaults are 30, off, off, 22 and 7, and the catalogue must hold them as text after the
// start.
TEST_F(AppModelTest, EmptySettingsGiveTheDefaultsAndStoreThem) {
    auto model = makeModel();
    EXPECT_EQ(model->pauseOnBatteryBelow(), 30);
    EXPECT_FALSE(model->pauseWhileOnBattery());
    EXPECT_FALSE(model->quietHoursEnabled());
    EXPECT_EQ(model->quietStart(), 22);
    EXPECT_EQ(model->quietEnd(), 7);

    Catalog& catalog = model->catalog();
    EXPECT_EQ(setting(catalog, "pauseOnBatteryBelow"), "30");
    EXPECT_EQ(setting(catalog, "pauseWhileOnBattery"), "0");
    EXPECT_EQ(setting(catalog, "quietHoursEnabled"), "0");
    EXPECT_EQ(setting(catalog, "quietStart"), "22");
    EXPECT_EQ(setting(catalog, "quietEnd"), "7");

    const SchedulerSettings applied = model->scheduler().settings();
    EXPECT_EQ(applied.pauseOnBatteryBelow, 30);
    EXPECT_FALSE(applied.pauseWhileOnBattery);
    // This stays nullopt even though the start and end hours are set, because quiet hours are
    // disabled.
    EXPECT_EQ(applied.quietHours, std::nullopt);
}

TEST_F(AppModelTest, StoredRowsLoadByTheSettingsRules) {
    {
        // The scope closes this catalogue before the model opens the same paths, so the rows are
        // stored first.
        Catalog catalog(paths);
        catalog.setSetting("pauseOnBatteryBelow", "+25");
        // "true" is not "1", so this loads as false and is written back as "0".
        catalog.setSetting("pauseWhileOnBattery", "true");
        catalog.setSetting("quietHoursEnabled", "1");
        catalog.setSetting("quietStart", "23");
        // An empty end hour falls back to 7, which gives the scheduler QuietHours{23, 7}.
        catalog.setSetting("quietEnd", "");
    }
    auto model = makeModel();
    EXPECT_EQ(model->pauseOnBatteryBelow(), 25);
    EXPECT_FALSE(model->pauseWhileOnBattery());
    EXPECT_TRUE(model->quietHoursEnabled());
    EXPECT_EQ(model->quietStart(), 23);
    EXPECT_EQ(model->quietEnd(), 7);
    // What was loaded is written back, the unparsable rows as their defaults.
    EXPECT_EQ(setting(model->catalog(), "pauseOnBatteryBelow"), "25");
    EXPECT_EQ(setting(model->catalog(), "pauseWhileOnBattery"), "0");
    EXPECT_EQ(setting(model->catalog(), "quietEnd"), "7");
    EXPECT_EQ(model->scheduler().settings().quietHours, (SchedulerSettings::QuietHours{23, 7}));
}

TEST_F(AppModelTest, UnparsableBatteryLimitsLoadTheDefaultAndNegativeOnesStay) {
    const struct {
        const char* stored;
        std::int64_t loaded;
    } cases[] = {{" 30", 30}, {"30%", 30}, {"", 30}, {"-5", -5}, {"+25", 25}};
    for (const auto& c : cases) {
        // The temporary catalogue is destroyed at the end of the statement, before the model
        // opens. Each pass overwrites the same row.
        Catalog(paths).setSetting("pauseOnBatteryBelow", c.stored);
        auto model = makeModel();
        EXPECT_EQ(model->pauseOnBatteryBelow(), c.loaded) << '"' << c.stored << '"';
        EXPECT_EQ(model->scheduler().settings().pauseOnBatteryBelow, c.loaded) << '"' << c.stored << '"';
    }
}

TEST_F(AppModelTest, SettingsSurviveARelaunch) {
    {
        // The first model is destroyed at the end of the block, so the second one must read its
        // values back from the catalogue.
        auto model = makeModel();
        model->setPauseWhileOnBattery(true);
        model->setQuietHoursEnabled(true);
        model->setQuietStart(23);
    }
    auto model = makeModel();
    EXPECT_TRUE(model->pauseWhileOnBattery());
    EXPECT_TRUE(model->quietHoursEnabled());
    EXPECT_EQ(model->quietStart(), 23);
    EXPECT_EQ(setting(model->catalog(), "pauseWhileOnBattery"), "1");
    EXPECT_EQ(setting(model->catalog(), "quietHoursEnabled"), "1");
    EXPECT_EQ(setting(model->catalog(), "quietStart"), "23");
}

TEST_F(AppModelTest, AChangeWritesEveryRowAndHandsQuietHoursOnlyWhenEnabled) {
    auto model = makeModel();
    // Only the start hour changes next, yet the stale end row comes back as "7", which shows that
    // a change writes every row.
    model->catalog().setSetting("quietEnd", "stale");
    model->setQuietStart(21);
    EXPECT_EQ(setting(model->catalog(), "quietStart"), "21");
    EXPECT_EQ(setting(model->catalog(), "quietEnd"), "7");
    EXPECT_EQ(model->scheduler().settings().quietHours, std::nullopt);

    model->setQuietHoursEnabled(true);
    EXPECT_EQ(model->scheduler().settings().quietHours, (SchedulerSettings::QuietHours{21, 7}));

    // The user's pause switch belongs to the menu-bar window and is carried over untouched.
    SchedulerSettings paused = model->scheduler().settings();
    paused.userPaused = true;
    // userPaused is set on the scheduler directly. The next setter must merge it into what it
    // hands over, not replace it.
    model->scheduler().setSettings(paused);
    model->setPauseOnBatteryBelow(50);
    EXPECT_TRUE(model->scheduler().settings().userPaused);
    EXPECT_EQ(model->scheduler().settings().pauseOnBatteryBelow, 50);
}

} // namespace
} // namespace pebblenook::test
