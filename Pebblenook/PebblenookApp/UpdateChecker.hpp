#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pebblenook::app {

// The application's small updater: reads the release feed set at build time
// (PEBBLENOOK_UPDATE_FEED, a JSON object {"version": "1.5", "url": "https://..."}),
// compares the version with this build's and offers the release's download page.
// Nothing is downloaded or installed here; the page opens in the browser.
class UpdateChecker : public QObject {
    Q_OBJECT
public:
    // The user default of the automatic-checks switch (on when never set).
    static constexpr const char* automaticChecksKey = "automaticUpdateChecks";
    static constexpr std::chrono::hours checkInterval{24};
    // The most a feed may hold; a longer answer is no feed of ours.
    static constexpr std::size_t feedLimit = 64 * 1024;

    struct Release {
        QString version;
        QUrl page;
        bool operator==(const Release&) const = default;
    };

    struct Options {
        // The feed address; empty: no feed, checks say so.
        std::string feed;
        // Certificates to trust instead of the system's (a test server's own).
        std::filesystem::path caFile;
        // This build's version.
        std::string version;
    };

    explicit UpdateChecker(Options options, QObject* parent = nullptr);
    ~UpdateChecker() override;

    // Starts the automatic checks (when switched on): one soon, then every checkInterval.
    void start();
    bool started() const noexcept { return started_; }

    // Whether this build names a release feed; without one nothing is ever checked.
    bool hasFeed() const noexcept { return !options_.feed.empty(); }
    // Off whenever the build names no feed, whatever the user chose.
    bool automaticChecks() const;
    void setAutomaticChecks(bool on);

    // The user's "Check for Updates…": checks now and says what it found in a dialog.
    void checkForUpdates();
    // Checks in the background; `checked` tells the outcome. `fromUser` is passed on.
    void check(bool fromUser);

    // The release a feed text names; none when it is not a feed or its page is not https.
    static std::optional<Release> parseFeed(std::string_view text);
    // Whether dotted version `candidate` is later than `current` ("1.10" > "1.9").
    static bool isNewer(std::string_view candidate, std::string_view current);

Q_SIGNALS:
    // After each check: the newer release, or none (up to date); `error` when the
    // feed could not be read.
    void checked(std::optional<pebblenook::app::UpdateChecker::Release> newer, QString error, bool fromUser);

private:
    void announce(const std::optional<Release>& newer, const QString& error, bool fromUser);

    Options options_;
    bool started_ = false;
    bool checking_ = false;
    QTimer timer_;
};

} // namespace pebblenook::app
