#include "PebblenookCore/Work/HtmlText.hpp"

#include "PebblenookCore/Work/BoundedText.hpp"
#include "PebblenookCore/Work/FileChunks.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <mutex>

namespace pebblenook {

namespace {

using namespace std::string_view_literals;

constexpr std::array skipped = {"head"sv, "script"sv, "style"sv, "template"sv, "noscript"sv};
constexpr std::array blocks = {
    "p"sv, "div"sv, "br"sv, "li"sv, "ul"sv, "ol"sv, "dl"sv, "dt"sv, "dd"sv, "h1"sv, "h2"sv, "h3"sv, "h4"sv, "h5"sv, "h6"sv,
    "tr"sv, "table"sv, "pre"sv, "blockquote"sv, "section"sv, "article"sv, "header"sv, "footer"sv, "nav"sv, "aside"sv, "main"sv,
    "figure"sv, "figcaption"sv, "form"sv, "fieldset"sv, "address"sv, "hr"sv, "caption"sv, "title"sv, "body"sv};
constexpr std::array preformatted = {"pre"sv, "textarea"sv, "listing"sv, "plaintext"sv};

bool isOneOf(std::string_view name, const auto& names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) {
        return name.size() == n.size() && std::equal(name.begin(), name.end(), n.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == b;
               });
    });
}

std::string_view nameOf(const xmlChar* name) { return name ? reinterpret_cast<const char*>(name) : ""; }

// What the parser's events leave of a page: its visible text, white space collapsed
// as a browser would, a line for each block. No tree is built, so memory follows
// the text kept, not the page.
class Page {
public:
    explicit Page(std::size_t maxBytes) : out_(maxBytes) {}

    // Enough text, or nesting deeper than any page needs: nothing more is read.
    bool done() const { return out_.full() || depth_ > HtmlText::maxDepth; }

    void start(std::string_view name) {
        ++depth_;
        if (skipping_ > 0 || isOneOf(name, skipped)) {
            ++skipping_;
            return;
        }
        if (isOneOf(name, blocks)) lineBreak();
        if (isOneOf(name, preformatted)) ++preformatted_;
    }

    void end(std::string_view name) {
        if (depth_ > 0) --depth_;
        if (skipping_ > 0) {
            --skipping_;
            return;
        }
        if (isOneOf(name, blocks)) lineBreak();
        if (isOneOf(name, preformatted) && preformatted_ > 0) --preformatted_;
    }

    void text(std::string_view s) {
        if (skipping_ > 0) return;
        for (const char c : s) {
            if (out_.full()) return;
            if (preformatted_ > 0) {
                out_.append(std::string_view(&c, 1));
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                if (!out_.view().empty() && out_.view().back() != ' ' && out_.view().back() != '\n') out_.append(" ");
            } else {
                out_.append(std::string_view(&c, 1));
            }
        }
    }

    std::string take() {
        lineBreak();
        return out_.take();
    }

private:
    void lineBreak() {
        while (!out_.view().empty() && out_.view().back() == ' ') out_.popBack();
        if (!out_.view().empty() && out_.view().back() != '\n') out_.append("\n");
    }

    BoundedText out_;
    std::size_t depth_ = 0;
    int skipping_ = 0;  // inside a left-out element, counting the elements within it
    int preformatted_ = 0;
};

void onStart(void* page, const xmlChar* name, const xmlChar**) { static_cast<Page*>(page)->start(nameOf(name)); }
void onEnd(void* page, const xmlChar* name) { static_cast<Page*>(page)->end(nameOf(name)); }
void onText(void* page, const xmlChar* text, int length) {
    static_cast<Page*>(page)->text(std::string_view(reinterpret_cast<const char*>(text), std::size_t(length)));
}

