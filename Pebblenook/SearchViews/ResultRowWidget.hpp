#pragma once

#include "PebblenookCore/Search/SearchResult.hpp"

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace pebblenook::app {

class AppModel;

// One search hit on one line: its picture, name, where it lives with size, date and
// length, why it matched, its camera and format line, and whether its drive can be
// reached now. It handles no clicks or keys; the list holding it does.
class ResultRowWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int pictureSide = 44;
    static constexpr const char* mediaHelp = "Camera and format, read from the file.";

    ResultRowWidget(AppModel& model, const SearchResult& hit, QWidget* parent = nullptr);

    const SearchResult& hit() const noexcept { return hit_; }

    // The parent folder, or the drive's name for a file at the top of its drive.
    static QString whereText(const SearchResult& hit);
    // "Folder", "Size pending" or the file size.
    static QString sizeText(const FileRecord& file);
    // The pieces of the detail line, the dots included, as they show.
    static QStringList detailPieces(const SearchResult& hit);
    // Why the hit matched, unless that goes without saying (a name or filter match).
    static std::optional<QString> reasonText(const SearchResult& hit);
    // The icon name of the media line: "camera" for a photo, "video" otherwise.
    static QString mediaSymbol(FileKind kind);

    QLabel& nameLabel() const { return *name_; }
    QLabel* reasonLabel() const { return reason_; }
    QLabel* mediaLabel() const { return media_; }

private:
    SearchResult hit_;
    QLabel* name_;
    QLabel* reason_ = nullptr;
    QLabel* media_ = nullptr;
};

} // namespace pebblenook::app
