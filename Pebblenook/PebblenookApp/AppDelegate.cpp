#include "Pebblenook/PebblenookApp/AppDelegate.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/AppModel/HandOff.hpp"
#include "Pebblenook/DevTools/PanelSelfTest.hpp"
#include "Pebblenook/DevTools/Snapshotter.hpp"
#include "Pebblenook/AppModel/PlatformWords.hpp"
#include "Pebblenook/PebblenookApp/AppVersion.hpp"
#include "Pebblenook/PebblenookApp/CloseKeys.hpp"
#include "Pebblenook/PebblenookApp/GlobalHotKey.hpp"
#include "Pebblenook/PebblenookApp/QuickLook.hpp"
#include "Pebblenook/PebblenookApp/SearchPanel.hpp"
#include "Pebblenook/PebblenookApp/UpdateChecker.hpp"
#include "Pebblenook/PebblenookApp/WelcomeView.hpp"
#include "Pebblenook/PebblenookApp/WhatsNewView.hpp"
#include "Pebblenook/SelectsViews/ClipMarkerView.hpp"
#include "Pebblenook/SelectsViews/SelectsView.hpp"
#include "PebblenookCore/CLIP/CLIPModel.hpp"
#include "PebblenookCore/Media/Transcriber.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdlib>
#include <utility>

namespace pebblenook::app {

namespace {

AppDelegate* running = nullptr;

void showCentred(QWidget& window) {
    // Shown first: the layout settles the size that is centred.
    window.show();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.raise();
}

void centreAndRaise(QWidget& window) {
    showCentred(window);
    window.activateWindow();
}

// A plain window of the delegate's that only hides when closed.
std::unique_ptr<QWidget> makeWindow(const QString& title, QSize size) {
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window);
    window->setWindowTitle(title);
    window->resize(size);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    return window;
}

// Runs from an installed copy (a bin folder), not from a build folder.
bool installedCopy() {
    const QString folder = QCoreApplication::applicationDirPath();
    return folder.endsWith(QLatin1String("/bin"));
}

} // namespace

AppDelegate* AppDelegate::shared() { return running; }

AppDelegate::AppDelegate(AppModel& model, QObject* parent) : QObject(parent), model_(model) {
    UpdateChecker::Options updates;
    updates.feed = kUpdateFeed;
    updates.version = kAppVersion;
    updater_ = std::make_unique<UpdateChecker>(std::move(updates));
    if (installedCopy() && !model_.screenshotMode()) updater_->start();
    running = this;
    model_.setWindows(this);
}

AppDelegate::~AppDelegate() {
    // Each window's end takes it out of the list, so the list is taken out first.
    const auto windows = std::exchange(markerWindows_, {});
    for (const auto& [id, window] : windows) delete window.data();
    if (&model_.windows() == this) model_.setWindows(nullptr);
    if (running == this) running = nullptr;
}

// --- Launch and quit

void AppDelegate::applicationDidFinishLaunching() {
    if (model_.screenshotMode()) {
        // The screenshot tool renders its scenes off screen; no window of ours shows.
        for (QWidget* window : QApplication::topLevelWidgets()) window->hide();
        Snapshotter::start(model_);
        return;
    }
    applyHotKey();
    // Runs beside the rest of the launch and waits on its own.
    if (PanelSelfTest::requested(std::getenv(PanelSelfTest::variable), model_.screenshotMode())) PanelSelfTest::start(*this);

    bool welcomeScheduled = false;
    if (!stored(welcomeShownKey)) {
        // Written before the panel shows, so a quit within the delay still counts as shown.
        store(welcomeShownKey, "1");
        QTimer::singleShot(welcomeDelayMs, this, [this] { showWelcome(); });
        welcomeScheduled = true;
    }
    if (stored(whatsNewSeenKey) != std::string(whatsNewRelease)) {
        store(whatsNewSeenKey, std::string(whatsNewRelease));
        if (!welcomeScheduled) {
            model_.diagnostics().note("what's new shown for " + std::string(whatsNewRelease));
            QTimer::singleShot(whatsNewDelayMs, this, [this] { showWhatsNew(); });
        }
    }

    // Loads the vector models (or finds them missing) before the first search needs them.
    HandOff::give([&] {
        QThreadPool::globalInstance()->start(
            [models = model_.catalog().paths().models()] {
                const auto taken = HandOff::take();
                CLIPModel::shared(models);
            },
            -1);
    });
}

