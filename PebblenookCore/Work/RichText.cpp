#include "PebblenookCore/Work/RichText.hpp"

#include "PebblenookCore/Work/FileStart.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <vector>

namespace pebblenook {

namespace {

using namespace std::string_view_literals;

// Groups whose content is never shown as the document's text.
constexpr std::array skippedDestinations = {
    "fonttbl"sv, "colortbl"sv, "stylesheet"sv, "info"sv, "pict"sv, "object"sv, "objdata"sv, "header"sv,
    "headerl"sv, "headerr"sv, "headerf"sv, "footer"sv, "footerl"sv, "footerr"sv, "footerf"sv, "listtable"sv,
    "listoverridetable"sv, "rsidtbl"sv, "generator"sv, "xmlnstbl"sv, "themedata"sv, "colorschememapping"sv,
    "latentstyles"sv, "datastore"sv, "fldinst"sv, "filetbl"sv, "revtbl"sv, "pgdsctbl"sv, "private"sv,
    "nonshppict"sv, "bkmkstart"sv, "bkmkend"sv, "mmathPr"sv, "shpinst"sv,
};

struct Symbol {
    std::string_view word;
    std::string_view text;
};
constexpr std::array symbols = {
    Symbol{"par", "\n"},          Symbol{"line", "\n"},           Symbol{"sect", "\n"},
    Symbol{"page", "\n"},         Symbol{"row", "\n"},            Symbol{"tab", "\t"},
    Symbol{"cell", "\t"},         Symbol{"emdash", "\u2014"},     Symbol{"endash", "\u2013"},
    Symbol{"lquote", "\u2018"},   Symbol{"rquote", "\u2019"},     Symbol{"ldblquote", "\u201C"},
    Symbol{"rdblquote", "\u201D"}, Symbol{"bullet", "\u2022"},    Symbol{"emspace", " "},
    Symbol{"enspace", " "},       Symbol{"qmspace", " "},
};

int hexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

class Parser {
public:
    Parser(std::string_view source, std::size_t maxBytes) : source_(source), maxBytes_(maxBytes) {}

    std::string run() {
        groups_.push_back({});
        while (at_ < source_.size() && out_.size() + pending_.size() < maxBytes_) {
            const char c = source_[at_++];
            switch (c) {
            case '{':
                flush();
                groups_.push_back(groups_.back());
                groups_.back().first = true;
                skipFallback_ = 0;
                break;
            case '}':
                flush();
                if (groups_.size() > 1) groups_.pop_back();
                skipFallback_ = 0;
                break;
            case '\\':
                control();
                break;
            case '\r':
            case '\n':
                break;
            default:
                byte(static_cast<unsigned char>(c));
                break;
            }
            if (c != '{' && c != '\\') groups_.back().first = false;
        }
        flush();
        return std::move(out_);
    }

private:
    struct Group {
        bool skip = false;
        bool first = true;  // nothing read in the group yet: a destination word may follow
        int fallbackLength = 1;
    };

    bool skipping() const { return groups_.back().skip; }

    void byte(unsigned char b) {
        if (skipFallback_ > 0) {
            --skipFallback_;
            return;
        }
        if (!skipping()) pending_ += char(b);
    }

    void text(std::string_view s) {
        flush();
        if (!skipping()) out_ += s;
    }

    // Bytes in the document's code page, turned into UTF-8 in one go so that
    // double-byte code pages keep their pairs.
    void flush() {
        if (pending_.empty()) return;
        icu::UnicodeString decoded(pending_.data(), int32_t(pending_.size()), codePage_.c_str());
        if (decoded.isBogus()) decoded = icu::UnicodeString(pending_.data(), int32_t(pending_.size()), "windows-1252");
        decoded.toUTF8String(out_);
        pending_.clear();
    }

    void unicode(long value) {
        flush();
        skipFallback_ = groups_.back().fallbackLength;
        if (skipping()) return;
        auto c = char32_t(value < 0 ? value + 65536 : value);
        if (c >= 0xD800 && c <= 0xDBFF) {
            highSurrogate_ = c;
            return;
        }
        if (c >= 0xDC00 && c <= 0xDFFF) {
            if (highSurrogate_ == 0) return;
            c = 0x10000 + ((highSurrogate_ - 0xD800) << 10) + (c - 0xDC00);
        }
        highSurrogate_ = 0;
        if (c != 0) appendUTF8(out_, c);
    }

