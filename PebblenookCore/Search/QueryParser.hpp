#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/FileKind.hpp"
#include "PebblenookCore/Faces/NamedPerson.hpp"
#include "PebblenookCore/Search/MediaVocabulary.hpp"
#include "PebblenookCore/Search/MediaWord.hpp"
#include "PebblenookCore/Search/ParsedQuery.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pebblenook {

// The query grammar: terms, quoted phrases and filter words. Pure; reads nothing
// from the catalogue, never fails, and may run on any thread.
class QueryParser {
public:
    QueryParser() = delete;

    // Drives are recognised by name (their order decides ties), people by their
    // names; without a vocabulary no camera or format word is recognised.
    static ParsedQuery parse(std::string_view text, std::span<const Drive> drives, const MediaVocabulary* media,
                             std::span<const NamedPerson> people);

    // The format condition a lower-cased word stands for, if any.
    static std::optional<MediaWord::What> formatWord(std::string_view word);

    struct SizeBounds {
        std::optional<std::int64_t> minimum;
        std::optional<std::int64_t> maximum;
    };
    static const std::map<std::string, SizeBounds, std::less<>>& sizeWords();
    static const std::map<std::string, FileKind, std::less<>>& kindWords();
    static const std::map<std::string, std::string, std::less<>>& resolutionWords();
    static const std::map<std::string, std::int64_t, std::less<>>& rateWords();
    static const std::map<std::string, std::string, std::less<>>& codecWords();
    static const std::map<std::string, std::string, std::less<>>& logWords();
};

} // namespace pebblenook
