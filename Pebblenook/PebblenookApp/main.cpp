#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/PebblenookApp/AppVersion.hpp"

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
    QApplication::setApplicationVersion(pebblenook::app::kAppVersion);

    std::unique_ptr<pebblenook::app::AppModel> model;
    try {
        model = std::make_unique<pebblenook::app::AppModel>();
    } catch (const pebblenook::app::AppModel::StartupError& error) {
        return stopWithoutCatalog(error);
    }
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&model] { model->manager().stop(); });

    // Stands in for the library window until it exists.
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Pebblenook"));
    auto* label = new QLabel(&window);
    label->setAlignment(Qt::AlignCenter);
    const auto update = [label, &model] {
        label->setText(QStringLiteral("Pebblenook\n%1 drives catalogued").arg(model->drives().size()));
    };
    update();
    QObject::connect(model.get(), &pebblenook::app::AppModel::drivesChanged, label, update);
    window.setCentralWidget(label);
    window.resize(720, 480);
    window.show();
    return QApplication::exec();
}
