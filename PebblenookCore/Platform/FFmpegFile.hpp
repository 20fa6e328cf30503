#pragma once

#include "PebblenookCore/Platform/RegularFile.hpp"

#include <cstdint>
#include <filesystem>

struct AVFormatContext;
struct AVIOContext;
struct AVDictionary;

namespace pebblenook::platform {

// A regular file as the input of an FFmpeg demuxer. FFmpeg reads through our own
// descriptor, so a pipe or a device under a media file's name is refused before
// FFmpeg could wait on it, and nothing the file names (a playlist's entries, a concat
// script's files, a reference to other media) is opened at all: no protocol is
// allowed. The file's name still guides the probe.
// Must outlive the format context it opened.
class FFmpegFile {
public:
    // Throws RegularFile::NotRegular or std::system_error like RegularFile.
    explicit FFmpegFile(const std::filesystem::path& file);
    ~FFmpegFile();
    FFmpegFile(const FFmpegFile&) = delete;
    FFmpegFile& operator=(const FFmpegFile&) = delete;

    // avformat_open_input() on this file: `format` may hold a context made by the
    // caller (with its interrupt callback) or none; `options` may be null. Any
    // protocol list in them is replaced by an empty one. Returns FFmpeg's status.
    int open(AVFormatContext** format, AVDictionary** options);

private:
    static int read(void* opaque, unsigned char* buffer, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);

    std::filesystem::path name_;
    RegularFile file_;
    AVIOContext* io_ = nullptr;
};

} // namespace pebblenook::platform
