#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pebblenook {

// The uncased WordPiece tokenizer of the sentence model: lower case without accents,
// punctuation split off, each word cut greedily into the longest pieces of its
// vocabulary file (one piece a line, continuation pieces beginning "##"). Holds no
// state between calls; any thread.
class WordPieceTokenizer {
public:
    static constexpr std::size_t maxWordCharacters = 100;

    // Throws std::runtime_error when the file cannot be read or lacks [CLS], [SEP],
    // [UNK] or [PAD].
    explicit WordPieceTokenizer(const std::filesystem::path& vocabFile);

    // [CLS], the text's pieces, [SEP]: at most maxLength ids (the text is cut to fit).
    std::vector<std::int32_t> encode(std::string_view text, std::size_t maxLength) const;
    // The words before WordPiece: lower case, no accents, punctuation on its own.
    static std::vector<std::u32string> words(std::string_view text);

    std::int32_t cls() const noexcept { return cls_; }
    std::int32_t sep() const noexcept { return sep_; }
    std::int32_t unk() const noexcept { return unk_; }
    std::int32_t pad() const noexcept { return pad_; }
    std::optional<std::int32_t> id(std::string_view piece) const;

private:
    void pieces(const std::u32string& word, std::vector<std::int32_t>& into) const;

    std::unordered_map<std::string, std::int32_t> vocabulary_;
    std::int32_t cls_ = 0;
    std::int32_t sep_ = 0;
    std::int32_t unk_ = 0;
    std::int32_t pad_ = 0;
};

} // namespace pebblenook
