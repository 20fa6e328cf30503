/*
 * Holds this release's notes as a fixed list, built once on the first call of items() and returned
 * by reference, so every caller sees the same vector in the same order. Each item carries an id, a
 * theme icon name with a style fallback, a title and text.
 */
#include "Pebblenook/PebblenookApp/WhatsNew.hpp"

#include "Pebblenook/AppModel/PlatformWords.hpp"

namespace pebblenook::app {

namespace {

// Upper-cases only the first character, so "type a camera, …" becomes "Type a camera, …"; an empty
// sentence comes back empty instead of indexing past its end.
QString capitalised(QString sentence) {
    if (!sentence.isEmpty()) sentence[0] = sentence[0].toUpper();
    return sentence;
}

} // namespace

// A function-local static is built once, on first use, and C++ makes that start-up safe across
// threads.
const std::vector<WhatsNew::Item>& WhatsNew::items() {
    static const std::vector<Item> list{
        {1, QStringLiteral("camera-photo"), QStyle::SP_DesktopIcon, QStringLiteral("Search by camera and format"),
         QStringLiteral("Every clip and photo now shows what it was shot on, like \u201cFX6 \u00b7 4K 59.94p \u00b7 "
                        "XAVC S-I\u201d.") +
             QLatin1Char(' ') +
             capitalised(QStringLiteral("type a camera, 4k, 60p or prores in the search box, or use the new Camera "
                                        "and Format buttons, and get every match on every drive, plugged in or not.")) +
             QLatin1Char(' ') + QStringLiteral("Drives fill this in the next time they are plugged in.")},
        {2, QStringLiteral("system-users"), QStyle::SP_DirHomeIcon, QStringLiteral("Find people"),
         QStringLiteral("Pebblenook can group the faces in your photos and video. Name someone once, then search "
                        "their name to find every photo and clip they are in. It runs only on ") +
             QString::fromLatin1(PlatformWords::thisComputer) +
             QStringLiteral(", is off until you turn it on, and never sends face data anywhere. Open People in the "
                            "sidebar to start.")},
        {3, QStringLiteral("view-filter"), QStyle::SP_FileDialogListView,
         QStringLiteral("Filter buttons, a list view and more"),
         QStringLiteral("Search results have buttons for type, drive and date. A green dot shows which results are "
                        "on a drive that is plugged in now. A drive's page can be shown as a list, and shows how much "
                        "space its Trash is using.")},
    };
    // Returned by reference; the list lives until the program ends, so callers may hold on to it.
    return list;
}

} // namespace pebblenook::app