void AppDelegate::applicationWillTerminate() {
    // First, so that neither quitting nor a walk's end waits for an index build: what is
    // left is built at the next launch.
    model_.catalog().firstWalkHold().stop();
    model_.manager().stop();
    Transcriber::shared().shutdown(transcriberShutdownSeconds);
}

// --- Windows

void AppDelegate::showMarker(std::int64_t fileId, std::optional<double> at) {
    if (const auto open = markerWindows_.find(fileId); open != markerWindows_.end() && open->second) {
        if (open->second->isVisible()) {
            open->second->raise();
            open->second->activateWindow();
            return;
        }
        delete open->second.data();
    }
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("clip-%1").arg(fileId));
    window->setWindowTitle(QStringLiteral("Mark In and Out"));
    window->resize(1040, 640);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ClipMarkerView(model_, fileId, at, window));
    CloseKeys::install(*window);
    markerWindows_[fileId] = window;
    connect(window, &QObject::destroyed, this, [this, fileId, window] {
        const auto entry = markerWindows_.find(fileId);
        if (entry != markerWindows_.end() && (!entry->second || entry->second == window)) markerWindows_.erase(entry);
    });
    centreAndRaise(*window);
}

void AppDelegate::showSelects() {
    bool created = false;
    if (!selectsWindow_) {
        selectsWindow_ = makeWindow(QStringLiteral("Selects"), {760, 480});
        selectsWindow_->layout()->addWidget(new SelectsView(model_, selectsWindow_.get()));
        CloseKeys::install(*selectsWindow_);
        created = true;
    }
    model_.reloadSelects();
    // Centred once: a window the user moved stays where they put it.
    if (created) {
        centreAndRaise(*selectsWindow_);
    } else {
        selectsWindow_->show();
        selectsWindow_->raise();
        selectsWindow_->activateWindow();
    }
}

void AppDelegate::setPreview(const std::vector<PreviewCandidate>& candidates, std::optional<std::int64_t> selected) {
    QuickLook::shared().set(candidates, selected);
}

void AppDelegate::togglePreview() { QuickLook::shared().toggle(); }

bool AppDelegate::previewShown() const { return QuickLook::shared().isVisible(); }

void AppDelegate::showWelcome() {
    if (!welcomePanel_) {
        welcomePanel_ = makeWindow(QStringLiteral("Getting Started"), {520, 440});
        QPointer<QWidget> panel = welcomePanel_.get();
        welcomePanel_->layout()->addWidget(new WelcomeView(
            model_,
            [panel] {
                if (panel) panel->hide();
            },
            welcomePanel_.get()));
        CloseKeys::install(*welcomePanel_);
    }
    showSheet(*welcomePanel_);
}

void AppDelegate::showWhatsNew() {
    if (!whatsNewPanel_) {
        whatsNewPanel_ = makeWindow(QStringLiteral("What's New"), {520, 420});
        QPointer<QWidget> panel = whatsNewPanel_.get();
        whatsNewPanel_->layout()->addWidget(new WhatsNewView(
            model_,
            [panel] {
                if (panel) panel->hide();
            },
            whatsNewPanel_.get()));
        whatsNewPanel_->resize(whatsNewPanel_->sizeHint().expandedTo({520, 1}));
        CloseKeys::install(*whatsNewPanel_);
    }
    showSheet(*whatsNewPanel_);
}

