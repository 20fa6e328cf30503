#include "PebblenookCore/Platform/VideoFrames.hpp"

#include "PebblenookCore/Platform/DecodeBudget.hpp"
#include "PebblenookCore/Platform/FFmpegFile.hpp"
#include "PebblenookCore/Platform/FFmpegStream.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace pebblenook::platform {

namespace {

// A damaged stream can keep the decoder from ever giving a frame; one request reads at most this many packets.
constexpr int packetBudget = 4000;
// Without an index, a window further ahead than this is sought rather than decoded towards.
constexpr double longestReadOn = 8;

} // namespace

struct VideoFrames::State {
    std::unique_ptr<FFmpegFile> input;  // outlives the format context, closed first below
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    AVFrame* candidate = nullptr;
    int stream = -1;
    int turns = 0;
    double base = 0;   // seconds per stream tick
    double start = 0;  // the stream's first time, seconds
    std::function<bool()> interrupted;
    // Time of the last frame the decoder gave; none before the first and after a seek.
    std::optional<double> position;
    // `frame` holds a decoded frame that lay beyond the window asked for.
    bool held = false;
    bool drained = false;
    // A packet's time is its frame's while every frame given had its own time, rising;
    // only then may frames be left undecoded by the time of their packet.
    bool timesFollowPackets = true;
    std::optional<std::int64_t> lastPts;
    // Held until the decoder above is freed; the probe decodes too.
    std::optional<DecodeBudget::Lease> room;

    ~State() {
        sws_freeContext(scaler);
        av_frame_free(&candidate);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }

    static int onInterrupt(void* opaque) {
        const auto* state = static_cast<const State*>(opaque);
        return state->interrupted && state->interrupted() ? 1 : 0;
    }

    double seconds(std::int64_t ticks) const { return double(ticks) * base - start; }

    // When the decoder's frame is shown; `otherwise` when it carries no time.
    double shownAt(double otherwise) const {
        const auto pts = frame->best_effort_timestamp;
        return pts == AV_NOPTS_VALUE ? otherwise : seconds(pts);
    }

