#include "PebblenookCore/Media/MediaInfo.hpp"

#include "PebblenookCore/Platform/UnicodeText.hpp"
#include "PebblenookCore/Platform/UserCharacters.hpp"

#include <charconv>
#include <chrono>
#include <vector>

namespace pebblenook {

using platform::UnicodeText;

namespace {

// Bytes 0x80 to 0xFF of Mac OS Roman.
constexpr std::u32string_view macRomanHigh =
    U"ÄÅÇÉÑÖÜáàâäãåçéèêëíìîïñóòôöõúùûü"
    U"†°¢£§•¶ß®©™´¨≠ÆØ∞±≤≥¥µ∂∑∏π∫ªºΩæø"
    U"¿¡¬√ƒ≈∆«»…\u00A0ÀÃÕŒœ–—“”‘’÷◊ÿŸ⁄€‹›ﬁﬂ"
    U"‡·‚„‰ÂÊÁËÈÍÎÏÌÓÔ\uF8FFÒÚÛÙıˆ˜¯˘˙˚¸˝˛ˇ";
static_assert(macRomanHigh.size() == 128);

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `width` digits at `pos`.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t width) {
    if (pos + width > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = pos; i < pos + width; ++i) {
        if (!isDigit(text[i])) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::optional<Date> civilDate(long long year, long long month, long long day, long long hour, long long minute,
                              double second) {
    using namespace std::chrono;
    // Day, hour, minute and second carry over as a calendar would.
    const sys_days firstOfMonth = std::chrono::year(int(year)) / std::chrono::month(unsigned(month)) / 1;
    const double seconds = double(firstOfMonth.time_since_epoch().count()) * 86400.0 + double(day - 1) * 86400.0 +
                           double(hour) * 3600.0 + double(minute) * 60.0 + second;
    return dateFromSeconds(seconds);
}

bool validClock(int month, int day, int hour, int minute, double second) {
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second < 61;
}

// "YYYY-MM-DDTHH:MM:SS" at the start of the text, with `dateMark` in place of '-' and one
// of `dayMarks` in place of 'T'; digits exactly where they stand, nothing else.
struct Stamp {
    int year, month, day, hour, minute, second;
};
std::optional<Stamp> stampAt(std::string_view text, char dateMark = '-', std::string_view dayMarks = "T") {
    if (text.size() < 19 || text[4] != dateMark || text[7] != dateMark ||
        dayMarks.find(text[10]) == std::string_view::npos || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (!validClock(*month, *day, *hour, *minute, *second)) return std::nullopt;
    return Stamp{*year, *month, *day, *hour, *minute, *second};
}

// "Z" or "+HH:MM" / "-HH:MM", the whole rest of the text; seconds east of UTC.
std::optional<int> zoneOffset(std::string_view zone) {
    if (zone == "Z") return 0;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
    const auto hours = digits(zone, 1, 2), minutes = digits(zone, 4, 2);
    if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    const int offset = *hours * 3600 + *minutes * 60;
    return zone[0] == '+' ? offset : -offset;
}

} // namespace

std::optional<std::string> MediaInfo::clean(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    std::u32string kept;
    for (char32_t c : UnicodeText::decode(*text)) {
        if (c >= 32 && c != 127) kept += c;
    }
    std::u32string_view view(kept);
    while (!view.empty() && UnicodeText::isWhitespace(view.front())) view.remove_prefix(1);
    while (!view.empty() && UnicodeText::isWhitespace(view.back())) view.remove_suffix(1);
    if (view.empty()) return std::nullopt;
    return platform::firstUserCharacters(UnicodeText::encode(view), maximumTextCharacters);
}

std::string MediaInfo::fourCCString(std::uint32_t code) {
    std::u32string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((code >> shift) & 0xFF);
        text += byte < 0x80 ? char32_t(byte) : macRomanHigh[byte - 0x80];
    }
    return UnicodeText::encode(text);
}

std::optional<Date> MediaInfo::parseISO(std::string_view text) {
    if (const auto stamp = stampAt(text)) {
        const auto& s = *stamp;
        std::string_view rest = text.substr(19);
        double fraction = 0;
        bool valid = true;
        if (!rest.empty() && rest.front() == '.') {
            std::size_t end = 1;
            while (end < rest.size() && isDigit(rest[end])) ++end;
            // from_chars reads ".250" as 0.25.
            if (end == 1) valid = false;
            else std::from_chars(rest.data(), rest.data() + end, fraction);
            rest.remove_prefix(end);
        }
        const auto offset = valid ? zoneOffset(rest) : std::nullopt;
        if (offset) {
            const auto date = civilDate(s.year, s.month, s.day, s.hour, s.minute, s.second + fraction);
            return dateFromSeconds(secondsSince1970(*date) - *offset);
        }
        // No zone (or one not understood): the first 19 characters as UTC.
        return civilDate(s.year, s.month, s.day, s.hour, s.minute, s.second);
    }
    return std::nullopt;
}

std::optional<Date> MediaInfo::parseEXIFDate(std::string_view text) {
    // The form Exif writes ("2021:07:04 18:30:00") or an ISO one ("2021-07-04T18:30:00",
    // "2021-07-04 18:30:00"); what follows the seconds is not read. Digits picked out of
    // other text would make a date the text does not name.
    auto stamp = stampAt(text, ':', " ");
    if (!stamp) stamp = stampAt(text, '-', "T ");
    if (!stamp || stamp->year <= 1970) return std::nullopt;
    const auto& s = *stamp;
    return civilDate(s.year, s.month, s.day, s.hour, s.minute, s.second);
}

} // namespace pebblenook
