#pragma once

#include "Pebblenook/AppModel/AppWindows.hpp"
#include "Pebblenook/PebblenookApp/AppVersion.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

namespace pebblenook::app {

class AppModel;
class GlobalHotKey;
class SearchPanel;
class UpdateChecker;

// Receives the application's events and owns the windows the application object
// does not: the quick-search panel, the welcome and what's-new panels, the
// Selects window and the clip windows. Runs the launch and quit sequences and
// holds the global shortcut. One exists while the application runs; menus reach
// it through shared() and do nothing while there is none; views ask the model's
// windows(), which it is while it lives.
class AppDelegate : public QObject, public AppWindows {
    Q_OBJECT
public:
    // None before the delegate exists or after it is gone.
    static AppDelegate* shared();

    // Release whose notes the what's-new panel shows (the application's version);
    // stored once they were dealt with.
    static constexpr std::string_view whatsNewRelease = kAppVersion;
    static constexpr std::string_view welcomeShownKey = "welcome_shown";
    static constexpr std::string_view whatsNewSeenKey = "whatsnew_seen";
    static constexpr int welcomeDelayMs = 400;
    static constexpr int whatsNewDelayMs = 800;
    static constexpr int transcriberShutdownSeconds = 5;

    explicit AppDelegate(AppModel& model, QObject* parent = nullptr);
    ~AppDelegate() override;

    AppModel& model() const noexcept { return model_; }

    // Launch, once the event loop runs: developer modes, the global shortcut, the
    // first-run or what's-new panel, the vector-model warm-up.
    void applicationDidFinishLaunching();
    // Quit: stops the drive manager, then the transcriber (at most 5 s).
    void applicationWillTerminate();

    // Brings the clip window of the file forward, or opens one positioned near `at`.
    void showMarker(std::int64_t fileId, std::optional<double> at) override;
    // Opens (once) and brings forward the Selects window, re-reading the selects.
    void showSelects() override;
    // The preview window (QuickLook).
    void setPreview(const std::vector<PreviewCandidate>& candidates, std::optional<std::int64_t> selected) override;
    void togglePreview() override;
    bool previewShown() const override;
    void showWelcome();
    void showWhatsNew();
    // Brings the library window forward, if one is open.
    void focusLibrary();
    // Opens the library window when closed, then fronts it (the tray window's "Open Library").
    void showLibrary();
    // Opens and fronts the settings window.
    void showSettings();
    // Hides a shown quick-search panel, else shows it (created on first use).
    void toggleSearchPanel();

    // The global shortcut: registers the stored one, registers and stores a new
    // one, or goes back to the default. A taken shortcut is reported in
    // AppModel::hotKeyMessage(); see GlobalHotKey for the stored form.
    void applyHotKey();
    void setHotKey(std::uint32_t code, std::uint32_t mods, const QString& label);
    void resetHotKey();

    // Writes the diagnostic report to the private temporary folder, then offers to
    // mail it to support or show it in the file manager. Returns at once.
    void sendDiagnosticReport();
    // Where a report made at this local time goes: "Pebblenook-Diagnostics-yyyy-MM-dd-HHmm.txt".
    static std::filesystem::path reportFile(const std::filesystem::path& folder, const class QDateTime& at);

    // Whether the application starts when the user logs in (an XDG autostart entry).
    static bool launchAtLogin();
    static void setLaunchAtLogin(bool on);

    UpdateChecker& updater() const noexcept { return *updater_; }

    // Windows for the application object and tests; none until first shown.
    void setLibraryWindow(QWidget* window) { libraryWindow_ = window; }
    void setSettingsWindow(QWidget* window) { settingsWindow_ = window; }
    // The new-drive question: while it is on screen it keeps the keyboard.
    void setDrivePrompt(QWidget* prompt) { drivePrompt_ = prompt; }
    SearchPanel* searchPanel() const noexcept { return searchPanel_.get(); }
    QWidget* welcomePanel() const noexcept { return welcomePanel_.get(); }
    QWidget* whatsNewPanel() const noexcept { return whatsNewPanel_.get(); }
    const GlobalHotKey* hotKey() const noexcept { return hotKey_.get(); }
    const std::map<std::int64_t, QPointer<QWidget>>& markerWindows() const noexcept { return markerWindows_; }
    QWidget* selectsWindow() const noexcept { return selectsWindow_.get(); }

Q_SIGNALS:
    // A diagnostic report was written (or its writing failed) to this file; the
    // choice of what to do with it is offered next.
    void reportReady(const QString& file);

private:
    // A settings row; none when the read fails, the row is missing or empty.
    std::optional<std::string> stored(std::string_view key) const;
    void store(std::string_view key, const std::string& value) const;
    std::unique_ptr<GlobalHotKey> makeHotKey(std::uint32_t code, std::uint32_t mods);
    void offerReport(const std::filesystem::path& file);
    // Shows the welcome or what's-new panel in front, centred, with the keyboard unless
    // the new-drive question is on screen.
    void showSheet(QWidget& sheet);

    AppModel& model_;
    std::unique_ptr<UpdateChecker> updater_;
    std::unique_ptr<SearchPanel> searchPanel_;
    std::unique_ptr<GlobalHotKey> hotKey_;
    std::map<std::int64_t, QPointer<QWidget>> markerWindows_;
    std::unique_ptr<QWidget> selectsWindow_;
    std::unique_ptr<QWidget> whatsNewPanel_;
    std::unique_ptr<QWidget> welcomePanel_;
    QPointer<QWidget> libraryWindow_;
    QPointer<QWidget> settingsWindow_;
    QPointer<QWidget> drivePrompt_;
    bool settingsPlaced_ = false;
};

} // namespace pebblenook::app
