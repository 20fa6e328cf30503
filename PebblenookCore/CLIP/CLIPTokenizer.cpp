/*
 * Turns text into a fixed-length list of token ids for the text encoder. The text is cut to a byte
 * limit, lower-cased with its white space collapsed, and split into words by a PCRE2 pattern. Each
 * byte of a word is mapped to a character through a 256-entry table, and those characters are then
 * merged in pairs by rank into vocabulary symbols. The constructor reads the merge lines of the
 * vocabulary file to build both the symbol-to-id map and the merge ranks, and bpe caches each
 * word's ids. The compiled pattern, its match block and the cache have no lock of their own, so
 * callers serialise use.
 */
#include "PebblenookCore/CLIP/CLIPTokenizer.hpp"

#include "PebblenookCore/Platform/UnicodeText.hpp"

// PCRE2 needs the code unit width before its header; 8 selects the UTF-8 functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace pebblenook {

namespace {

// Alternatives are tried in order, so the two markers match whole before the punctuation run could
// take them apart.
constexpr std::string_view pretokenPattern =
    R"(<\|startoftext\|>|<\|endoftext\|>|'s|'t|'re|'ve|'m|'ll|'d|[\p{L}]+|[\p{N}]|[^\s\p{L}\p{N}]+)";

std::string utf8(char32_t c) { return platform::UnicodeText::encode(std::u32string(1, c)); }

// The bytes in the table's order: the three printable ranges, then the rest.
std::vector<int> byteOrder() {
    std::vector<int> kept;
    // 94 + 12 + 82 = 188 bytes are kept in these ranges; the other 68 follow in ascending order.
    for (int b = 33; b <= 126; ++b) kept.push_back(b);
    for (int b = 161; b <= 172; ++b) kept.push_back(b);
    for (int b = 174; b <= 255; ++b) kept.push_back(b);
    std::vector<int> order = kept;
    for (int b = 0; b < 256; ++b) {
        if (std::find(kept.begin(), kept.end(), b) == kept.end()) order.push_back(b);
    }
    return order;
}

// The length of the first `most` bytes of UTF-8 text without a character the cut splits.
std::size_t wholeCharacters(std::string_view text, std::size_t most) {
    if (text.size() <= most) return text.size();
    while (most > 0 && (static_cast<unsigned char>(text[most]) & 0xC0) == 0x80) --most;
    return most;
}

// Lower case, ends trimmed, every run of white space one blank.
std::string cleaned(std::string_view text) {
    const auto lower = platform::UnicodeText::lowercased(platform::UnicodeText::decode(text));
    std::u32string out;
    bool blank = false;
    for (const char32_t c : lower) {
        if (platform::UnicodeText::isWhitespace(c)) {
            // White space before any character leaves blank false, and trailing white space is
            // never followed by a push, so both ends are trimmed.
            blank = !out.empty();
            continue;
        }
        if (blank) out.push_back(U' ');
        blank = false;
        out.push_back(c);
    }
    return platform::UnicodeText::encode(out);
}

} // namespace

// Owns the compiled pattern and one match block reused by every encode; copying is deleted so each
// is freed once.
struct CLIPTokenizer::Pattern {
    pcre2_code* code = nullptr;
    pcre2_match_data* match = nullptr;
    Pattern() {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pretokenPattern.data()), pretokenPattern.size(),
                             PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS, &error, &offset, nullptr);
        if (!code) throw std::logic_error("the tokenizer's pattern does not compile");
        match = pcre2_match_data_create_from_pattern(code, nullptr);
    }
    ~Pattern() {
        pcre2_match_data_free(match);
        pcre2_code_free(code);
    }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;
};

const std::vector<std::string>& CLIPTokenizer::byteEncoder() {
    // Never destroyed: a model may still be loading on a pool thread as the process exits.
    static const auto* const table = new std::vector<std::string>([] {
        std::vector<std::string> characters(256);
        const auto order = byteOrder();
        char32_t extra = 256;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const int b = order[i];
            // i < 188 covers exactly the kept bytes, which come first in the order.
            characters[std::size_t(b)] = utf8(i < 188 ? char32_t(b) : extra++);
        }
        return characters;
    }());
    return *table;
}

