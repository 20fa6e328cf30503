/*
 * Builds each of the application's three links once, on first call, as a function-local static, so
 * every caller gets a reference to the same QUrl for the program's whole run.
 */
#include "Pebblenook/PebblenookApp/Help.hpp"

namespace pebblenook::app {

namespace {

constexpr const char* helpPage = "https://pebblenook.app/pebblenook/help/";

} // namespace

const QUrl& Help::url() {
    static const QUrl link(QString::fromLatin1(helpPage));
    return link;
}

const QUrl& Help::licenses() {
    // The licences link is the help page plus a fragment, so both follow one base string.
    static const QUrl link(QString::fromLatin1(helpPage) + QStringLiteral("#licenses"));
    return link;
}

const QUrl& Help::support() {
    static const QUrl link(QStringLiteral("mailto:support@pebblenook.app?subject=Pebblenook%20help"));
    return link;
}

} // namespace pebblenook::app
