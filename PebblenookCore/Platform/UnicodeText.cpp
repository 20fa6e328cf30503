#include "PebblenookCore/Platform/UnicodeText.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace pebblenook::platform {

namespace {

icu::UnicodeString toICU(std::u32string_view text) {
    return icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()), std::int32_t(text.size()));
}

std::u32string fromICU(const icu::UnicodeString& text) {
    std::u32string out(std::size_t(text.countChar32()), U'\0');
    UErrorCode status = U_ZERO_ERROR;
    const auto length = text.toUTF32(reinterpret_cast<UChar32*>(out.data()), std::int32_t(out.size()), status);
    out.resize(U_SUCCESS(status) ? std::size_t(length) : 0);
    return out;
}

} // namespace

std::u32string UnicodeText::decode(std::string_view utf8) {
    return fromICU(icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), std::int32_t(utf8.size()))));
}

std::string UnicodeText::encode(std::u32string_view text) {
    std::string out;
    toICU(text).toUTF8String(out);
    return out;
}

std::u32string UnicodeText::lowercased(std::u32string_view text) {
    return fromICU(toICU(text).toLower(icu::Locale::getRoot()));
}

std::string UnicodeText::lowercased(std::string_view utf8) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), std::int32_t(utf8.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string UnicodeText::caseFolded(std::string_view utf8) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), std::int32_t(utf8.size())))
        .foldCase(U_FOLD_CASE_DEFAULT)
        .toUTF8String(out);
    return out;
}

bool UnicodeText::isWhitespace(char32_t c) { return u_isUWhiteSpace(UChar32(c)); }

bool UnicodeText::isLetter(char32_t c) { return u_isUAlphabetic(UChar32(c)); }

bool UnicodeText::isNumeric(char32_t c) {
    return u_getIntPropertyValue(UChar32(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool UnicodeText::isPunctuation(char32_t c) { return u_ispunct(UChar32(c)); }

std::u32string_view UnicodeText::trimmingPunctuation(std::u32string_view text) {
    while (!text.empty() && isPunctuation(text.front())) text.remove_prefix(1);
    while (!text.empty() && isPunctuation(text.back())) text.remove_suffix(1);
    return text;
}

} // namespace pebblenook::platform
