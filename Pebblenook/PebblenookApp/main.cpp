#include <QApplication>
#include <QLabel>

#include "Pebblenook/PebblenookApp/AppVersion.hpp"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(pebblenook::app::kAppName);
    QApplication::setApplicationVersion(pebblenook::app::kAppVersion);
    QLabel placeholder(QStringLiteral("Pebblenook"));
    placeholder.show();
    return QApplication::exec();
}
