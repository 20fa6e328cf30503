#pragma once

#include "PebblenookCore/Search/SearchResult.hpp"

#include <QString>
#include <QStringList>

#include <optional>

namespace pebblenook::app {

// The words of one search hit as every list of hits shows them, whether its rows are
// widgets or painted.
class ResultRowText {
public:
    static constexpr const char* mediaHelp = "Camera and format, read from the file.";

    // The parent folder, or the drive's name for a file at the top of its drive.
    static QString where(const SearchResult& hit);
    // "Folder", "Size pending" or the size in bytes as people read it.
    static QString size(const FileRecord& file);
    // The pieces of the detail line, the dots included, as they show: where, size,
    // date and, for a timed file, its length.
    static QStringList detailPieces(const SearchResult& hit);
    // Why the hit matched, unless that goes without saying (a name or filter match).
    static std::optional<QString> reason(const SearchResult& hit);
    // The freedesktop icon name of the media line: "camera-photo" for a photo,
    // "video-x-generic" otherwise.
    static QString mediaSymbol(FileKind kind);

    ResultRowText() = delete;
};

} // namespace pebblenook::app
