#include "PebblenookCore/Work/RichText.hpp"

#include "PebblenookCore/Work/FileChunks.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <limits>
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

// The source a byte at a time, from memory or from a file read in pieces, so that
// a large file is never held whole.
class Input {
public:
    explicit Input(std::string_view bytes) : window_(bytes) {}
    explicit Input(FileChunks& chunks) : chunks_(&chunks) {}

    // The byte `ahead` places on (at most a few), or -1 past the end.
    int peek(std::size_t ahead = 0) {
        if (at_ + ahead >= window_.size() && !fill(ahead)) return -1;
        return static_cast<unsigned char>(window_[at_ + ahead]);
    }
    int get() {
        const int c = peek();
        if (c >= 0) ++at_;
        return c;
    }
    // The file could not be read to its end.
    bool failed() const { return failed_; }
    void skip(std::size_t count) {
        while (count > 0 && peek() >= 0) {
            const auto step = std::min(count, window_.size() - at_);
            at_ += step;
            count -= step;
        }
    }

private:
    // Brings the next piece of the file in behind the bytes not read yet.
    bool fill(std::size_t ahead) {
        while (chunks_ && at_ + ahead >= window_.size()) {
            const auto piece = chunks_->next();
            if (!piece || piece->empty()) {
                failed_ = !piece;
                chunks_ = nullptr;
                break;
            }
            std::string joined(window_.substr(at_));
            joined += *piece;
            held_ = std::move(joined);
            window_ = held_;
            at_ = 0;
        }
        return at_ + ahead < window_.size();
    }

    FileChunks* chunks_ = nullptr;
    std::string held_;
    std::string_view window_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

class Parser {
public:
    Parser(Input& input, std::size_t maxBytes) : input_(input), maxBytes_(maxBytes) {}

    std::string run() {
        groups_.push_back({});
        while (out_.size() + pending_.size() < maxBytes_) {
            const int c = input_.get();
            if (c < 0) break;
            switch (c) {
            case '{':
                flush();
                openGroup();
                skipFallback_ = 0;
                break;
            case '}':
                flush();
                closeGroup();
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

    // Groups nested deeper than RichText::maxGroupDepth are counted, not held: they
    // share the deepest group held, except that one of them that is left out ends
    // being left out where it closes.
    void openGroup() {
        if (groups_.size() < RichText::maxGroupDepth) {
            groups_.push_back(groups_.back());
        } else {
            ++beyond_;
        }
        groups_.back().first = true;
    }
    void closeGroup() {
        if (beyond_ > 0) {
            if (skippedFrom_ == beyond_) {
                groups_.back().skip = false;
                skippedFrom_ = 0;
            }
            --beyond_;
        } else if (groups_.size() > 1) {
            groups_.pop_back();
        }
    }
    void leaveOut() {
        if (groups_.back().skip) return;
        groups_.back().skip = true;
        if (beyond_ > 0) skippedFrom_ = beyond_;
    }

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
        // A signed 16-bit value, or the same written unsigned; anything else is one bad character.
        if (value < -32768 || value > 65535) {
            highSurrogate_ = 0;
            appendUTF8(out_, 0xFFFD);
            return;
        }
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

    static bool isAlpha(int c) { return c >= 0 && std::isalpha(c); }
    static bool isDigit(int c) { return c >= '0' && c <= '9'; }

    void control() {
        const int c = input_.peek();
        if (c < 0) return;
        if (!isAlpha(c)) {
            input_.get();
            symbol(char(c));
            return;
        }
        std::string word;
        while (word.size() < 32 && isAlpha(input_.peek())) word += char(input_.get());
        const bool negative = input_.peek() == '-' && isDigit(input_.peek(1));
        if (negative) input_.get();
        std::optional<long> parameter;
        long value = 0;
        for (int digits = 0; digits < 10 && isDigit(input_.peek()); ++digits) {
            value = value * 10 + (input_.get() - '0');
            parameter = negative ? -value : value;
        }
        if (input_.peek() == ' ') input_.get();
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
            const int high = hexValue(input_.peek());
            const int low = high < 0 ? -1 : hexValue(input_.peek(1));
            if (high < 0 || low < 0) break;
            input_.skip(2);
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
            if (groups_.back().first) leaveOut();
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
                leaveOut();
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
            groups_.back().fallbackLength = int(std::clamp(*parameter, 0L, long(std::numeric_limits<int>::max())));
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
            input_.skip(std::size_t(*parameter));
        }
    }

    Input& input_;
    std::size_t maxBytes_;
    std::vector<Group> groups_;
    std::size_t beyond_ = 0;       // groups open past the deepest one held
    std::size_t skippedFrom_ = 0;  // the one of those that started leaving text out
    std::string out_;
    std::string pending_;
    std::string codePage_ = "windows-1252";
    int skipFallback_ = 0;
    char32_t highSurrogate_ = 0;
};

// The text of RTF source; none when it does not start as RTF.
std::optional<std::string> parse(Input& input, std::size_t maxBytes) {
    while (input.peek() == ' ' || input.peek() == '\t' || input.peek() == '\r' || input.peek() == '\n') input.get();
    for (std::size_t i = 0; i < 5; ++i) {
        if (input.peek(i) != "{\\rtf"[i]) return std::nullopt;
    }
    auto text = Parser(input, maxBytes).run();
    if (input.failed()) return std::nullopt;
    return text;
}

} // namespace

std::optional<std::string> RichText::plain(std::string_view rtf, std::size_t maxBytes) {
    Input input(rtf);
    return parse(input, maxBytes);
}

std::optional<std::string> RichText::read(const std::filesystem::path& file, std::size_t maxBytes) {
    std::error_code error;
    const auto source = std::filesystem::is_directory(file, error) ? file / "TXT.rtf" : file;
    // Embedded pictures can make a file of a few words huge; past this its text is not looked for.
    auto chunks = FileChunks::open(source, maxSourceBytes);
    if (!chunks) return std::nullopt;
    Input input(*chunks);
    return parse(input, maxBytes);
}

} // namespace pebblenook
