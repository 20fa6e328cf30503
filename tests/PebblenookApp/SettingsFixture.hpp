#pragma once

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/PebblenookApp/ShellActions.hpp"
#include "Support/FakeClock.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pebblenook::test {

// The application shell as the views see it, recording what they ask. A fake
// because a real delegate grabs keys on the X server and opens windows; it
// answers as the shell does (a refused registration reads back off).
class FakeShell final : public app::ShellActions {
public:
    struct HotKey {
        std::uint32_t keysym = 0;
        std::uint32_t modifiers = 0;
        QString label;
        bool operator==(const HotKey&) const = default;
    };

    FakeShell() { install(this); }
    ~FakeShell() override { install(nullptr); }

    bool launchAtLogin() const override { return loginItem; }
    bool updateFeed() const override { return feed; }
    void setLaunchAtLogin(bool on) override { loginItem = on && !refuseLoginItem; }
    bool automaticUpdateChecks() const override { return automaticChecks; }
    void setAutomaticUpdateChecks(bool on) override { automaticChecks = on; }
    void checkForUpdates() override { ++updateChecks; }
    void setHotKey(std::uint32_t keysym, std::uint32_t modifiers, const QString& label) override {
        hotKeys.push_back({keysym, modifiers, label});
    }
    void resetHotKey() override { ++resets; }
    void toggleSearchPanel() override { ++searchToggles; }
    void focusLibrary() override { ++libraryFocuses; }
    void showSettings() override { ++settingsShown; }

    bool loginItem = false;
    bool refuseLoginItem = false;
    bool feed = true;
    bool automaticChecks = true;
    int updateChecks = 0;
    std::vector<HotKey> hotKeys;
    int resets = 0;
    int searchToggles = 0;
    int libraryFocuses = 0;
    int settingsShown = 0;
};

// A model on a catalogue of its own in a temporary folder (screenshot mode: no
// drive manager, no log), with no volumes of the host and no background workers.
class SettingsModelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Changes to the options before the model is made.
    virtual void adjust(app::AppModel::Options&) {}

    // Hands the model what was queued for it and waits for its reads, until quiet.
    void deliver();
    std::int64_t addDrive(const std::string& name, bool mounted);
    std::optional<std::string> setting(std::string_view key) const;

    TempDirectory dir{"pebblenook-settings"};
    // The desktop's autostart folder is the test's own.
    std::string configHome = (dir.path() / "config").string();
    ScopedEnvironment configVariable{"XDG_CONFIG_HOME", configHome.c_str()};
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    Diagnostics diagnostics{clock};
    std::unique_ptr<app::AppModel> model;
};

} // namespace pebblenook::test