    bool openDecoder() {
        if (decoder) return true;
        const AVStream* st = format->streams[stream];
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) return false;
        decoder = avcodec_alloc_context3(codec);
        if (!decoder || avcodec_parameters_to_context(decoder, st->codecpar) < 0) return false;
        decoder->thread_count = decoderThreads(std::int64_t(st->codecpar->width) * st->codecpar->height);
        if (avcodec_open2(decoder, codec, nullptr) < 0) return false;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        candidate = av_frame_alloc();
        return packet && frame && candidate;
    }

    // The time of the last key frame at or before `seconds` by the demuxer's index.
    std::optional<double> keyFrameBefore(double when) const {
        const AVStream* st = format->streams[stream];
        const auto ticks = std::int64_t(std::floor((when + start) / base));
        const AVIndexEntry* entry =
            avformat_index_get_entry_from_timestamp(const_cast<AVStream*>(st), ticks, AVSEEK_FLAG_BACKWARD);
        if (!entry || !(entry->flags & AVINDEX_KEYFRAME)) return std::nullopt;
        return seconds(entry->timestamp);
    }

    bool seek(double when) {
        // Seeks go by decoding time: a key frame shown at the start can be decoded before
        // it, so a time before the start is sought as it is, and the start where the
        // demuxer refuses that.
        const auto ticks = [&](double at) { return std::int64_t(std::llround((start + at) / base)); };
        if (av_seek_frame(format, stream, ticks(when), AVSEEK_FLAG_BACKWARD) < 0 &&
            (when >= 0 || av_seek_frame(format, stream, ticks(0), AVSEEK_FLAG_BACKWARD) < 0)) {
            return false;
        }
        avcodec_flush_buffers(decoder);
        av_frame_unref(frame);
        av_frame_unref(candidate);
        position.reset();
        lastPts.reset();
        held = false;
        drained = false;
        return true;
    }

    // Whether the frame of `p` cannot be the one asked for between `earliest` and
    // `seconds`, so that the decoder may pass over it when no other frame refers to
    // it: shown before the window, or shown before `seconds` while a frame shown
    // after it and still before `seconds` was already handed to the decoder. A key
    // frame in the window is taken as it comes, so it is never passed over.
    bool unwanted(const AVPacket& p, double earliest, double seconds, std::optional<double> sentBefore) const {
        if (!timesFollowPackets || p.pts == AV_NOPTS_VALUE || (p.flags & AV_PKT_FLAG_KEY)) return false;
        const double t = this->seconds(p.pts);
        return t < earliest || (t < seconds && sentBefore && *sentBefore > t);
    }

    void noteTimes(const AVFrame& f) {
        if (f.pts == AV_NOPTS_VALUE || f.best_effort_timestamp != f.pts || (lastPts && f.pts <= *lastPts)) {
            timesFollowPackets = false;
        }
        lastPts = f.pts;
    }

    // The next frame out of the decoder; false at the end, on an error or when the
    // budget is spent. Frames that cannot be the one asked for between `earliest` and
    // `seconds` and that nothing refers to are not decoded: most of a clip's frames
    // lie between two samples.
    bool decodeNext(int& packets, double earliest, double seconds, std::optional<double>& sentBefore) {
        while (packets < packetBudget) {
            const int received = avcodec_receive_frame(decoder, frame);
            if (received == 0) {
                noteTimes(*frame);
                return true;
            }
            if (received != AVERROR(EAGAIN) || drained) return false;
            const int read = av_read_frame(format, packet);
            if (room) room->touch();
            if (read < 0) {
                drained = true;
                avcodec_send_packet(decoder, nullptr);
                continue;
            }
            if (packet->stream_index == stream) {
                ++packets;
                const bool passOver = unwanted(*packet, earliest, seconds, sentBefore);
                decoder->skip_frame = passOver ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
                if (!passOver && packet->pts != AV_NOPTS_VALUE) {
                    const double t = this->seconds(packet->pts);
                    if (t < seconds && (!sentBefore || t > *sentBefore)) sentBefore = t;
                }
                avcodec_send_packet(decoder, packet);  // a damaged packet is passed over
            }
            av_packet_unref(packet);
        }
        return false;
    }

    std::optional<Picture> picture(int side) {
        const AVFrame& f = *frame;
        if (f.width <= 0 || f.height <= 0) return std::nullopt;
        const AVStream* st = format->streams[stream];
        double shownWidth = f.width;
        const AVRational aspect = f.sample_aspect_ratio.num > 0 ? f.sample_aspect_ratio : st->sample_aspect_ratio;
        if (aspect.num > 0 && aspect.den > 0) shownWidth *= av_q2d(aspect);
        const double scale = std::min(1.0, double(std::max(side, 1)) / std::max(shownWidth, double(f.height)));
        const int width = std::max(1, int(std::lround(shownWidth * scale)));
        const int height = std::max(1, int(std::lround(f.height * scale)));
        scaler = sws_getCachedContext(scaler, f.width, f.height, AVPixelFormat(f.format), width, height, AV_PIX_FMT_RGB24,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!scaler) return std::nullopt;
        Picture out;
        out.width = width;
        out.height = height;
        out.rgb.resize(std::size_t(width) * std::size_t(height) * 3);
        std::uint8_t* planes[4] = {out.rgb.data(), nullptr, nullptr, nullptr};
        int strides[4] = {width * 3, 0, 0, 0};
        if (sws_scale(scaler, f.data, f.linesize, 0, f.height, planes, strides) != height) return std::nullopt;
        return turns ? out.rotated(turns) : out;
    }
};

