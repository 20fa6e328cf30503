#include "PebblenookCore/Platform/VideoFile.hpp"

#include "PebblenookCore/Platform/DecodeBudget.hpp"
#include "PebblenookCore/Platform/FFmpegFile.hpp"
#include "PebblenookCore/Platform/FFmpegStream.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>

namespace pebblenook::platform {

namespace {

// A damaged stream can keep the decoder from ever giving a frame; stop reading after this many packets.
constexpr int packetBudget = 4000;

} // namespace

struct VideoFile::State {
    std::unique_ptr<FFmpegFile> input;  // outlives the format context, closed first below
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    int turns = 0;
    // Held until the decoder above is freed; the probe decodes too.
    std::optional<DecodeBudget::Lease> room;

    ~State() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }
};

VideoFile::VideoFile(const std::filesystem::path& file) : state_(std::make_unique<State>()) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });

    auto& s = *state_;
    s.input = std::make_unique<FFmpegFile>(file);
    const int opened = s.input->open(&s.format, nullptr);
    if (const int error = opened; error < 0) {
        throw std::runtime_error("cannot open " + file.filename().string() + ": " + ffmpegErrorText(error));
    }
    const auto makeRoom = [&](std::int64_t pixels) {
        s.room = DecodeBudget::shared().take(pixels * decoderThreads(pixels));
    };
    if (const auto pixels = largestVideoPixels(s.format)) makeRoom(pixels);
    if (const int error = avformat_find_stream_info(s.format, nullptr); error < 0) {
        throw std::runtime_error("cannot read " + file.filename().string() + ": " + ffmpegErrorText(error));
    }
    if (s.format->duration != AV_NOPTS_VALUE && s.format->duration >= 0) {
        facts_.duration = double(s.format->duration) / AV_TIME_BASE;
    }
    for (unsigned i = 0; i < s.format->nb_streams; ++i) {
        const AVStream* stream = s.format->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        s.stream = int(i);
        break;
    }
    if (s.stream < 0) return;
    AVStream* stream = s.format->streams[s.stream];
    if (!facts_.duration && stream->duration != AV_NOPTS_VALUE) {
        facts_.duration = double(stream->duration) * av_q2d(stream->time_base);
    }
    if (stream->codecpar->width > 0 && stream->codecpar->height > 0) {
        facts_.width = stream->codecpar->width;
        facts_.height = stream->codecpar->height;
    }
    s.turns = uprightQuarterTurns(stream);
    if (!s.room && facts_.width) makeRoom(std::int64_t(*facts_.width) * *facts_.height);
}

VideoFile::~VideoFile() = default;

bool VideoFile::hasVideo() const noexcept { return state_->stream >= 0; }

std::optional<std::vector<std::uint8_t>> VideoFile::coverArt() const {
    for (unsigned i = 0; i < state_->format->nb_streams; ++i) {
        const AVStream* stream = state_->format->streams[i];
        if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
        const AVPacket& picture = stream->attached_pic;
        if (picture.size <= 0 || !picture.data) continue;
        return std::vector<std::uint8_t>(picture.data, picture.data + picture.size);
    }
    return std::nullopt;
}

std::optional<Picture> VideoFile::frame(double seconds, double tolerance, int side) {
    if (!hasVideo()) return std::nullopt;
    auto& s = *state_;
    AVStream* stream = s.format->streams[s.stream];
    const double start = stream->start_time != AV_NOPTS_VALUE ? double(stream->start_time) * av_q2d(stream->time_base) : 0;
    const auto target = std::int64_t(std::llround((start + std::max(seconds, 0.0)) / av_q2d(stream->time_base)));
    if (av_seek_frame(s.format, s.stream, target, AVSEEK_FLAG_BACKWARD) < 0) return std::nullopt;
    if (s.decoder) avcodec_flush_buffers(s.decoder);
    return decodeFrom(seconds - tolerance, seconds + tolerance, side);
}

