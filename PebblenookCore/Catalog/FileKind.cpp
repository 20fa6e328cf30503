#include "PebblenookCore/Catalog/FileKind.hpp"

namespace pebblenook {

const std::array<FileKind, 5> FileKind::allCases = {FileKind::image, FileKind::video, FileKind::audio, FileKind::doc,
                                                     FileKind::other};

const ExtensionSet& FileKind::imageExts() {
    static const ExtensionSet set{"jpg", "jpeg", "png", "heic", "heif", "tif", "tiff", "gif", "bmp", "webp", "psd", "psb",
                                  "ai",  "svg",  "arw", "cr2",  "cr3",  "nef", "nrw",  "dng", "raf", "orf",  "rw2", "pef",
                                  "srw", "x3f",  "3fr", "erf",  "mrw",  "raw", "exr",  "hdr", "avif", "jxl", "icns"};
    return set;
}

const ExtensionSet& FileKind::videoExts() {
    static const ExtensionSet set{"mov", "mp4",  "m4v",  "mxf",    "avi", "mkv", "mts", "m2ts", "mpg",  "mpeg", "wmv",
                                  "webm", "3gp", "r3d", "braw", "prores", "dv", "flv", "ts",  "vob",  "insv", "360"};
    return set;
}

const ExtensionSet& FileKind::audioExts() {
    static const ExtensionSet set{"wav", "aif", "aiff", "mp3", "m4a", "aac",  "flac",
                                  "ogg", "wma", "caf",  "alac", "opus", "mid", "midi"};
    return set;
}

const ExtensionSet& FileKind::docExts() {
    static const ExtensionSet set{"pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "key", "pages", "numbers",
                                  "txt", "md",  "rtf",  "rtfd", "csv", "tsv", "json", "xml", "html", "htm",
                                  "srt", "vtt", "eml",  "odt", "ods",  "odp", "epub", "tex", "log"};
    return set;
}

const ExtensionSet& FileKind::noPreviewExts() {
    static const ExtensionSet set{"txt", "md", "csv", "tsv", "json", "xml", "html", "htm", "srt", "vtt", "tex", "log", "eml"};
    return set;
}

const ExtensionSet& FileKind::ocrImageExts() {
    static const ExtensionSet set{"jpg", "jpeg", "png", "heic", "heif", "tif", "tiff", "gif", "bmp", "webp"};
    return set;
}

const ExtensionSet& FileKind::nativeTextExts() {
    static const ExtensionSet set{"pdf", "docx", "doc", "txt", "md",  "rtf", "rtfd", "csv", "tsv", "json",
                                  "xml", "html", "htm", "srt", "vtt", "eml", "tex",  "log", "odt"};
    return set;
}

std::string lowercasedExtension(std::string_view ext) {
    std::string out(ext);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

FileKind FileKind::of(std::string_view ext) {
    const std::string lower = lowercasedExtension(ext);
    if (imageExts().contains(lower)) return image;
    if (videoExts().contains(lower)) return video;
    if (audioExts().contains(lower)) return audio;
    if (docExts().contains(lower)) return doc;
    return other;
}

std::optional<FileKind> FileKind::fromRawValue(std::string_view text) {
    for (FileKind kind : allCases) {
        if (kind.rawValue() == text) return kind;
    }
    return std::nullopt;
}

std::string_view FileKind::rawValue() const {
    switch (value_) {
    case image: return "image";
    case video: return "video";
    case audio: return "audio";
    case doc: return "doc";
    case other: break;
    }
    return "other";
}

} // namespace pebblenook
