#include "Pebblenook/PebblenookApp/AppMenus.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/PebblenookApp/AppDelegate.hpp"
#include "Pebblenook/PebblenookApp/AppVersion.hpp"
#include "Pebblenook/PebblenookApp/Help.hpp"
#include "Pebblenook/PebblenookApp/UpdateChecker.hpp"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include <utility>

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

// The action's key is the shortcut's label as Qt reads it (the arrows by their
// names); a key Qt has no name for ("Key 269025044") is named beside the title only.
void showHotKey(QAction& action, const QString& label) {
    QString portable = label;
    static constexpr std::pair<char16_t, const char*> arrows[] = {
        {u'\u2190', "Left"}, {u'\u2192', "Right"}, {u'\u2191', "Up"}, {u'\u2193', "Down"}};
    for (const auto& [arrow, name] : arrows) portable.replace(QChar(arrow), QLatin1String(name));
    const QKeySequence keys = QKeySequence::fromString(portable, QKeySequence::PortableText);
    const bool readable = keys.count() == 1 && keys[0].key() != Qt::Key_unknown &&
                          keys.toString(QKeySequence::PortableText) == portable;
    action.setShortcut(readable ? keys : QKeySequence());
    action.setText(readable || label.isEmpty() ? QStringLiteral("Quick Search") : QStringLiteral("Quick Search\t") + label);
}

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
    // From any window of the application, the new-drive question and the sheets included.
    file->addAction(QStringLiteral("Quit Pebblenook"), QKeySequence::Quit, qApp, &QApplication::quit)
        ->setShortcutContext(Qt::ApplicationShortcut);

    QMenu* search = bar.addMenu(QStringLiteral("&Search"));
    // Follows the global shortcut the user records, so the menu names the key that works.
    QAction* quick =
        search->addAction(QStringLiteral("Quick Search"), &model, onDelegate([](AppDelegate& d) { d.toggleSearchPanel(); }));
    const auto followHotKey = [quick, &model] { showHotKey(*quick, model.hotKeyLabel()); };
    followHotKey();
    QObject::connect(&model, &AppModel::hotKeyLabelChanged, quick, followHotKey);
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
