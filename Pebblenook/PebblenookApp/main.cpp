#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/AppModel/HandOff.hpp"
#include "Pebblenook/DevTools/LaunchTimes.hpp"
#include "Pebblenook/PebblenookApp/AppVersion.hpp"
#include "Pebblenook/PebblenookApp/PebblenookApp.hpp"
#include "Pebblenook/PebblenookApp/SingleInstance.hpp"
#include "PebblenookCore/Platform/ExitGate.hpp"

namespace {

// Without its catalogue the application cannot run: say why and stop in order.
int stopWithoutCatalog(const QString& why) {
    std::fprintf(stderr, "%s\n", qPrintable(why));
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
        QMessageBox::critical(nullptr, QStringLiteral("Pebblenook can't start"), why);
    }
    return EXIT_FAILURE;
}

// Seconds the exit may take in place of its usual bound, from the environment: tests on a
// loaded machine give it longer, where an orderly quit can outlast the bound with nothing stuck.
constexpr const char* exitWaitVariable = "PEBBLENOOK_EXIT_WAIT";

void takeExitWait() {
    const char* value = std::getenv(exitWaitVariable);
    if (value == nullptr) return;
    char* end = nullptr;
    const long seconds = std::strtol(value, &end, 10);
    if (end != value && *end == '\0' && seconds > 0) {
        pebblenook::platform::ExitGate::setLongestWait(std::chrono::seconds(seconds));
    }
}

} // namespace

int main(int argc, char** argv) {
    using pebblenook::app::AppModel;
    using pebblenook::app::LaunchTimes;
    using pebblenook::app::SingleInstance;

    takeExitWait();
    const pebblenook::app::HandOff::Settled settled;
    QApplication application(argc, argv);
    LaunchTimes::mark("application");
    QApplication::setApplicationName(pebblenook::app::kAppName);
    QApplication::setOrganizationName(pebblenook::app::kAppName);
    QApplication::setApplicationVersion(pebblenook::app::kAppVersion);
    QApplication::setDesktopFileName(QString::fromLatin1(pebblenook::app::kDesktopId));
    // A bare window manager names no icon theme; Adwaita, when installed, then
    // supplies the symbols the desktop's theme would.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    QApplication::setWindowIcon(QIcon::fromTheme(QString::fromLatin1(pebblenook::app::kDesktopId)));

    AppModel::Options options = AppModel::Options::fromEnvironment();
    try {
        options.paths = pebblenook::CatalogPaths::defaultPaths();
    } catch (const std::exception& error) {
        return stopWithoutCatalog(QString::fromLocal8Bit(error.what()));
    }
    // One copy per catalogue: a later launch shows the running copy's window and
    // ends. The screenshot tool never hands over.
    SingleInstance::Claim claim = SingleInstance::claim(options.paths->root(), !options.screenshotMode);
    if (claim.outcome == SingleInstance::Outcome::handedOver) return EXIT_SUCCESS;
    if (claim.outcome == SingleInstance::Outcome::refused) return stopWithoutCatalog(claim.message);
    LaunchTimes::mark("claimed");

    std::unique_ptr<AppModel> model;
    try {
        model = std::make_unique<AppModel>(std::move(options));
    } catch (const AppModel::StartupError& error) {
        return stopWithoutCatalog(QString::fromUtf8(error.what()));
    }
    LaunchTimes::mark("model");
    pebblenook::app::PebblenookApp app(std::move(model));
    LaunchTimes::mark("windows");
    QObject::connect(claim.instance.get(), &SingleInstance::reopenRequested, &app, &pebblenook::app::PebblenookApp::reopen);
    const int status = app.run();
    // The windows are gone. What is left waits for threads without a bound of its own (the
    // model's reads, Qt's thread pool, the exit gate): one stuck on a read that never
    // returns must not keep the process alive.
    pebblenook::platform::ExitGate::beginExit();
    return status;
}
