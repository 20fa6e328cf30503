#pragma once

#include <QImage>
#include <QString>

#include <filesystem>

namespace pebblenook::app {

// What the preview window shows of one file: a picture (photos, a video's frame,
// a PDF's first page), the start of a text, or why there is nothing to show.
struct PreviewContent {
    // Longest side of a picture, in pixels.
    static constexpr int pictureSide = 1600;
    // The most of a text file that is read.
    static constexpr std::size_t textLimit = 256 * 1024;

    QImage picture;
    QString text;
    // A line under the picture or text ("Page 1 of 12"), or the reason for no preview.
    QString caption;

    bool empty() const { return picture.isNull() && text.isNull(); }

    // Reads the file; never throws. Slow for large files: call it off the main thread.
    static PreviewContent load(const std::filesystem::path& file);
};

} // namespace pebblenook::app
