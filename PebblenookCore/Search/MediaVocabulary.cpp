#include "PebblenookCore/Search/MediaVocabulary.hpp"

#include "PebblenookCore/Platform/SystemWordList.hpp"
#include "PebblenookCore/Platform/UnicodeText.hpp"

#include <algorithm>

namespace pebblenook {

using platform::SystemWordList;
using platform::UnicodeText;

namespace {

bool holdsLetterAndDigit(std::u32string_view text) {
    return std::any_of(text.begin(), text.end(), UnicodeText::isLetter) &&
           std::any_of(text.begin(), text.end(), UnicodeText::isNumeric);
}

std::string joined(const std::vector<std::string>& pieces, std::size_t from, std::size_t count) {
    std::string out;
    for (std::size_t i = from; i < from + count; ++i) {
        if (i > from) out += ' ';
        out += pieces[i];
    }
    return out;
}

// A word of one or two letters ("x" of "X-T4") would catch too much typed text.
constexpr std::size_t shortestNameWord = 3;

} // namespace

MediaVocabulary::MediaVocabulary(const std::vector<std::string>& makeNames, const std::vector<std::string>& modelNames)
    : MediaVocabulary(makeNames, modelNames, SystemWordList::shared()) {}

MediaVocabulary::MediaVocabulary(const std::vector<std::string>& makeNames, const std::vector<std::string>& modelNames,
                                 const SystemWordList& ordinaryWords) {
    for (const auto& make : makeNames) makes.insert(UnicodeText::lowercased(make));
    for (const auto& model : modelNames) models.push_back(UnicodeText::lowercased(model));

    for (const auto& model : models) {
        const auto p = split(model);
        pieces.insert(p.begin(), p.end());
        for (const auto& piece : p) {
            const auto text = UnicodeText::decode(piece);
            // Words with a digit have a rule of their own. An ordinary word ("pixel", "pro") is
            // looked for in documents far more often than as a camera.
            if (text.size() < shortestNameWord || std::any_of(text.begin(), text.end(), UnicodeText::isNumeric)) continue;
            if (!ordinaryWords.empty() && !ordinaryWords.holdsLowerCase(piece)) nameWords.insert(piece);
        }
        for (std::size_t size : {2u, 3u}) {
            if (p.size() < size) continue;
            for (std::size_t s = 0; s + size <= p.size(); ++s) {
                // A later window names a camera only when it holds a model-number-like piece.
                const bool named = s == 0 || std::any_of(p.begin() + std::ptrdiff_t(s), p.begin() + std::ptrdiff_t(s + size),
                                                         [](const std::string& piece) {
                                                             return holdsLetterAndDigit(UnicodeText::decode(piece));
                                                         });
                if (named) phrases.insert(joined(p, s, size));
            }
        }
        phrases.insert(model);
        // The whole name as typed with blanks for its separators ("eos-1d x" as "eos 1d x").
        if (p.size() > 1) phrases.insert(joined(p, 0, p.size()));
        longestPhrase = std::max(longestPhrase, p.size());
    }
    for (const auto& make : makes) {
        const auto p = split(make);
        longestPhrase = std::max(longestPhrase, p.size());
        if (!p.empty() && UnicodeText::decode(p.front()).size() >= shortestNameWord) nameWords.insert(p.front());
    }
    phrases.insert(makes.begin(), makes.end());
}

std::vector<std::string> MediaVocabulary::split(std::string_view text) {
    std::vector<std::string> out;
    std::u32string piece;
    for (char32_t c : UnicodeText::lowercased(UnicodeText::decode(text))) {
        if (UnicodeText::isLetter(c) || UnicodeText::isNumeric(c)) {
            piece += c;
        } else if (!piece.empty()) {
            out.push_back(UnicodeText::encode(piece));
            piece.clear();
        }
    }
    if (!piece.empty()) out.push_back(UnicodeText::encode(piece));
    return out;
}

bool MediaVocabulary::isCameraWord(std::string_view word) const {
    const std::string w(word);
    if (makes.contains(w) || std::find(models.begin(), models.end(), w) != models.end()) return true;
    if (nameWords.contains(w)) return true;
    const auto text = UnicodeText::decode(word);
    if (!holdsLetterAndDigit(text)) return false;
    if (pieces.contains(w)) return true;
    if (text.size() < 3) return false;
    // Pieces are ordered, so the first one not below the word is the only candidate prefix match.
    const auto candidate = pieces.lower_bound(w);
    return candidate != pieces.end() && candidate->starts_with(w);
}

} // namespace pebblenook
