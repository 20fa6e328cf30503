/*
 * Turns one file into a PreviewContent: a picture for PDFs, images and videos, the start of the
 * file as text for any other file that decodes as UTF-8, or a caption saying why nothing is shown.
 * load first checks that the path is a regular file, then picks a branch by lowercase extension.
 * An exception from the platform readers becomes a "can't be read" caption. Files with no picture
 * branch fall through to readText.
 */
#include "Pebblenook/PebblenookApp/PreviewContent.hpp"

#include "PebblenookCore/Catalog/FileKind.hpp"
#include "PebblenookCore/Platform/ImageFiles.hpp"
#include "PebblenookCore/Platform/PdfDocument.hpp"
#include "PebblenookCore/Platform/VideoFrames.hpp"

#include <QStringDecoder>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>

namespace pebblenook::app {

namespace {

// Rows are tightly packed RGB, width × 3 bytes each: 640 wide gives a 1920-byte stride. A zero or
// negative side gives a null image.
QImage toImage(const platform::Picture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return {};
    QImage image(picture.rgb.data(), picture.width, picture.height, picture.width * 3, QImage::Format_RGB888);
    return image.copy();  // owns its pixels once the picture is gone
}

// "photo.JPG" gives "jpg"; no extension gives "". The cast to unsigned char keeps tolower defined
// for bytes above 127.
std::string lowerExtension(const std::filesystem::path& file) {
    std::string ext = file.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// The start of the file as text, when it reads as UTF-8 without NUL bytes.
std::optional<QString> readText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(PreviewContent::textLimit, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    // A file shorter than the limit shrinks the buffer to what was read.
    bytes.resize(std::size_t(in.gcount()));
    // Any NUL byte marks the file as binary.
    if (bytes.find('\0') != std::string::npos) return std::nullopt;
    // A cut through a character at the limit is not a decoding fault: leave that character out.
    std::size_t end = bytes.size();
    // Only a full buffer can have cut a character; a shorter file ending mid-character is a real
    // decoding error.
    if (end == PreviewContent::textLimit) {
        // Example: the last bytes are E2 82, two of a three-byte character. The loop steps back
        // over 0x82, finds lead byte E2 needing 3 but only 2 present, and cuts the end before E2.
        std::size_t lead = end;
        while (lead > 0 && end - lead < 3 && (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80) --lead;
        if (lead > 0) {
            const auto c = static_cast<unsigned char>(bytes[lead - 1]);
            const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (end - (lead - 1) < need) end = lead - 1;
        }
    }
    QStringDecoder decode(QStringDecoder::Utf8);
    QString text = decode(QByteArrayView(bytes.data(), qsizetype(end)));
    // Invalid UTF-8 returns nothing, so load reports no preview.
    if (decode.hasError()) return std::nullopt;
    return text;
}

PreviewContent withPicture(QImage image, QString caption = {}) {
    PreviewContent content;
    content.picture = std::move(image);
    content.caption = std::move(caption);
    return content;
}

PreviewContent nothing(const QString& why) {
    PreviewContent content;
    content.caption = why;
    return content;
}

} // namespace

PreviewContent PreviewContent::load(const std::filesystem::path& file) {
    std::error_code error;
    // The error_code overload returns false for a missing or unreadable path instead of throwing.
    if (!std::filesystem::is_regular_file(file, error)) return nothing(QStringLiteral("The file isn't there."));
    const std::string ext = lowerExtension(file);
    try {
        if (ext == "pdf") {
            platform::PdfDocument document(file);
            const int pages = document.pageCount();
            if (pages < 1) return nothing(QStringLiteral("The document has no pages."));
            // Page 0 at scale 2.0, its side bounded by pictureSide; 12 pages give "Page 1 of 12".
            return withPicture(toImage(document.render(0, 2.0, pictureSide)),
                           pages == 1 ? QStringLiteral("1 page") : QStringLiteral("Page 1 of %1").arg(pages));
        }
        switch (FileKind::of(ext)) {
        case FileKind::image:
            return withPicture(toImage(platform::ImageFiles::thumbnail(file, pictureSide)));
        case FileKind::video: {
            platform::VideoFrames video(file);
            // The frame comes from a tenth of the way in: 60 s gives 6 s; an unknown duration
            // gives 0.
            const double at = video.duration() ? *video.duration() * 0.1 : 0;
            if (auto frame = video.frame(at, std::max(1.0, at), pictureSide)) return withPicture(toImage(frame->picture));
            return nothing(QStringLiteral("The video has no picture to show."));
        }
        default:
            break;
        }
    } catch (const std::exception&) {
        return nothing(QStringLiteral("The file can't be read."));
    }
    if (auto text = readText(file)) {
        PreviewContent content;
        content.text = std::move(*text);
        return content;
    }
    return nothing(QStringLiteral("No preview for this kind of file."));
}

} // namespace pebblenook::app
