/*
 * Splits text into the ids of a WordPiece vocabulary file. The constructor loads one piece per
 * line, with its line index as the id, and requires four special pieces. encode() runs words(),
 * which folds case and accents and splits on whitespace, punctuation and CJK ideographs. It then
 * runs pieces() on each word, which greedily takes the longest vocabulary piece, and frames the
 * result with [CLS] and [SEP] within maxLength.
 */
#include "PebblenookCore/CLIP/WordPieceTokenizer.hpp"

#include "PebblenookCore/Platform/UnicodeText.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <fstream>
#include <stdexcept>

namespace pebblenook {

namespace {

using platform::UnicodeText;

// The four ASCII ranges cover every printable character that is neither a letter, a digit nor a
// space, so '$' and '^' split words too.
bool isPunctuation(char32_t c) {
    // ASCII symbols count as punctuation too, as the model was trained.
    if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126)) return true;
    return UnicodeText::isPunctuation(c);
}

bool isCJK(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x20000 && c <= 0x2A6DF) ||
           (c >= 0x2A700 && c <= 0x2B73F) || (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B820 && c <= 0x2CEAF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

// Lower case, then canonical decomposition without the combining marks.
std::u32string folded(std::string_view text) {
    const auto lower = UnicodeText::lowercased(UnicodeText::decode(text));
    // If ICU's NFD is unavailable or fails, only the lowercased text is used. Otherwise, dropping
    // non-spacing marks after decomposition turns café into cafe.
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return lower;
    const auto source = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(lower.data()), int32_t(lower.size()));
    const auto decomposed = nfd->normalize(source, status);
    if (U_FAILURE(status)) return lower;
    std::u32string out;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        // char32At reads a whole code point, and U16_LENGTH steps past both halves of a surrogate
        // pair.
        i += U16_LENGTH(c);
        if (u_charType(c) == U_NON_SPACING_MARK) continue;
        out.push_back(char32_t(c));
    }
    return out;
}

} // namespace

WordPieceTokenizer::WordPieceTokenizer(const std::filesystem::path& vocabFile) {
    std::ifstream file(vocabFile, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read the vocabulary " + vocabFile.string());
    std::string line;
    std::int32_t index = 0;
    // Ids count lines from 0. A repeated line keeps its first id while the count still advances,
    // and a trailing CR is stripped so CRLF files match.
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        vocabulary_.emplace(line, index++);
    }
    if (file.bad()) throw std::runtime_error("cannot read the vocabulary " + vocabFile.string());
    const auto special = [&](const char* piece) {
        const auto found = vocabulary_.find(piece);
        if (found == vocabulary_.end()) throw std::runtime_error(std::string("the vocabulary has no ") + piece);
        return found->second;
    };
    cls_ = special("[CLS]");
    sep_ = special("[SEP]");
    unk_ = special("[UNK]");
    pad_ = special("[PAD]");
}

std::optional<std::int32_t> WordPieceTokenizer::id(std::string_view piece) const {
    const auto found = vocabulary_.find(std::string(piece));
    if (found == vocabulary_.end()) return std::nullopt;
    return found->second;
}

std::vector<std::u32string> WordPieceTokenizer::words(std::string_view text) {
    std::vector<std::u32string> words;
    std::u32string word;
    const auto flush = [&] {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
    };
    for (const char32_t c : folded(text)) {
        // NUL, the replacement character and control characters are dropped; of these, only tab,
        // newline and carriage return end a word. E.g. "Hello, world!" gives hello , world !.
        if (c == 0 || c == 0xFFFD || u_iscntrl(UChar32(c))) {
            if (c == U'\t' || c == U'\n' || c == U'\r') flush();
            continue;
        }
        if (UnicodeText::isWhitespace(c)) {
            flush();
        } else if (isPunctuation(c) || isCJK(c)) {
            flush();
            words.emplace_back(1, c);
        } else {
            word.push_back(c);
        }
    }
    flush();
    return words;
}

void WordPieceTokenizer::pieces(const std::u32string& word, std::vector<std::int32_t>& into) const {
    // Longest match first from each position, with later pieces looked up under a "##" prefix:
    // "playing" gives play ##ing when both are in the vocabulary. If some remainder has no piece,
    // the whole word becomes one [UNK] and the pieces found are discarded.
    if (word.size() > maxWordCharacters) {
        into.push_back(unk_);
        return;
    }
    std::vector<std::int32_t> found;
    for (std::size_t start = 0; start < word.size();) {
        std::optional<std::int32_t> piece;
        std::size_t end = word.size();
        for (; end > start; --end) {
            const auto text = (start > 0 ? "##" : "") + UnicodeText::encode(word.substr(start, end - start));
            if ((piece = id(text))) break;
        }
        if (!piece) {
            into.push_back(unk_);
            return;
        }
        found.push_back(*piece);
        start = end;
    }
    into.insert(into.end(), found.begin(), found.end());
}

std::vector<std::int32_t> WordPieceTokenizer::encode(std::string_view text, std::size_t maxLength) const {
    std::vector<std::int32_t> ids{cls_};
    // room keeps one place for [SEP]. With maxLength 5, [CLS] and a 5-piece word make 6, resize
    // cuts to 4 mid-word, and [SEP] makes 5. Below 2, the result is [SEP] alone.
    const auto room = maxLength < 2 ? 0 : maxLength - 1;
    for (const auto& word : words(text)) {
        if (ids.size() >= room) break;
        pieces(word, ids);
    }
    if (ids.size() > room) ids.resize(room);
    ids.push_back(sep_);
    return ids;
}

} // namespace pebblenook
