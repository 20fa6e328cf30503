#include "PebblenookCore/Search/Searcher.hpp"

#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Media/SceneTimecode.hpp"
#include "PebblenookCore/Platform/UnicodeText.hpp"
#include "PebblenookCore/Search/SearchCancelled.hpp"

#include <algorithm>

namespace pebblenook {

using platform::UnicodeText;

namespace {

constexpr std::size_t excerptCharacters = 80;
constexpr std::size_t excerptLead = 25;
constexpr std::size_t shortestMomentWord = 2;
const std::u32string ellipsis = U"\u2026";

// Lower case one character at a time, so positions match the line as stored;
// a character whose lower case is longer stays as it is.
std::u32string lowercasedInPlace(std::u32string_view text) {
    std::u32string out(text);
    for (auto& c : out) {
        const auto lower = UnicodeText::lowercased(std::u32string_view(&c, 1));
        if (lower.size() == 1) c = lower[0];
    }
    return out;
}

bool isPlainReason(const std::string& why) { return why == "filter" || why == "path" || why == "similar"; }

template <class Read>
auto ignoringFailure(Read&& read) -> decltype(read()) {
    try {
        return read();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

std::vector<std::string> Searcher::momentWords(const ParsedQuery& query) {
    std::vector<std::string> words;
    for (const auto* list : {&query.terms, &query.phrases}) {
        for (const auto& word : *list) {
            auto lower = UnicodeText::lowercased(word);
            if (UnicodeText::decode(lower).size() < shortestMomentWord || stopWords().contains(lower)) continue;
            words.push_back(std::move(lower));
        }
    }
    return words;
}

std::string Searcher::excerpt(std::string_view line, std::span<const std::string> words) {
    const auto text = UnicodeText::decode(line);
    if (text.size() <= excerptCharacters) return std::string(line);
    const auto lower = lowercasedInPlace(text);
    auto first = std::u32string::npos;
    for (const auto& word : words) {
        const auto at = lower.find(UnicodeText::decode(word));
        if (at != std::u32string::npos) first = std::min(first, at);
    }
    if (first == std::u32string::npos) return UnicodeText::encode(std::u32string_view(text).substr(0, excerptCharacters));
    const auto start = first > excerptLead ? first - excerptLead : 0;
    std::u32string out = start > 0 ? ellipsis : U"";
    out += std::u32string_view(text).substr(start, excerptCharacters);
    if (text.size() - start > excerptCharacters) out += ellipsis;
    return UnicodeText::encode(out);
}

void Searcher::addMoments(std::vector<SearchResult>& results, const ParsedQuery& query, std::stop_token stop) const {
    const auto checkStop = [&] {
        if (stop.stop_requested()) throw SearchCancelled();
    };

    std::vector<FileRecord> files;
    files.reserve(results.size());
    for (const auto& result : results) files.push_back(result.file);
    try {
        const auto lines = catalog_->mediaLines(files);
        for (auto& result : results) {
            if (const auto line = lines.find(result.id()); line != lines.end()) result.mediaLine = line->second;
        }
    } catch (const std::exception&) {
        // Results are shown without their camera lines.
    }

    const auto words = momentWords(query);
    if (!words.empty()) {
        for (auto& result : results) {
            const auto kind = result.file.kind;
            if ((kind != FileKind::video && kind != FileKind::audio) || result.why == "filename") continue;
            checkStop();
            const auto speech = ignoringFailure([&] { return catalog_->speechMatch(result.id(), words); });
            std::optional<Catalog::SceneMatch> scene;
            int sceneHits = 0;
            if (kind == FileKind::video) {
                scene = ignoringFailure([&] { return catalog_->sceneMatch(result.id(), words); });
                if (scene) {
                    const auto label = UnicodeText::lowercased(scene->label);
                    for (const auto& word : words) sceneHits += label.find(word) != std::string::npos ? 1 : 0;
                }
            }
            if (speech && speech->hits >= sceneHits) {
                result.sceneTime = speech->t;
                result.why = "said at " + sceneTimecode(speech->t) + ": \u201C" + excerpt(speech->line, words) + "\u201D";
            } else if (scene) {
                result.sceneTime = scene->t;
                result.why = "scene at " + sceneTimecode(scene->t) + ": " + scene->label;
            }
        }
    }

    if (query.filters.personIds.empty()) return;
    for (auto& result : results) {
        checkStop();
        const auto moment = ignoringFailure([&] { return catalog_->personMoment(result.id(), query.filters.personIds); });
        if (!moment) continue;
        if (!moment->t) {
            if (isPlainReason(result.why)) result.why = moment->names + " is in this photo";
            continue;
        }
        if (!result.sceneTime) result.sceneTime = moment->t;
        if (isPlainReason(result.why)) result.why = moment->names + " seen at " + sceneTimecode(*moment->t);
    }
}

} // namespace pebblenook
