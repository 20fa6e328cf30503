#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pebblenook::platform {

// The sound of a media file as 16 kHz mono float samples: every audio stream that
// has a decoder, each mixed down to one channel and resampled, then the streams
// mixed at equal gain. Read block by block; one thread at a time.
class AudioFile {
public:
    static constexpr int sampleRate = 16000;
    // A stream more than this many samples behind the others has gone quiet; its
    // gap is filled with silence so the others need not wait for it.
    static constexpr std::size_t lagLimit = 10 * sampleRate;

    // Throws std::system_error when the file cannot be opened or read (its disk, its
    // access), RegularFile::NotRegular for a pipe or a device, and std::runtime_error
    // when FFmpeg does not understand its content.
    explicit AudioFile(const std::filesystem::path& file);
    ~AudioFile();
    AudioFile(const AudioFile&) = delete;
    AudioFile& operator=(const AudioFile&) = delete;

    // The audio streams that will be read.
    int streams() const noexcept;

    // Replaces `block` with the next samples; false once all were delivered.
    bool read(std::vector<float>& block);
    // Why reading stopped before the end of the file, none when it did not.
    const std::optional<std::string>& failure() const noexcept { return failure_; }

private:
    struct State;
    struct Track;
    void readPacket();
    void drain(Track& track);
    void finish();
    std::size_t ready();
    void mix(std::size_t count, std::vector<float>& block);

    std::unique_ptr<State> state_;
    std::optional<std::string> failure_;
};

} // namespace pebblenook::platform
