/*
 * Builds the kind text for a folder entry from its directory flag, its FileKind and its extension.
 */
#include "Pebblenook/LibraryView/KindLabel.hpp"

namespace pebblenook::app {

QString kindLabel(const FileRecord& file) {
    if (file.isDir) return QStringLiteral("Folder");
    struct Words {
        const char* alone;
        const char* after;
    };
    Words words{"File", " file"};
    switch (file.kind) {
    case FileKind::image: words = {"Image", " image"}; break;
    case FileKind::video: words = {"Video", " video"}; break;
    case FileKind::audio: words = {"Audio", " audio"}; break;
    case FileKind::doc: words = {"Document", " document"}; break;
    case FileKind::other: break;
    }
    if (file.ext.empty()) return QString::fromLatin1(words.alone);
    // For example, "jpg" with kind image gives "JPG image", and kind other keeps the default
    // words, so "zip" gives "ZIP file".
    return QString::fromStdString(file.ext).toUpper() + QString::fromLatin1(words.after);
}

} // namespace pebblenook::app
