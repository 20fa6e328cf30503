/*
 * Turns typed query text into a ParsedQuery in fixed passes. NULs are dropped, typographic quotes
 * become plain ones and quoted phrases are cut out. The rest is split at whitespace, and then
 * drive names, people and multi-word camera names claim windows of words before each word left
 * goes through the single-word rules. One WordWalk shared by these passes records the words
 * already taken. The drive pass runs first and does not look at that record; the later passes skip
 * taken words, so a word claimed earlier never becomes a person, camera phrase or term.
 */
#include "PebblenookCore/Search/QueryParser.hpp"

#include "PebblenookCore/Platform/UnicodeText.hpp"
#include "PebblenookCore/Search/DecimalText.hpp"

#include <algorithm>

namespace pebblenook {

using platform::UnicodeText;

namespace {

constexpr char32_t quote = U'"';
// Windows of words tried for drive names, people and camera names.
constexpr std::size_t longestWindow = 3;
// Plain years, so that numbers such as 42 or 100000 stay terms.
constexpr std::int64_t firstYear = 1990;
constexpr std::int64_t lastYear = 2099;
// A drive name is found by its first word only when the whole name is this long.
constexpr std::size_t shortestNameForFirstWord = 3;

// Curly double quotes and guillemets count as quote marks, so «a b» is read as a phrase once parse
// has made them plain.
bool isTypographicQuote(char32_t c) {
    return c == U'\u201C' || c == U'\u201D' || c == U'\u201E' || c == U'\u00AB' || c == U'\u00BB';
}

// Takes every quoted phrase out of the text, quotes included, and returns the
// phrases last first. An empty pair of quotes is no phrase; its closing quote
// may still open one.
std::vector<std::u32string> takePhrases(std::u32string& text) {
    std::vector<std::u32string> phrases;
    std::u32string rest;
    std::size_t copied = 0;
    std::size_t from = 0;
    while (true) {
        // On `a "b c" d`: open=2, close=6, rest gets "a ", the phrase is "b c", copied=from=7. No
        // quote follows, so rest ends as "a  d".
        const auto open = text.find(quote, from);
        if (open == std::u32string::npos) break;
        const auto close = text.find(quote, open + 1);
        // An unmatched opening quote stays in the remaining text as an ordinary character.
        if (close == std::u32string::npos) break;
        if (close == open + 1) {
            // On `""x"`: the first pair is empty, so the search resumes at index 1, which opens
            // the phrase "x". The first quote stays in the text.
            from = close;
            continue;
        }
        rest.append(text, copied, open - copied);
        phrases.push_back(text.substr(open + 1, close - open - 1));
        copied = from = close + 1;
    }
    rest.append(text, copied);
    text = std::move(rest);
    // Found in typed order, then reversed to give last first.
    std::reverse(phrases.begin(), phrases.end());
    return phrases;
}

// Runs of blanks and leading or trailing blanks produce no empty words.
std::vector<std::u32string> splitAtWhitespace(std::u32string_view text) {
    std::vector<std::u32string> words;
    std::u32string word;
    for (char32_t c : text) {
        if (!UnicodeText::isWhitespace(c)) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::u32string joined(const std::vector<std::u32string>& words, std::size_t from, std::size_t count,
                      std::u32string_view separator = U" ") {
    std::u32string out;
    for (std::size_t i = from; i < from + count; ++i) {
        if (i > from) out += separator;
        out += words[i];
    }
    return out;
}

std::u32string_view trimming(std::u32string_view text, std::u32string_view characters) {
    while (!text.empty() && characters.find(text.front()) != std::u32string_view::npos) text.remove_prefix(1);
    while (!text.empty() && characters.find(text.back()) != std::u32string_view::npos) text.remove_suffix(1);
    return text;
}

// Holds the query's words and one consumed flag per word. The find passes share a walk, so a
// window one pass takes is marked for the passes after it.
class WordWalk {
public:
    explicit WordWalk(std::vector<std::u32string> words) : words_(std::move(words)), consumed_(words_.size(), false) {}

    const std::vector<std::u32string>& words() const { return words_; }
    bool consumed(std::size_t i) const { return consumed_[i]; }
    bool anyConsumed(std::size_t from, std::size_t count) const {
        return std::any_of(consumed_.begin() + std::ptrdiff_t(from), consumed_.begin() + std::ptrdiff_t(from + count),
                           [](bool c) { return c; });
    }
    void consume(std::size_t from, std::size_t count) {
        std::fill(consumed_.begin() + std::ptrdiff_t(from), consumed_.begin() + std::ptrdiff_t(from + count), true);
    }

    // Walks the start positions; `tryWindow(i, n)` says whether the window of n
    // words at i was taken. Windows run from `longest` down to `shortest` words.
    template <class TryWindow>
    void walk(std::size_t shortest, bool skipConsumed, TryWindow&& tryWindow, std::size_t longest = longestWindow) {
        std::size_t i = 0;
        while (i < words_.size()) {
            if (skipConsumed && consumed_[i]) {
                ++i;
                continue;
            }
            bool taken = false;
            // Longest window first: on "canon eos r5" with longest 3, the three-word window is
            // tried before two and one, and a taken window moves i past all its words. Near the
            // end, windows shrink to the words left.
            for (std::size_t n = std::min(longest, words_.size() - i); n >= shortest && !taken; --n) {
                // A window that overlaps a taken word is skipped, but shorter windows at the same
                // start are still tried.
                if (skipConsumed && anyConsumed(i, n)) continue;
                if (tryWindow(i, n)) {
                    consume(i, n);
                    i += n;
                    taken = true;
                }
            }
            if (!taken) ++i;
        }
    }

private:
    std::vector<std::u32string> words_;
    std::vector<bool> consumed_;
};

void findDrives(WordWalk& walk, std::span<const Drive> drives, SearchFilters& filters) {
    struct Named {
        std::int64_t id;
        std::u32string name;
        std::optional<std::u32string> firstPiece;
    };
    std::vector<Named> named;
    for (const auto& drive : drives) {
        Named n{drive.id, UnicodeText::lowercased(UnicodeText::decode(drive.name)), std::nullopt};
        // For "my photos", start=0 and firstPiece is "my". A name without blanks gives itself,
        // since find returns npos. A name under three characters keeps no first piece.
        if (n.name.size() >= shortestNameForFirstWord) {
            const auto start = n.name.find_first_not_of(U' ');
            if (start != std::u32string::npos) n.firstPiece = n.name.substr(start, n.name.find(U' ', start) - start);
        }
        named.push_back(std::move(n));
    }
    walk.walk(1, false, [&](std::size_t i, std::size_t n) {
        const auto window = UnicodeText::lowercased(joined(walk.words(), i, n));
        for (const auto& drive : named) {
            // Comparing the optional with the window is false when no first piece was kept. The
            // first drive in the given order that matches wins.
            if (drive.name == window || drive.firstPiece == window) {
                filters.driveIds.insert(drive.id);
                return true;
            }
        }
        return false;
    });
}

void findPeople(WordWalk& walk, std::span<const NamedPerson> people, SearchFilters& filters) {
    struct Named {
        std::int64_t id;
        std::vector<std::u32string> words;
    };
    std::vector<Named> named;
    for (const auto& person : people) {
        auto words = splitAtWhitespace(UnicodeText::lowercased(UnicodeText::decode(person.name)));
        if (!words.empty()) named.push_back({person.id, std::move(words)});
    }
    if (named.empty()) return;
    walk.walk(1, true, [&](std::size_t i, std::size_t n) {
        std::vector<std::u32string> window;
        for (std::size_t k = i; k < i + n; ++k) {
            // Punctuation at the ends is dropped, so "ann," still matches a person named Ann.
            window.emplace_back(UnicodeText::trimmingPunctuation(UnicodeText::lowercased(walk.words()[k])));
        }
        const Named* candidate = nullptr;
        int candidates = 0;
        for (const auto& person : named) {
            if (person.words == window) {
                candidate = &person;
                ++candidates;
            }
        }
        if (candidates == 0 && n == 1) {
            // A first name alone names a person only when nobody else shares it.
            for (const auto& person : named) {
                if (person.words.front() == window.front()) {
                    candidate = &person;
                    ++candidates;
                }
            }
        }
        // Two people with the same full name, or a shared first name, leave the window untaken, so
        // its words stay open to the later rules.
        if (candidates != 1) return false;
        filters.personIds.insert(candidate->id);
        return true;
    });
}

void findCameraPhrases(WordWalk& walk, const MediaVocabulary& media, SearchFilters& filters) {
    // Cameras name themselves in up to five words ("Canon EOS 5D Mark III"); a name
    // cut at three would leave its last words to the text, which does not hold them.
    const auto longest = std::max(longestWindow, media.longestPhrase);
    // Windows start at two words; readWord tests single words against the vocabulary.
    walk.walk(2, true, [&](std::size_t i, std::size_t n) {
        std::vector<std::string> pieces;
        for (std::size_t k = i; k < i + n; ++k) {
            const auto wordPieces = MediaVocabulary::split(UnicodeText::encode(walk.words()[k]));
            pieces.insert(pieces.end(), wordPieces.begin(), wordPieces.end());
        }
        // Words of punctuation alone split into no pieces, so a window such as "- r5" gives a
        // single piece and is not taken.
        if (pieces.size() < 2) return false;
        std::string phrase;
        // Pieces are joined by single blanks, the form phrases is stored in. The typed "EOS-1D X"
        // gives "eos 1d x", while the MediaWord keeps "eos-1d x" as typed.
        for (const auto& piece : pieces) phrase += (phrase.empty() ? "" : " ") + piece;
        if (!media.phrases.contains(phrase)) return false;
        filters.mediaWords.emplace_back(MediaWord::What::camera(phrase),
                                        UnicodeText::encode(UnicodeText::lowercased(joined(walk.words(), i, n))));
        return true;
    }, longest);
}

// The word rules, first match wins. Only an extension word also becomes a term.
void readWord(std::u32string_view word, const MediaVocabulary* media, ParsedQuery& query) {
    const auto lower = UnicodeText::lowercased(word);
    // Only commas and semicolons are trimmed here, so ".mp4" keeps its dot for the extension rule.
    const std::u32string_view w = trimming(lower, U",;");
    if (w.empty()) return;
    const std::string text = UnicodeText::encode(w);
    auto& filters = query.filters;

    // Without a vocabulary no format or camera word is recognised, and such words fall through to
    // the later rules.
    if (media) {
        if (auto what = QueryParser::formatWord(text)) {
            filters.mediaWords.emplace_back(std::move(*what), text);
            return;
        }
        if (media->isCameraWord(text)) {
            filters.mediaWords.emplace_back(MediaWord::What::camera(text), text);
            return;
        }
    }
    // ".mp4" adds extension "mp4" and no term. A lone "." falls through and in the end adds
    // nothing.
    if (w.front() == U'.' && w.size() >= 2) {
        filters.exts.insert(text.substr(1));
        return;
    }
    if (text.starts_with("ext:")) {
        filters.exts.insert(text.substr(4));
        return;
    }
    if (text.starts_with("in:") || text.starts_with("folder:")) {
        // "in:" alone, half typed, names no folder yet.
        const auto folder = text.substr(text.find(':') + 1);
        if (!folder.empty()) filters.folderPrefix = folder;
        return;
    }
    if (text == "mounted" || text == "plugged") {
        filters.mountedOnly = true;
        return;
    }
    // Only integers from 1990 to 2099 count as years. "2024" filters by year and adds no term,
    // while "42" stays a term.
    if (const auto year = DecimalText::integer(text); year && *year >= firstYear && *year <= lastYear) {
        filters.years.insert(int(*year));
        return;
    }
    if (const auto size = QueryParser::sizeWords().find(text); size != QueryParser::sizeWords().end()) {
        // A size word may carry one bound or both. A bound it lacks keeps any value an earlier
        // word set, and a later word's bound replaces an earlier one.
        if (size->second.minimum) filters.minSize = size->second.minimum;
        if (size->second.maximum) filters.maxSize = size->second.maximum;
        return;
    }
    if (const auto kind = QueryParser::kindWords().find(text); kind != QueryParser::kindWords().end()) {
        filters.kinds.insert(kind->second);
        return;
    }
    // The bare word is checked against the video, image, audio and document extension lists. The
    // dotted and "ext:" forms returned earlier without this check.
    if (FileKind::videoExts().contains(text) || FileKind::imageExts().contains(text) ||
        FileKind::audioExts().contains(text) || FileKind::docExts().contains(text)) {
        filters.exts.insert(text);
    }
    // Punctuation at the ends goes only here, so "hello!" is searched as "hello".
    const auto term = UnicodeText::trimmingPunctuation(w);
    if (!term.empty()) query.terms.push_back(UnicodeText::encode(term));
}

} // namespace

ParsedQuery QueryParser::parse(std::string_view text, std::span<const Drive> drives, const MediaVocabulary* media,
                               std::span<const NamedPerson> people) {
    ParsedQuery query;
    query.raw = std::string(text);

    auto working = UnicodeText::decode(text);
    // The full-text parser stops reading at NUL, so it must never reach a term or phrase.
    std::erase(working, U'\0');
    // Quotes are made plain before phrases are taken, so a curly opening quote and a plain closing
    // one still form a pair.
    std::replace_if(working.begin(), working.end(), isTypographicQuote, quote);
    for (const auto& phrase : takePhrases(working)) query.phrases.push_back(UnicodeText::encode(phrase));

    // Words are split only once the phrases are out, so a phrase's words never reach the drive,
    // person, camera or word rules.
    WordWalk walk(splitAtWhitespace(working));
    // Pass order decides which pass gets a word: a drive name beats a person, a person beats a
    // camera phrase, and all three beat the single-word rules.
    findDrives(walk, drives, query.filters);
    findPeople(walk, people, query.filters);
    if (media) findCameraPhrases(walk, *media, query.filters);
    for (std::size_t i = 0; i < walk.words().size(); ++i) {
        if (!walk.consumed(i)) readWord(walk.words()[i], media, query);
    }
    return query;
}

} // namespace pebblenook
