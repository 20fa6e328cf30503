#include "PebblenookCore/Work/HtmlText.hpp"

#include "PebblenookCore/Catalog/UnicodeText.hpp"
#include "PebblenookCore/Work/FileStart.hpp"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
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

bool isOneOf(const xmlNode* node, const auto& names) {
    const std::string_view name = node->name ? reinterpret_cast<const char*>(node->name) : "";
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) {
        return name.size() == n.size() && std::equal(name.begin(), name.end(), n.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == b;
               });
    });
}

bool isPreformatted(const xmlNode* node) {
    static constexpr std::array names = {"pre"sv, "textarea"sv, "listing"sv, "plaintext"sv};
    return isOneOf(node, names);
}

class Collector {
public:
    explicit Collector(std::size_t maxBytes) : maxBytes_(maxBytes) {}

    bool full() const { return out_.size() >= maxBytes_; }

    void lineBreak() {
        while (!out_.empty() && out_.back() == ' ') out_.pop_back();
        if (!out_.empty() && out_.back() != '\n') out_ += '\n';
    }

    void text(std::string_view s, bool preformatted) {
        for (const char c : s) {
            if (preformatted) {
                out_ += c;
            } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                if (!out_.empty() && out_.back() != ' ' && out_.back() != '\n') out_ += ' ';
            } else {
                out_ += c;
            }
        }
    }

    std::string take() {
        lineBreak();
        return std::move(out_);
    }

private:
    std::size_t maxBytes_;
    std::string out_;
};

// Bytes that are valid UTF-8 but for a character cut off at the end.
bool looksUTF8(std::string_view bytes, bool cut) {
    if (cut) {
        for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back) {
            if ((static_cast<unsigned char>(bytes[bytes.size() - back]) & 0xC0) != 0x80) {
                bytes.remove_suffix(back);
                break;
            }
        }
    }
    return validUTF8(bytes) == bytes;
}

std::string text(std::string_view html, bool cut, std::size_t maxBytes) {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    // The page's own charset is honoured; a page without one that is valid UTF-8 is read
    // as UTF-8 rather than as the parser's default of Latin-1.
    const char* encoding = looksUTF8(html, cut) ? "UTF-8" : nullptr;
    const int options = HTML_PARSE_NONET | HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                        HTML_PARSE_COMPACT;
    struct Free {
        void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
    };
    const std::unique_ptr<xmlDoc, Free> document(
        htmlReadMemory(html.data(), int(std::min<std::size_t>(html.size(), HtmlText::maxSourceBytes)), nullptr, encoding, options));
    if (!document) return {};

    // Depth first without recursion: a page can nest deeper than the stack would bear.
    Collector out(maxBytes);
    int preformatted = 0;
    const xmlNode* node = xmlDocGetRootElement(document.get());
    const xmlNode* const root = node;
    while (node && !out.full()) {
        bool descend = false;
        if (node->type == XML_ELEMENT_NODE && !isOneOf(node, skipped)) {
            if (isOneOf(node, blocks)) out.lineBreak();
            if (isPreformatted(node)) ++preformatted;
            descend = node->children != nullptr;
            if (!descend && isPreformatted(node)) --preformatted;
        } else if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content) out.text(reinterpret_cast<const char*>(node->content), preformatted > 0);
        }
        if (descend) {
            node = node->children;
            continue;
        }
        // Up until a node has a next sibling, closing the blocks left on the way.
        while (node && node != root && !node->next) {
            node = node->parent;
            if (node->type == XML_ELEMENT_NODE) {
                if (isOneOf(node, blocks)) out.lineBreak();
                if (isPreformatted(node)) --preformatted;
            }
        }
        node = node && node != root ? node->next : nullptr;
    }
    return out.take();
}

} // namespace

std::string HtmlText::plain(std::string_view html, std::size_t maxBytes) { return text(html, false, maxBytes); }

std::optional<std::string> HtmlText::read(const std::filesystem::path& file, std::size_t maxBytes) {
    const auto start = FileStart::read(file, maxSourceBytes);
    if (!start) return std::nullopt;
    return text(start->bytes, start->cut, maxBytes);
}

} // namespace pebblenook
