/*
 * Produces the words shared by painted rows and widget rows: location, size, the dot-separated
 * detail pieces, the match reason and the media icon name. Every function is static and reads only
 * the hit it is given.
 */
#include "Pebblenook/SearchViews/ResultRowText.hpp"

#include "Pebblenook/AppModel/ByteCountText.hpp"
#include "Pebblenook/SearchViews/DurationText.hpp"
#include "Pebblenook/SharedViews/ViewTexts.hpp"

namespace pebblenook::app {

QString ResultRowText::where(const SearchResult& hit) {
    const std::string parent = hit.file.parentPath();
    // A file at the top of its drive has an empty parent path, so the drive's name stands in.
    return QString::fromStdString(parent.empty() ? hit.drive.name : parent);
}

QString ResultRowText::size(const FileRecord& file) {
    if (file.isDir) return QStringLiteral("Folder");
    if (file.sizePending()) return QStringLiteral("Size pending");
    return ByteCountText::file(file.size);
}

QStringList ResultRowText::detailPieces(const SearchResult& hit) {
    const QString dot = QStringLiteral("\u00B7");
    QStringList pieces{where(hit), dot, size(hit.file), dot, ViewTexts::abbreviatedDate(hit.file.modified)};
    // A length is added only when it is present and above zero.
    if (hit.file.duration && *hit.file.duration > 0) pieces << dot << fmtDuration(*hit.file.duration);
    return pieces;
}

std::optional<QString> ResultRowText::reason(const SearchResult& hit) {
    // An empty reason, "filename" or "filter" yields no line at all.
    if (hit.why.empty() || hit.why == "filename" || hit.why == "filter") return std::nullopt;
    return QString::fromStdString(hit.why);
}

QString ResultRowText::mediaSymbol(FileKind kind) {
    return kind == FileKind::image ? QStringLiteral("camera-photo") : QStringLiteral("video-x-generic");
}

} // namespace pebblenook::app
