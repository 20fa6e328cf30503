#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pebblenook {

// The published byte-level BPE tokenizer of the image/text model, over its merges
// file. Not thread-safe (its cache grows as it encodes): the model calls it under
// its own lock.
class CLIPTokenizer {
public:
    static constexpr std::size_t maxMerges = 48894;
    static constexpr std::string_view startOfText = "<|startoftext|>";
    static constexpr std::string_view endOfText = "<|endoftext|>";
    // Merging costs the square of a word's length and the model waits on it: only this
    // much of the text and of each word in it is encoded, which is far more than the
    // context holds.
    static constexpr std::size_t maxTextBytes = 4096;
    static constexpr std::size_t maxWordBytes = 100;

    // Throws std::runtime_error when the vocabulary file cannot be read.
    explicit CLIPTokenizer(const std::filesystem::path& vocabURL);
    ~CLIPTokenizer();
    CLIPTokenizer(const CLIPTokenizer&) = delete;
    CLIPTokenizer& operator=(const CLIPTokenizer&) = delete;

    // Exactly contextLength ids: start, the text's tokens (cut to fit), end, then zeros.
    // Words longer than maxWordBytes count as their start.
    std::vector<std::int32_t> encode(std::string_view text, int contextLength);

    std::int32_t sot() const noexcept { return sot_; }
    std::int32_t eot() const noexcept { return eot_; }

    // The published bytes-to-characters table: the character (as UTF-8) of every byte.
    static const std::vector<std::string>& byteEncoder();

private:
    const std::vector<std::int32_t>& bpe(const std::string& token);

    std::unordered_map<std::string, std::int32_t> encoder_;
    std::unordered_map<std::string, std::size_t> bpeRanks_;
    std::unordered_map<std::string, std::vector<std::int32_t>> cache_;
    std::int32_t sot_ = 0;
    std::int32_t eot_ = 0;
    struct Pattern;
    std::unique_ptr<Pattern> pattern_;
};

} // namespace pebblenook
