#pragma once

#include <string>
#include <string_view>

namespace pebblenook::platform {

// Unicode text facts after the Unicode character database (ICU), for text
// typed by the user. Ill-formed UTF-8 decodes to U+FFFD, never to an error.
class UnicodeText {
public:
    static std::u32string decode(std::string_view utf8);
    static std::string encode(std::u32string_view text);

    // Full lower-case mapping, the same in every locale.
    static std::u32string lowercased(std::u32string_view text);
    static std::string lowercased(std::string_view utf8);
    // Full default case folding, for comparing texts without regard to case ("Straße" meets "STRASSE").
    static std::string caseFolded(std::string_view utf8);

    // The White_Space property: blanks, tabs, line breaks and the rest.
    static bool isWhitespace(char32_t c);
    // The Alphabetic property.
    static bool isLetter(char32_t c);
    // Any numeric type: decimal digits, but also fractions, Roman numerals and the like.
    static bool isNumeric(char32_t c);
    // The general categories Pc, Pd, Ps, Pe, Pi, Pf and Po.
    static bool isPunctuation(char32_t c);

    // The text without leading and trailing punctuation.
    static std::u32string_view trimmingPunctuation(std::u32string_view text);
};

} // namespace pebblenook::platform