VideoFrames::VideoFrames(const std::filesystem::path& file, std::function<bool()> interrupted)
    : state_(std::make_unique<State>()) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });

    auto& s = *state_;
    s.interrupted = std::move(interrupted);
    s.format = avformat_alloc_context();
    if (!s.format) throw std::runtime_error("cannot open " + file.filename().string() + ": out of memory");
    s.format->interrupt_callback = {&State::onInterrupt, &s};
    s.input = std::make_unique<FFmpegFile>(file);
    const int opened = s.input->open(&s.format, nullptr);
    if (opened < 0) throw std::runtime_error("cannot open " + file.filename().string() + ": " + ffmpegErrorText(opened));
    const auto makeRoom = [&](std::int64_t pixels) {
        s.room = DecodeBudget::shared().take(pixels * decoderThreads(pixels), s.interrupted);
        if (!s.room) throw std::runtime_error("cannot read " + file.filename().string() + ": stopped");
    };
    if (const auto pixels = largestVideoPixels(s.format)) makeRoom(pixels);
    if (const int error = avformat_find_stream_info(s.format, nullptr); error < 0) {
        throw std::runtime_error("cannot read " + file.filename().string() + ": " + ffmpegErrorText(error));
    }
    const AVDictionaryEntry* entry = nullptr;
    while ((entry = av_dict_get(s.format->metadata, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        metadata_.emplace_back(entry->key ? entry->key : "", entry->value ? entry->value : "");
    }
    if (s.format->duration != AV_NOPTS_VALUE && s.format->duration >= 0) {
        duration_ = double(s.format->duration) / AV_TIME_BASE;
    }
    for (unsigned i = 0; i < s.format->nb_streams; ++i) {
        const AVStream* stream = s.format->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        s.stream = int(i);
        break;
    }
    if (s.stream < 0) return;
    const AVStream* stream = s.format->streams[s.stream];
    s.base = av_q2d(stream->time_base);
    s.start = stream->start_time != AV_NOPTS_VALUE ? double(stream->start_time) * s.base : 0;
    if (!duration_ && stream->duration != AV_NOPTS_VALUE) duration_ = double(stream->duration) * s.base;
    s.turns = uprightQuarterTurns(stream);
    if (!s.room && stream->codecpar->width > 0 && stream->codecpar->height > 0) {
        makeRoom(std::int64_t(stream->codecpar->width) * stream->codecpar->height);
    }
    // Only the video track is decoded; the demuxer may skip the others' packets.
    for (unsigned i = 0; i < s.format->nb_streams; ++i) {
        if (int(i) != s.stream) s.format->streams[i]->discard = AVDISCARD_ALL;
    }
}

VideoFrames::~VideoFrames() = default;

bool VideoFrames::hasVideo() const noexcept { return state_->stream >= 0 && state_->base > 0; }

std::optional<VideoFrames::Frame> VideoFrames::frame(double seconds, double tolerance, int side, bool nearest) {
    if (!hasVideo()) return std::nullopt;
    auto& s = *state_;
    if (!s.openDecoder()) return std::nullopt;
    const double earliest = seconds - std::max(tolerance, 0.0);
    const double latest = seconds + std::max(tolerance, 0.0);

    // The best frame so far shown before `seconds`, moved out of the decoder's frame.
    std::optional<double> candidateTime;
    auto deliver = [&](AVFrame* chosen, double t) -> std::optional<Frame> {
        std::swap(s.frame, chosen);
        auto picture = s.picture(side);
        std::swap(s.frame, chosen);
        av_frame_unref(chosen);
        if (!picture) return std::nullopt;
        return Frame{std::move(*picture), std::max(t, 0.0)};
    };
    // Looks at the frame just decoded: a key frame in the window (unless `nearest`), or
    // the first frame at or after `seconds`, is taken (or the earlier candidate when
    // nearer); a frame past the window is kept for a later request.
    auto judge = [&]() -> std::optional<std::optional<Frame>> {
        const double t = s.shownAt(seconds);
        s.position = t;
        if (t < earliest) {
            av_frame_unref(s.frame);
            return std::nullopt;
        }
        if (t > latest) {
            s.held = true;
            if (candidateTime) return deliver(s.candidate, *candidateTime);
            return std::optional<Frame>();
        }
        if (t < seconds && (nearest || !s.frame->key_frame)) {
            av_frame_unref(s.candidate);
            av_frame_move_ref(s.candidate, s.frame);
            candidateTime = t;
            return std::nullopt;
        }
        if (candidateTime && t >= seconds && seconds - *candidateTime < t - seconds) {
            av_frame_unref(s.frame);
            return deliver(s.candidate, *candidateTime);
        }
        av_frame_unref(s.candidate);
        return deliver(s.frame, t);
    };

    if (s.held) {
        s.held = false;
        if (auto verdict = judge()) return *verdict;
    }

    // Decoding must reach the window from before it: from before `seconds` itself for the
    // nearest frame, since a key frame after `seconds` would pass over the frames before it.
    const double reach = nearest ? seconds : latest;
    // Read on from where the decoder is unless a key frame lies closer to the window.
    const auto key = s.keyFrameBefore(reach);
    const bool readOn =
        s.position && *s.position < reach && (key ? *key <= *s.position : earliest - *s.position <= longestReadOn);
    bool sought = false;
    if (!readOn) {
        // A stream that cannot seek is read on from where it stands.
        sought = s.seek(reach);
        if (sought) candidateTime.reset();
    }

    int packets = 0;
    std::optional<double> sentBefore;
    // Seeks go by decoding time: with reordered frames the key frame found can be shown
    // after the time sought, past nearer frames or the whole window. The window's start
    // is sought once more.
    bool firstSought = sought && earliest < reach;
    while (s.decodeNext(packets, earliest, seconds, sentBefore)) {
        if (std::exchange(firstSought, false) && s.shownAt(seconds) > reach && s.seek(earliest)) {
            sentBefore.reset();
            continue;
        }
        if (auto verdict = judge()) return *verdict;
    }
    if (candidateTime) return deliver(s.candidate, *candidateTime);
    return std::nullopt;
}

} // namespace pebblenook::platform