    void control() {
        if (at_ >= source_.size()) return;
        const char c = source_[at_];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++at_;
            symbol(c);
            return;
        }
        const auto start = at_;
        while (at_ < source_.size() && at_ - start < 32 && std::isalpha(static_cast<unsigned char>(source_[at_]))) ++at_;
        const auto word = source_.substr(start, at_ - start);
        std::optional<long> parameter;
        const auto digitsStart = at_;
        if (at_ < source_.size() && source_[at_] == '-') ++at_;
        long value = 0;
        while (at_ < source_.size() && at_ - digitsStart < 11 && std::isdigit(static_cast<unsigned char>(source_[at_]))) {
            value = value * 10 + (source_[at_++] - '0');
            parameter = value;
        }
        if (parameter && source_[digitsStart] == '-') parameter = -*parameter;
        if (!parameter) at_ = digitsStart;
        if (at_ < source_.size() && source_[at_] == ' ') ++at_;
        keyword(word, parameter);
        groups_.back().first = false;
    }

    void symbol(char c) {
        switch (c) {
        case '\\':
        case '{':
        case '}':
            byte(static_cast<unsigned char>(c));
            break;
        case '\'': {
            const int high = at_ < source_.size() ? hexValue(source_[at_]) : -1;
            const int low = at_ + 1 < source_.size() ? hexValue(source_[at_ + 1]) : -1;
            if (high < 0 || low < 0) break;
            at_ += 2;
            byte(static_cast<unsigned char>(high * 16 + low));
            break;
        }
        case '~':
            text("\u00A0");
            break;
        case '_':
            text("\u2011");
            break;
        case '*':
            // An optional destination: a reader that does not know it leaves it out.
            if (groups_.back().first) groups_.back().skip = true;
            break;
        case '\n':
        case '\r':
            text("\n");
            break;
        default:
            break;  // "\-" optional hyphen, "\|", "\:" and the like show nothing
        }
        groups_.back().first = false;
    }

    void keyword(std::string_view word, std::optional<long> parameter) {
        for (const auto skipped : skippedDestinations) {
            if (word == skipped) {
                groups_.back().skip = true;
                return;
            }
        }
        for (const auto& s : symbols) {
            if (word == s.word) {
                text(s.text);
                return;
            }
        }
        if (word == "u" && parameter) {
            unicode(*parameter);
        } else if (word == "uc" && parameter) {
            groups_.back().fallbackLength = int(std::max(0L, *parameter));
        } else if (word == "ansicpg" && parameter) {
            flush();
            codePage_ = "windows-" + std::to_string(*parameter);
        } else if (word == "mac") {
            flush();
            codePage_ = "macintosh";
        } else if (word == "pc") {
            flush();
            codePage_ = "ibm-437";
        } else if (word == "pca") {
            flush();
            codePage_ = "ibm-850";
        } else if (word == "bin" && parameter && *parameter > 0) {
            // Raw binary data follows; it may hold any byte, braces included.
            at_ = std::min(source_.size(), at_ + std::size_t(*parameter));
        }
    }

    std::string_view source_;
    std::size_t maxBytes_;
    std::size_t at_ = 0;
    std::vector<Group> groups_;
    std::string out_;
    std::string pending_;
    std::string codePage_ = "windows-1252";
    int skipFallback_ = 0;
    char32_t highSurrogate_ = 0;
};

} // namespace

std::optional<std::string> RichText::plain(std::string_view rtf, std::size_t maxBytes) {
    const auto start = rtf.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos || rtf.substr(start, 5) != "{\\rtf") return std::nullopt;
    return Parser(rtf.substr(start), maxBytes).run();
}

std::optional<std::string> RichText::read(const std::filesystem::path& file, std::size_t maxBytes) {
    std::error_code error;
    const auto source = std::filesystem::is_directory(file, error) ? file / "TXT.rtf" : file;
    // Embedded pictures can make a file of a few words huge; past this its text is not looked for.
    const auto start = FileStart::read(source, maxSourceBytes);
    if (!start) return std::nullopt;
    return plain(start->bytes, maxBytes);
}

} // namespace pebblenook
