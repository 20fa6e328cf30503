#pragma once

#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace pebblenook {

namespace platform {
class SystemWordList;
}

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
    // Words of at least 3 characters that name a camera though they hold no digit:
    // the first piece of every make, and every piece of a model that is not an
    // ordinary word of the language. Cameras stored as "NIKON CORPORATION",
    // "iPhone 6" or "Canon PowerShot G7 X" are asked for as "nikon", "iphone" or
    // "powershot", while "Pixel 7" or "iPhone 14 Pro" leave "pixel" and "pro" to the text.
    std::unordered_set<std::string> nameWords;
    // Pieces of the longest phrase: a typed camera name is looked for in runs of
    // up to this many words (at least 3), so that a full model name is found whole.
    std::size_t longestPhrase = 0;

    // An empty vocabulary: no word is a camera word.
    MediaVocabulary() = default;
    // From the distinct makes and models stored in the catalogue, with the system's word list.
    MediaVocabulary(const std::vector<std::string>& makes, const std::vector<std::string>& models);
    // The same with the ordinary words taken from this list. Without a list (an empty
    // one) a name cannot be told from a word, so every model word without a digit stays
    // a text word: no search loses the documents that hold it, and a camera is still
    // found by its make, its whole name and its words with a digit.
    MediaVocabulary(const std::vector<std::string>& makes, const std::vector<std::string>& models,
                    const platform::SystemWordList& ordinaryWords);

    // The text lower-cased and cut at every character that is neither a letter
    // nor numeric; empty pieces are dropped. "ILCE-7M3" gives "ilce", "7m3".
    static std::vector<std::string> split(std::string_view text);

    // Whether a lower-cased word names a catalogued camera: a make, a model, a
    // name word, a piece with a letter and a digit, or (from 3 characters, with a
    // letter and a digit) the start of a piece.
    bool isCameraWord(std::string_view word) const;
};

} // namespace pebblenook
