#include "Pebblenook/PebblenookApp/AppMenus.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/PebblenookApp/AppDelegate.hpp"
#include "Pebblenook/PebblenookApp/AppVersion.hpp"
#include "Pebblenook/PebblenookApp/Help.hpp"
#include "Pebblenook/PebblenookApp/UpdateChecker.hpp"

#include <QApplication>
#include <QDesktopServices>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace pebblenook::app {

namespace {

// Runs `command` on the running delegate; nothing while there is none.
template <class Command>
auto onDelegate(Command command) {
    return [command] {
        if (AppDelegate* delegate = AppDelegate::shared()) command(*delegate);
    };
}

void openLink(const QUrl& url) { QDesktopServices::openUrl(url); }

} // namespace

void AppMenus::install(QMenuBar& bar, AppModel& model) {
    QMenu* file = bar.addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("Add Folder or Disk…"), QKeySequence(Qt::CTRL | Qt::Key_N), &model,
                    [&model] { model.addFolderOrDisk(); });
    file->addAction(QStringLiteral("Remove Selected Drive from Pebblenook…"), QKeySequence(Qt::CTRL | Qt::Key_Delete),
                    &model, [&model] { model.confirmRemoveSelected(); });
    file->addSeparator();
    file->addAction(QStringLiteral("Settings…"), QKeySequence(Qt::CTRL | Qt::Key_Comma), &model,
                    onDelegate([](AppDelegate& d) { d.showSettings(); }));
    file->addSeparator();
    file->addAction(QStringLiteral("Quit Pebblenook"), QKeySequence::Quit, qApp, &QApplication::quit);

    QMenu* search = bar.addMenu(QStringLiteral("&Search"));
    // Fixed at the default global shortcut, whatever one the user records.
    search->addAction(QStringLiteral("Quick Search"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Space), &model,
                      onDelegate([](AppDelegate& d) { d.toggleSearchPanel(); }));
    search->addSeparator();
    search->addAction(QStringLiteral("Selects"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S), &model,
                      onDelegate([](AppDelegate& d) { d.showSelects(); }));

    QMenu* help = bar.addMenu(QStringLiteral("&Help"));
    help->addAction(QStringLiteral("Pebblenook Help"), QKeySequence(Qt::CTRL | Qt::Key_Question), &model,
                    [] { openLink(Help::url()); });
    help->addAction(QStringLiteral("Getting Started"), &model, onDelegate([](AppDelegate& d) { d.showWelcome(); }));
    help->addAction(QStringLiteral("What's New"), &model, onDelegate([](AppDelegate& d) { d.showWhatsNew(); }));
    help->addAction(QStringLiteral("Open-Source Licenses"), &model, [] { openLink(Help::licenses()); });
    help->addSeparator();
    help->addAction(QStringLiteral("Contact Support…"), &model, [] { openLink(Help::support()); });
    help->addAction(QStringLiteral("Send Diagnostic Report…"), &model,
                    onDelegate([](AppDelegate& d) { d.sendDiagnosticReport(); }));
    help->addSeparator();
    QAction* updates = help->addAction(QStringLiteral("Check for Updates…"), &model,
                                       onDelegate([](AppDelegate& d) { d.updater().checkForUpdates(); }));
    // A build that names no release feed has nothing to check.
    updates->setEnabled(kUpdateFeed[0] != '\0');
}

} // namespace pebblenook::app
