#include "PebblenookCore/Catalog/Catalog.hpp"

#include "PebblenookCore/Platform/UnicodeText.hpp"

namespace pebblenook {

using platform::UnicodeText;

namespace {

constexpr std::size_t sceneTextCharacters = 60;

std::vector<std::string> pieces(std::string_view text, char separator) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) out.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string trimmed(std::string_view text) {
    auto chars = UnicodeText::decode(text);
    std::size_t begin = 0, end = chars.size();
    while (begin < end && UnicodeText::isWhitespace(chars[begin])) ++begin;
    while (end > begin && UnicodeText::isWhitespace(chars[end - 1])) --end;
    return UnicodeText::encode(std::u32string_view(chars).substr(begin, end - begin));
}

std::string firstCharacters(std::string_view text, std::size_t count) {
    const auto chars = UnicodeText::decode(text);
    return UnicodeText::encode(std::u32string_view(chars).substr(0, count));
}

// The label of a scene for the first word found in its tags, else in its text.
std::optional<std::string> sceneLabel(const std::string& tags, const std::string& text,
                                      std::span<const std::string> words) {
    const auto lowerTags = UnicodeText::lowercased(tags);
    for (const auto& word : words) {
        if (lowerTags.find(word) == std::string::npos) continue;
        for (const auto& piece : pieces(tags, ',')) {
            auto tag = trimmed(piece);
            if (UnicodeText::lowercased(tag).find(word) != std::string::npos) return tag;
        }
        return word;
    }
    const auto lowerText = UnicodeText::lowercased(text);
    for (const auto& word : words) {
        if (lowerText.find(word) == std::string::npos) continue;
        std::string quoted = word;
        for (const auto& line : pieces(text, '\n')) {
            if (UnicodeText::lowercased(line).find(word) != std::string::npos) {
                quoted = line;
                break;
            }
        }
        return "\u201C" + firstCharacters(quoted, sceneTextCharacters) + "\u201D";
    }
    return std::nullopt;
}

} // namespace

std::optional<Catalog::SpeechMatch> Catalog::speechMatch(std::int64_t fileId, std::span<const std::string> words) const {
    return pool_->read([&](Connection& db) {
        std::optional<SpeechMatch> best;
        db.forEach("SELECT t0, text FROM speech WHERE file_id = ? ORDER BY t0", {fileId}, [&](const Row& row) {
            auto line = row.get<std::string>("text");
            const auto lower = UnicodeText::lowercased(line);
            int hits = 0;
            for (const auto& word : words) hits += lower.find(word) != std::string::npos ? 1 : 0;
            if (hits > 0 && (!best || hits > best->hits)) best = SpeechMatch{row.get<double>("t0"), std::move(line), hits};
        });
        return best;
    });
}

std::optional<Catalog::SceneMatch> Catalog::sceneMatch(std::int64_t fileId, std::span<const std::string> words) const {
    return pool_->read([&](Connection& db) {
        std::optional<SceneMatch> match;
        db.forEach("SELECT t, tags, text FROM scenes WHERE file_id = ? ORDER BY t", {fileId}, [&](const Row& row) {
            auto label = sceneLabel(row.get<std::string>("tags"), row.get<std::string>("text"), words);
            if (!label) return true;
            match = SceneMatch{row.get<double>("t"), std::move(*label)};
            return false;
        });
        return match;
    });
}

std::optional<Catalog::PersonMoment> Catalog::personMoment(std::int64_t fileId,
                                                           const std::set<std::int64_t>& personIds) const {
    if (personIds.empty()) return std::nullopt;
    std::string sql = "SELECT p.name AS name, min(a.t) AS t FROM faces a JOIN people p ON p.id = a.person_id\n"
                      "WHERE a.file_id = ? AND a.state IN (1, 2) AND a.person_id IN (";
    std::vector<DatabaseValue> arguments{fileId};
    for (auto id : personIds) {
        sql += arguments.size() == 1 ? "?" : ", ?";
        arguments.emplace_back(id);
    }
    sql += ") GROUP BY p.id ORDER BY t";
    return pool_->read([&](Connection& db) {
        std::optional<PersonMoment> moment;
        db.forEach(sql, arguments, [&](const Row& row) {
            if (!moment) moment.emplace();
            if (!moment->names.empty()) moment->names += " and ";
            moment->names += row.get<std::string>("name");
            if (auto t = row.optional<double>("t"); t && (!moment->t || *t < *moment->t)) moment->t = t;
        });
        return moment;
    });
}

} // namespace pebblenook