std::optional<Picture> VideoFile::firstFrame(int side) {
    if (!hasVideo()) return std::nullopt;
    auto& s = *state_;
    if (av_seek_frame(s.format, s.stream, 0, AVSEEK_FLAG_BACKWARD) < 0) {
        // Some streams cannot seek; reading on from where the probe left is as good.
    }
    if (s.decoder) avcodec_flush_buffers(s.decoder);
    return decodeFrom(-INFINITY, INFINITY, side);
}

std::optional<Picture> VideoFile::decodeFrom(double earliest, double latest, int side) {
    auto& s = *state_;
    AVStream* stream = s.format->streams[s.stream];
    if (!s.decoder) {
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) return std::nullopt;
        s.decoder = avcodec_alloc_context3(codec);
        if (!s.decoder || avcodec_parameters_to_context(s.decoder, stream->codecpar) < 0) return std::nullopt;
        s.decoder->thread_count = decoderThreads(std::int64_t(stream->codecpar->width) * stream->codecpar->height);
        if (avcodec_open2(s.decoder, codec, nullptr) < 0) return std::nullopt;
        s.packet = av_packet_alloc();
        s.frame = av_frame_alloc();
        if (!s.packet || !s.frame) return std::nullopt;
    }
    const double base = av_q2d(stream->time_base);
    const double start = stream->start_time != AV_NOPTS_VALUE ? double(stream->start_time) * base : 0;

    // Takes the frame just received when it lies in the window: 1 taken, 0 too early, -1 too late.
    auto judge = [&]() {
        const auto pts = s.frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE) return 1;
        const double t = double(pts) * base - start;
        if (t < earliest) return 0;
        return t <= latest ? 1 : -1;
    };

    bool draining = false;
    int verdict = 0;
    for (int packets = 0; verdict == 0 && packets < packetBudget;) {
        int received = avcodec_receive_frame(s.decoder, s.frame);
        if (received == 0) {
            verdict = judge();
            if (verdict == 0) av_frame_unref(s.frame);
            continue;
        }
        if (received == AVERROR_EOF) return std::nullopt;
        if (received != AVERROR(EAGAIN)) return std::nullopt;
        if (draining) return std::nullopt;
        const int read = av_read_frame(s.format, s.packet);
        if (s.room) s.room->touch();
        if (read < 0) {
            draining = true;
            avcodec_send_packet(s.decoder, nullptr);
            continue;
        }
        if (s.packet->stream_index == s.stream) {
            ++packets;
            avcodec_send_packet(s.decoder, s.packet);  // a damaged packet is passed over
        }
        av_packet_unref(s.packet);
    }
    if (verdict != 1) {
        av_frame_unref(s.frame);
        return std::nullopt;
    }

    // Scale to fit `side` in the shown orientation, honouring non-square pixels.
    const AVFrame& f = *s.frame;
    if (f.width <= 0 || f.height <= 0) return std::nullopt;
    double shownWidth = f.width;
    const AVRational aspect = f.sample_aspect_ratio.num > 0 ? f.sample_aspect_ratio : stream->sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0) shownWidth *= av_q2d(aspect);
    const double scale = std::min(1.0, double(std::max(side, 1)) / std::max(shownWidth, double(f.height)));
    const int width = std::max(1, int(std::lround(shownWidth * scale)));
    const int height = std::max(1, int(std::lround(f.height * scale)));

    s.scaler = sws_getCachedContext(s.scaler, f.width, f.height, AVPixelFormat(f.format), width, height,
                                    AV_PIX_FMT_RGB24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!s.scaler) {
        av_frame_unref(s.frame);
        return std::nullopt;
    }
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.resize(std::size_t(width) * std::size_t(height) * 3);
    std::uint8_t* planes[4] = {picture.rgb.data(), nullptr, nullptr, nullptr};
    int strides[4] = {width * 3, 0, 0, 0};
    const int rows = sws_scale(s.scaler, f.data, f.linesize, 0, f.height, planes, strides);
    av_frame_unref(s.frame);
    if (rows != height) return std::nullopt;
    return s.turns ? picture.rotated(s.turns) : picture;
}

} // namespace pebblenook::platform
