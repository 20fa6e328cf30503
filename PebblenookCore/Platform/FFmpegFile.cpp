#include "PebblenookCore/Platform/FFmpegFile.hpp"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace pebblenook::platform {

namespace {

constexpr int bufferSize = 1 << 16;

// Nested opens (playlist entries, external references) are refused.
int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

} // namespace

FFmpegFile::FFmpegFile(const std::filesystem::path& file) : name_(file), file_(file) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    if (!buffer) throw std::bad_alloc();
    io_ = avio_alloc_context(buffer, bufferSize, 0, this, &FFmpegFile::read, nullptr, &FFmpegFile::seek);
    if (!io_) {
        av_free(buffer);
        throw std::bad_alloc();
    }
}

FFmpegFile::~FFmpegFile() {
    if (io_) av_freep(&io_->buffer);
    avio_context_free(&io_);
}

int FFmpegFile::open(AVFormatContext** format, AVDictionary** options) {
    if (!*format) *format = avformat_alloc_context();
    if (!*format) return AVERROR(ENOMEM);
    (*format)->pb = io_;
    (*format)->io_open = refuseOpen;
    // Input comes only through our reader, so no protocol is allowed at all: a demuxer
    // that opens what a script names in a context of its own (concat does, with
    // FFmpeg's opener rather than ours) inherits the empty list and opens nothing.
    AVDictionary* own = nullptr;
    AVDictionary** used = options ? options : &own;
    int status = av_dict_set(used, "protocol_whitelist", "", 0);
    // On failure FFmpeg frees the context but leaves our reader to us.
    if (status >= 0) status = avformat_open_input(format, name_.c_str(), nullptr, used);
    av_dict_free(&own);
    return status;
}

int FFmpegFile::read(void* opaque, unsigned char* buffer, int size) {
    auto& self = *static_cast<FFmpegFile*>(opaque);
    for (;;) {
        const auto got = ::read(self.file_.descriptor(), buffer, std::size_t(size));
        if (got > 0) return int(got);
        if (got == 0) return AVERROR_EOF;
        if (errno != EINTR) return AVERROR(errno);
    }
}

std::int64_t FFmpegFile::seek(void* opaque, std::int64_t offset, int whence) {
    auto& self = *static_cast<FFmpegFile*>(opaque);
    const int fd = self.file_.descriptor();
    if (whence & AVSEEK_SIZE) {
        // The size now: the file may have grown or shrunk since it was opened.
        struct stat facts {};
        return ::fstat(fd, &facts) == 0 ? std::int64_t(facts.st_size) : AVERROR(errno);
    }
    const off_t at = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

} // namespace pebblenook::platform