CLIPTokenizer::CLIPTokenizer(const std::filesystem::path& vocabURL) : pattern_(std::make_unique<Pattern>()) {
    std::ifstream file(vocabURL, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read the vocabulary " + vocabURL.string());
    std::stringstream contents;
    contents << file.rdbuf();
    if (file.bad()) throw std::runtime_error("cannot read the vocabulary " + vocabURL.string());

    std::vector<std::string> lines;
    std::string line;
    for (std::istringstream in(contents.str()); std::getline(in, line);) {
        // Empty lines are dropped before counting, so the indices below refer to non-empty lines
        // only.
        if (!line.empty()) lines.push_back(line);
    }
    std::vector<std::string> merges;
    // The first non-empty line is skipped; up to maxMerges lines after it become merges, and a
    // merge's index is its rank.
    for (std::size_t i = 1; i < lines.size() && merges.size() < maxMerges; ++i) merges.push_back(lines[i]);

    std::vector<std::string> vocabulary;
    const auto& bytes = byteEncoder();
    // Ids run as follows: 256 single characters, then the same 256 with the word-end suffix, then
    // one joined symbol per merge, then the two markers. With m merges, the start marker is 512 +
    // m, and a symbol listed twice keeps its later id.
    for (const int b : byteOrder()) vocabulary.push_back(bytes[std::size_t(b)]);
    for (const int b : byteOrder()) vocabulary.push_back(bytes[std::size_t(b)] + "</w>");
    for (const auto& merge : merges) {
        std::string joined = merge;
        // A merge line is two symbols with a blank between them; removing the blank gives the
        // merged symbol.
        std::erase(joined, ' ');
        vocabulary.push_back(joined);
    }
    vocabulary.emplace_back(startOfText);
    vocabulary.emplace_back(endOfText);
    for (std::size_t i = 0; i < vocabulary.size(); ++i) encoder_[vocabulary[i]] = std::int32_t(i);
    for (std::size_t i = 0; i < merges.size(); ++i) bpeRanks_[merges[i]] = i;
    sot_ = encoder_.at(std::string(startOfText));
    eot_ = encoder_.at(std::string(endOfText));
}

CLIPTokenizer::~CLIPTokenizer() = default;

std::vector<std::int32_t> CLIPTokenizer::encode(std::string_view text, int contextLength) {
    // At least 2, so both markers fit; a length of 77 leaves room for 75 word ids.
    const auto length = std::size_t(std::max(contextLength, 2));
    // The byte cut is made at a character edge before cleaning.
    const auto clean = cleaned(text.substr(0, wholeCharacters(text, maxTextBytes)));
    std::vector<std::int32_t> ids{sot_};
    const auto& bytes = byteEncoder();
    const auto* subject = reinterpret_cast<PCRE2_SPTR>(clean.data());
    PCRE2_SIZE start = 0;
    // Stops once length - 1 slots are filled, keeping the last for the end marker; a word's pieces
    // may overshoot, and are trimmed below.
    while (ids.size() < length - 1 && start <= clean.size()) {
        // The text was re-encoded above, so it is valid UTF-8 and need not be checked on every match.
        const int found =
            pcre2_match(pattern_->code, subject, clean.size(), start, PCRE2_NO_UTF_CHECK, pattern_->match, nullptr);
        if (found < 0) break;
        const auto* at = pcre2_get_ovector_pointer(pattern_->match);
        if (at[1] == at[0]) break;  // the pattern matches no empty text; stop rather than loop
        const auto word = std::string_view(clean).substr(at[0], at[1] - at[0]);
        std::string token;
        // Each byte of the word, cut to maxWordBytes at a character edge, becomes its table
        // character, so the token is UTF-8 of one- or two-byte characters.
        for (const char c : word.substr(0, wholeCharacters(word, maxWordBytes))) token += bytes[std::uint8_t(c)];
        const auto& pieces = bpe(token);
        ids.insert(ids.end(), pieces.begin(), pieces.end());
        start = at[1];
    }
    // Truncation keeps the start marker and the first ids; the end marker and zero padding then
    // bring the list to exactly length.
    if (ids.size() > length - 1) ids.resize(length - 1);
    ids.push_back(eot_);
    ids.resize(length, 0);
    return ids;
}

const std::vector<std::int32_t>& CLIPTokenizer::bpe(const std::string& token) {
    static const std::vector<std::int32_t> none;
    // The result is a reference into the cache and is used before the next call.
    if (const auto cached = cache_.find(token); cached != cache_.end()) return cached->second;
    if (token.empty()) return none;

    // Symbols are whole characters of the byte table, which are one or two UTF-8 bytes.
    std::vector<std::string> word;
    for (std::size_t i = 0; i < token.size();) {
        std::size_t size = 1;
        while (i + size < token.size() && (std::uint8_t(token[i + size]) & 0xC0) == 0x80) ++size;
        word.push_back(token.substr(i, size));
        i += size;
    }
    // The word-end suffix goes on the last symbol, matching the second half of the vocabulary.
    word.back() += "</w>";

    // Each pass merges every adjacent pair equal to the lowest-ranked pair present: with "a b" at
    // rank 0 and "ab c</w>" at rank 1, a, b, c</w> becomes ab, c</w> and then abc</w>.
    while (word.size() >= 2) {
        auto best = std::numeric_limits<std::size_t>::max();
        std::size_t bestAt = 0;
        for (std::size_t i = 0; i + 1 < word.size(); ++i) {
            const auto rank = bpeRanks_.find(word[i] + " " + word[i + 1]);
            if (rank != bpeRanks_.end() && rank->second < best) {
                best = rank->second;
                bestAt = i;
            }
        }
        // No adjacent pair has a rank, so the word is final.
        if (best == std::numeric_limits<std::size_t>::max()) break;
        const std::string first = word[bestAt];
        const std::string second = word[bestAt + 1];
        std::vector<std::string> merged;
        for (std::size_t i = 0; i < word.size();) {
            // Left to right, overlapping pairs merge the left pair first: x, x, x with the pair "x
            // x" gives xx, x.
            if (i + 1 < word.size() && word[i] == first && word[i + 1] == second) {
                merged.push_back(first + second);
                i += 2;
            } else {
                merged.push_back(word[i++]);
            }
        }
        word = std::move(merged);
    }

    std::vector<std::int32_t> ids;
    for (const auto& symbol : word) {
        // A symbol missing from the vocabulary adds no id.
        if (const auto id = encoder_.find(symbol); id != encoder_.end()) ids.push_back(id->second);
    }
    return cache_.emplace(token, std::move(ids)).first->second;
}

} // namespace pebblenook