// The sheets come up on their own at launch, when a drive plugged in may already be asked
// about: the name being typed for it, its Space and its Return would go to the sheet. The
// sheet then shows behind the question, which keeps the keyboard. Shown without activating
// (the window manager would give a new window the keyboard), the sheet asks for it itself.
void AppDelegate::showSheet(QWidget& sheet) {
    sheet.setAttribute(Qt::WA_ShowWithoutActivating);
    showCentred(sheet);
    if (drivePrompt_ && drivePrompt_->isVisible()) {
        drivePrompt_->raise();
        drivePrompt_->activateWindow();
        return;
    }
    sheet.activateWindow();
}

void AppDelegate::focusLibrary() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->objectName() == QLatin1String("library")) {
            window->raise();
            window->activateWindow();
            return;
        }
    }
}

void AppDelegate::showLibrary() {
    if (libraryWindow_) libraryWindow_->show();
    focusLibrary();
}

void AppDelegate::showSettings() {
    if (!settingsWindow_) return;
    // Centred the first time; afterwards where the user left it.
    if (!settingsPlaced_) {
        settingsPlaced_ = true;
        centreAndRaise(*settingsWindow_);
        return;
    }
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

void AppDelegate::toggleSearchPanel() {
    if (!searchPanel_) searchPanel_ = std::make_unique<SearchPanel>(model_);
    if (searchPanel_->isVisible()) {
        searchPanel_->hide();
    } else {
        searchPanel_->show();
    }
}

// --- The global shortcut

std::unique_ptr<GlobalHotKey> AppDelegate::makeHotKey(std::uint32_t code, std::uint32_t mods) {
    QPointer<AppDelegate> delegate = this;
    return std::make_unique<GlobalHotKey>(code, mods, [delegate] {
        if (delegate) delegate->toggleSearchPanel();
    });
}

void AppDelegate::applyHotKey() {
    // The old grab goes first, so the same combination can be taken again.
    hotKey_.reset();
    const std::uint32_t code = GlobalHotKey::parse(stored(GlobalHotKey::codeKey).value_or(""), GlobalHotKey::defaultCode);
    const std::uint32_t mods = GlobalHotKey::parse(stored(GlobalHotKey::modsKey).value_or(""), GlobalHotKey::defaultMods);
    const auto label = stored(GlobalHotKey::labelKey);
    model_.setHotKeyLabel(label ? QString::fromStdString(*label) : QString::fromUtf8(PlatformWords::defaultHotKeyLabel));
    auto key = makeHotKey(code, mods);
    if (key->registered()) {
        hotKey_ = std::move(key);
    } else {
        model_.setHotKeyMessage(model_.hotKeyLabel() + QStringLiteral(" is in use by another app. Choose a different shortcut."));
    }
}

void AppDelegate::setHotKey(std::uint32_t code, std::uint32_t mods, const QString& label) {
    hotKey_.reset();
    auto key = makeHotKey(code, mods);
    if (key->registered()) {
        store(GlobalHotKey::codeKey, std::to_string(code));
        store(GlobalHotKey::modsKey, std::to_string(mods));
        store(GlobalHotKey::labelKey, label.toStdString());
        hotKey_ = std::move(key);
        model_.setHotKeyLabel(label);
        model_.setHotKeyMessage(std::nullopt);
        return;
    }
    key.reset();
    applyHotKey();
    model_.setHotKeyMessage(label + QStringLiteral(" is in use by another app. Keeping ") + model_.hotKeyLabel() +
                            QStringLiteral("."));
}

void AppDelegate::resetHotKey() {
    for (const std::string_view key : {GlobalHotKey::codeKey, GlobalHotKey::modsKey, GlobalHotKey::labelKey}) store(key, "");
    model_.setHotKeyMessage(std::nullopt);
    applyHotKey();
}

// --- Settings rows

std::optional<std::string> AppDelegate::stored(std::string_view key) const {
    try {
        auto value = model_.catalog().setting(key);
        if (value && value->empty()) return std::nullopt;
        return value;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void AppDelegate::store(std::string_view key, const std::string& value) const {
    try {
        model_.catalog().setSetting(key, value);
    } catch (const std::exception&) {
        // Not stored: the choice lasts until the next launch only.
    }
}

} // namespace pebblenook::app