// Whether bytes that come in pieces are UTF-8, but for a character cut off where
// the reading stopped.
class UTF8Check {
public:
    void feed(std::string_view piece) {
        if (bad_) return;
        std::string joined;
        if (!pending_.empty()) {
            joined = pending_ + std::string(piece);
            piece = joined;
        }
        const auto* bytes = reinterpret_cast<const uint8_t*>(piece.data());
        const auto length = int32_t(piece.size());
        int32_t at = 0;
        while (at < length) {
            const int32_t start = at;
            UChar32 c;
            U8_NEXT(bytes, at, length, c);
            if (c >= 0) continue;
            // A sequence the piece's end cut short is judged with the next piece.
            const auto lead = bytes[start];
            const int trail = lead >= 0xC2 && lead <= 0xF4 ? 1 + (lead >= 0xE0) + (lead >= 0xF0) : 0;
            if (trail > length - start - 1) {
                pending_ = std::string(piece.substr(std::size_t(start)));
                return;
            }
            bad_ = true;
            return;
        }
        pending_.clear();
    }
    bool failed() const { return bad_; }
    bool valid(bool cut) const { return !bad_ && (pending_.empty() || cut); }

private:
    std::string pending_;
    bool bad_ = false;
};

struct ParserFree {
    void operator()(htmlParserCtxt* parser) const { htmlFreeParserCtxt(parser); }
};

// The pieces of a page as the parser asks for them. It reads as it goes, so what it
// holds is about its lookahead, and once the page is done it is told the page ended.
template <class Next>
struct Source {
    Next& next;
    Page& page;
    std::string_view left;
    bool failed = false;

    static int read(void* context, char* buffer, int length) {
        auto& source = *static_cast<Source*>(context);
        if (source.page.done()) return 0;
        if (source.left.empty()) {
            const std::optional<std::string_view> piece = source.next();
            if (!piece) {
                source.failed = true;
                return -1;
            }
            source.left = *piece;
        }
        const auto size = std::min(source.left.size(), std::size_t(std::max(length, 0)));
        std::copy_n(source.left.data(), size, buffer);
        source.left.remove_prefix(size);
        return int(size);
    }
};

// Parses the pieces `next` gives, which answers none when the source fails and an
// empty piece at its end.
template <class Next>
std::optional<std::string> parse(Next&& next, bool utf8, std::size_t maxBytes) {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    const std::unique_ptr<htmlParserCtxt, ParserFree> parser(htmlNewParserCtxt());
    if (!parser || !parser->sax) return std::nullopt;
    Page page(maxBytes);
    // No tree: the handlers see the events the tree would be built from.
    htmlSAXHandler events{};
    events.startElement = onStart;
    events.endElement = onEnd;
    events.characters = onText;
    events.ignorableWhitespace = onText;
    events.cdataBlock = onText;
    *parser->sax = events;
    parser->userData = &page;
    Source<Next> source{next, page, {}};
    // The page's own charset is honoured; a page without one that is valid UTF-8 is read
    // as UTF-8 rather than as the parser's default of Latin-1.
    xmlFreeDoc(htmlCtxtReadIO(parser.get(), Source<Next>::read, nullptr, &source, nullptr, utf8 ? "UTF-8" : nullptr,
                              HTML_PARSE_NONET | HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                  HTML_PARSE_COMPACT));
    if (source.failed) return std::nullopt;
    return page.take();
}

} // namespace

std::string HtmlText::plain(std::string_view html, std::size_t maxBytes) {
    html = html.substr(0, maxSourceBytes);
    UTF8Check check;
    check.feed(html);
    auto rest = html;
    const auto text = parse(
        [&]() -> std::optional<std::string_view> {
            const auto piece = rest;
            rest = {};
            return piece;
        },
        check.valid(false), maxBytes);
    return text.value_or(std::string());
}

std::optional<std::string> HtmlText::read(const std::filesystem::path& file, std::size_t maxBytes, std::stop_token stop) {
    // The charset is decided on the whole page, so it is read twice, a piece at a time.
    auto scan = FileChunks::open(file, maxSourceBytes);
    if (!scan) return std::nullopt;
    UTF8Check check;
    for (;;) {
        const auto piece = scan->next();
        if (!piece) return std::nullopt;
        if (piece->empty()) break;
        check.feed(*piece);
        if (check.failed()) break;
    }
    auto source = FileChunks::open(file, maxSourceBytes);
    if (!source) return std::nullopt;
    // A stop ends the page as a failed read would.
    const auto next = [&]() -> std::optional<std::string_view> {
        if (stop.stop_requested()) return std::nullopt;
        return source->next();
    };
    return parse(next, check.valid(scan->cut()), maxBytes);
}

} // namespace pebblenook
