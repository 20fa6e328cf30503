#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/PebblenookApp/AppVersion.hpp"
#include "Pebblenook/PebblenookApp/PebblenookApp.hpp"

namespace {

// Without its catalogue the application cannot run: say why and stop in order.
int stopWithoutCatalog(const pebblenook::app::AppModel::StartupError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
        QMessageBox::critical(nullptr, QStringLiteral("Pebblenook can't start"), QString::fromUtf8(error.what()));
    }
    return EXIT_FAILURE;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(pebblenook::app::kAppName);
    QApplication::setOrganizationName(pebblenook::app::kAppName);
    QApplication::setApplicationVersion(pebblenook::app::kAppVersion);
    QApplication::setDesktopFileName(QStringLiteral("pebblenook"));
    // A bare window manager names no icon theme; Adwaita, when installed, then
    // supplies the symbols the desktop's theme would.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));

    std::unique_ptr<pebblenook::app::AppModel> model;
    try {
        model = std::make_unique<pebblenook::app::AppModel>();
    } catch (const pebblenook::app::AppModel::StartupError& error) {
        return stopWithoutCatalog(error);
    }
    pebblenook::app::PebblenookApp app(std::move(model));
    return app.run();
}
