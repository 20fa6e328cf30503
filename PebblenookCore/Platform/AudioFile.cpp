#include "PebblenookCore/Platform/AudioFile.hpp"

#include "PebblenookCore/Platform/FFmpegFile.hpp"
#include "PebblenookCore/Platform/FFmpegStream.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace pebblenook::platform {

struct AudioFile::Track {
    int stream = -1;
    AVCodecContext* decoder = nullptr;
    SwrContext* resampler = nullptr;
    // What the resampler was set up for; a stream may change it part-way.
    int inFormat = -1;
    int inRate = 0;
    AVChannelLayout inLayout{};
    // Samples converted and not yet mixed.
    std::vector<float> pending;
    bool ended = false;

    ~Track() {
        swr_free(&resampler);
        av_channel_layout_uninit(&inLayout);
        avcodec_free_context(&decoder);
    }

    // Converts one decoded frame into `pending`; a frame that cannot be converted adds nothing.
    void convert(const AVFrame* frame) {
        AVChannelLayout layout{};
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0) {
            av_channel_layout_default(&layout, std::max(1, frame->ch_layout.nb_channels));
        } else if (av_channel_layout_copy(&layout, &frame->ch_layout) < 0) {
            return;
        }
        if (!resampler || frame->format != inFormat || frame->sample_rate != inRate ||
            av_channel_layout_compare(&layout, &inLayout) != 0) {
            swr_free(&resampler);
            AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
            if (swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_FLT, sampleRate, &layout,
                                    AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr) < 0 ||
                swr_init(resampler) < 0) {
                swr_free(&resampler);
                av_channel_layout_uninit(&layout);
                return;
            }
            inFormat = frame->format;
            inRate = frame->sample_rate;
            av_channel_layout_uninit(&inLayout);
            inLayout = layout;
            layout = {};
        }
        av_channel_layout_uninit(&layout);
        push(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    }

    // Converts `count` input samples, or with none flushes what the resampler holds back.
    void push(const uint8_t** input, int count) {
        if (!resampler) return;
        for (;;) {
            const int room = swr_get_out_samples(resampler, count);
            if (room <= 0) return;
            const auto start = pending.size();
            pending.resize(start + std::size_t(room));
            auto* out = reinterpret_cast<uint8_t*>(pending.data() + start);
            const int made = swr_convert(resampler, &out, room, input, count);
            pending.resize(start + std::size_t(std::max(made, 0)));
            // A flush may need several calls; input is taken whole in one.
            if (input || made <= 0) return;
        }
    }
};

struct AudioFile::State {
    std::unique_ptr<FFmpegFile> input;  // outlives the format context, closed first below
    AVFormatContext* format = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::vector<std::unique_ptr<Track>> tracks;
    bool atEnd = false;

    ~State() {
        tracks.clear();
        av_frame_free(&frame);
        av_packet_free(&packet);
        avformat_close_input(&format);
    }

    Track* track(int stream) {
        for (auto& t : tracks) {
            if (t->stream == stream) return t.get();
        }
        return nullptr;
    }
};

namespace {

// A failure of the system (the disk, access to the file) is told apart from content
// FFmpeg does not understand: FFmpeg gives the former as a negated errno value.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& file, int error) {
    const auto text = what + " " + file.filename().string() + ": " + ffmpegErrorText(error);
    if (error < 0 && -error < 4096) throw std::system_error(-error, std::generic_category(), text);
    throw std::runtime_error(text);
}

} // namespace

AudioFile::AudioFile(const std::filesystem::path& file) : state_(std::make_unique<State>()) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });

    auto& s = *state_;
    s.input = std::make_unique<FFmpegFile>(file);
    if (const int error = s.input->open(&s.format, nullptr); error < 0) fail("cannot open", file, error);
    if (const int error = avformat_find_stream_info(s.format, nullptr); error < 0) fail("cannot read", file, error);
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (!s.packet || !s.frame) throw std::runtime_error("out of memory");

    for (unsigned i = 0; i < s.format->nb_streams; ++i) {
        AVStream* stream = s.format->streams[i];
        if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
            stream->discard = AVDISCARD_ALL;
            continue;
        }
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        auto track = std::make_unique<Track>();
        track->stream = int(i);
        track->decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (!track->decoder || avcodec_parameters_to_context(track->decoder, stream->codecpar) < 0 ||
            avcodec_open2(track->decoder, codec, nullptr) < 0) {
            stream->discard = AVDISCARD_ALL;
            continue;
        }
        s.tracks.push_back(std::move(track));
    }
}

AudioFile::~AudioFile() = default;

int AudioFile::streams() const noexcept { return int(state_->tracks.size()); }

bool AudioFile::read(std::vector<float>& block) {
    block.clear();
    auto& s = *state_;
    for (;;) {
        if (const auto count = ready(); count > 0) {
            mix(count, block);
            return true;
        }
        if (s.atEnd) return false;
        readPacket();
    }
}

void AudioFile::readPacket() {
    auto& s = *state_;
    const int status = av_read_frame(s.format, s.packet);
    if (status < 0) {
        if (status != AVERROR_EOF) failure_ = ffmpegErrorText(status);
        finish();
        return;
    }
    Track* track = s.track(s.packet->stream_index);
    // A damaged packet is passed over; the decoder picks up at the next good one.
    if (track && avcodec_send_packet(track->decoder, s.packet) == AVERROR(EAGAIN)) {
        drain(*track);
        avcodec_send_packet(track->decoder, s.packet);
    }
    av_packet_unref(s.packet);
    if (track) drain(*track);
}

void AudioFile::drain(Track& track) {
    auto& s = *state_;
    while (avcodec_receive_frame(track.decoder, s.frame) == 0) {
        track.convert(s.frame);
        av_frame_unref(s.frame);
    }
}

void AudioFile::finish() {
    auto& s = *state_;
    for (auto& track : s.tracks) {
        avcodec_send_packet(track->decoder, nullptr);
        drain(*track);
        track->push(nullptr, 0);
        track->ended = true;
    }
    s.atEnd = true;
}

std::size_t AudioFile::ready() {
    auto& tracks = state_->tracks;
    if (tracks.empty()) return 0;
    std::size_t longest = 0;
    for (const auto& track : tracks) longest = std::max(longest, track->pending.size());
    if (state_->atEnd) return longest;
    std::size_t count = longest;
    for (auto& track : tracks) {
        if (track->ended) continue;
        if (longest - track->pending.size() > lagLimit) {
            track->pending.resize(longest - lagLimit, 0.0f);
        }
        count = std::min(count, track->pending.size());
    }
    return count;
}

void AudioFile::mix(std::size_t count, std::vector<float>& block) {
    auto& tracks = state_->tracks;
    if (tracks.size() == 1) {
        auto& pending = tracks.front()->pending;
        if (count == pending.size()) {
            block.swap(pending);
            pending.clear();
            return;
        }
    }
    block.assign(count, 0.0f);
    const float gain = 1.0f / float(tracks.size());
    for (auto& track : tracks) {
        auto& pending = track->pending;
        const auto taken = std::min(count, pending.size());
        for (std::size_t i = 0; i < taken; ++i) block[i] += pending[i] * gain;
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(taken));
    }
}

} // namespace pebblenook::platform
