#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

#include "PebblenookCore/Platform/FFmpegFile.hpp"

#include <filesystem>
#include <memory>

namespace pebblenook {

// A media file opened by FFmpeg for reading its headers; closed on destruction.
class MediaInput {
public:
    // Only plain files are opened: a file that claims to be a playlist must not
    // reach the network. None when FFmpeg cannot open the file.
    static std::unique_ptr<MediaInput> open(const std::filesystem::path& file);

    // Only open() makes one.
    class Key {
        friend class MediaInput;
        Key() = default;
    };
    MediaInput(Key, AVFormatContext* context, std::unique_ptr<platform::FFmpegFile> input)
        : input_(std::move(input)), context_(context) {}
    ~MediaInput();
    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;

    AVFormatContext& context() noexcept { return *context_; }
    // Fills in stream facts the container does not state, decoding on one thread a
    // stream when it must; a failure leaves what the headers gave.
    void findStreamInfo();
    // The first stream of the type, cover pictures left aside; none when there is none.
    const AVStream* firstStream(AVMediaType type) const;

private:
    std::unique_ptr<platform::FFmpegFile> input_;  // closed after the context
    AVFormatContext* context_;
};

} // namespace pebblenook
