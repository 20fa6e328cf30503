#pragma once

#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace pebblenook {

// The camera makes and models present in the catalogue, prepared so that testing
// a typed word is a set lookup. Immutable once built; all fields are lower case.
struct MediaVocabulary {
    std::unordered_set<std::string> makes;
    // In the order given.
    std::vector<std::string> models;
    // Every run of letters and digits of every model; ordered for prefix lookups.
    std::set<std::string> pieces;
    // Word sequences that name a camera, pieces joined by single blanks.
    std::unordered_set<std::string> phrases;
    // The first piece of every make and of every model of two or more pieces, of at
    // least 3 characters: cameras stored as "NIKON CORPORATION" or "iPhone 6" are
    // asked for as "nikon" or "iphone".
    std::unordered_set<std::string> leadingWords;
    // Pieces of the longest phrase: a typed camera name is looked for in runs of
    // up to this many words (at least 3), so that a full model name is found whole.
    std::size_t longestPhrase = 0;

    // An empty vocabulary: no word is a camera word.
    MediaVocabulary() = default;
    // From the distinct makes and models stored in the catalogue.
    MediaVocabulary(const std::vector<std::string>& makes, const std::vector<std::string>& models);

    // The text lower-cased and cut at every character that is neither a letter
    // nor numeric; empty pieces are dropped. "ILCE-7M3" gives "ilce", "7m3".
    static std::vector<std::string> split(std::string_view text);

    // Whether a lower-cased word names a catalogued camera: a make, a model, a
    // leading word, a piece, or (from 3 characters, with a letter and a digit) the
    // start of a piece.
    bool isCameraWord(std::string_view word) const;
};

} // namespace pebblenook
