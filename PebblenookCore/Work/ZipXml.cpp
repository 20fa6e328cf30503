#include "PebblenookCore/Work/ZipXml.hpp"

#include "PebblenookCore/Platform/ZipArchive.hpp"
#include "PebblenookCore/Work/FileChunks.hpp"

#include <libxml/parser.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace pebblenook {

namespace {

std::string_view text(const xmlChar* value) { return value ? reinterpret_cast<const char*>(value) : ""; }

bool isBlank(std::string_view piece) {
    return std::all_of(piece.begin(), piece.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

bool isXmlCharacter(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The parser drops a numeric character reference to no character ("&#x110000;",
// "&#xD800;", "&#1;") and, having seen that error, every later "&amp;" too; such a
// reference is written as U+FFFD before the parser sees it.
class ReferenceMend {
public:
    // The piece mended; a reference its end cuts is held back for the next piece
    // unless this is the last.
    std::string_view mend(std::string_view piece, bool last) {
        if (!held_.empty()) {
            held_ += piece;
            piece = held_;
        }
        out_.clear();
        std::size_t copied = 0;
        for (auto at = piece.find("&#"); at != std::string_view::npos; at = piece.find("&#", at + 1)) {
            std::size_t end = at + 2;
            const bool hex = end < piece.size() && piece[end] == 'x';
            if (hex) ++end;
            std::uint32_t value = 0;
            const auto digitsStart = end;
            for (; end < piece.size(); ++end) {
                const char c = piece[end];
                const int digit = c >= '0' && c <= '9'                ? c - '0'
                                  : hex && c >= 'a' && c <= 'f'       ? c - 'a' + 10
                                  : hex && c >= 'A' && c <= 'F'       ? c - 'A' + 10
                                                                      : -1;
                if (digit < 0) break;
                value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + std::uint32_t(digit), 0x110000);
            }
            if (end == piece.size() && !last && end - at < maxReference) {
                // Cut by the piece's end: judged with the next piece.
                out_.append(piece.substr(copied, at - copied));
                held_ = std::string(piece.substr(at));
                return out_;
            }
            const bool closed = end < piece.size() && piece[end] == ';';
            if (closed && end > digitsStart && isXmlCharacter(value)) continue;
            out_.append(piece.substr(copied, at - copied));
            out_ += "&#xFFFD;";
            copied = closed ? end + 1 : end;
            at = copied - 1;
        }
        out_.append(piece.substr(copied));
        held_.clear();
        return out_;
    }

private:
    static constexpr std::size_t maxReference = 64;
    std::string held_;
    std::string out_;
};

// Turns the parser's events into the reader's, leaving out what the reader leaves
// out and white space that is not an element's only content.
class Events {
public:
    explicit Events(ZipXml::Reader& reader) : reader_(reader) {}

    bool anyElement() const { return anyElement_; }
    bool done() const { return reader_.full() || depth_ > maxDepth; }

    void begin(const xmlChar* local, const xmlChar* prefix, const xmlChar** attributes, int count) {
        anyElement_ = true;
        ++depth_;
        if (skipping_ > 0) {
            ++skipping_;
            return;
        }
        blank_.clear();
        childSeen_ = false;
        inText_ = false;
        if (!reader_.begin(qualified(local, prefix), ZipXml::Attributes(attributes, count))) skipping_ = 1;
    }

    void end(const xmlChar* local, const xmlChar* prefix) {
        if (depth_ > 0) --depth_;
        if (skipping_ > 1) {
            --skipping_;
            return;
        }
        if (skipping_ == 0 && !childSeen_ && !blank_.empty()) reader_.text(blank_);
        skipping_ = 0;
        blank_.clear();
        childSeen_ = true;
        inText_ = false;
        reader_.end(qualified(local, prefix));
    }

    void characters(std::string_view piece, bool cdata) {
        if (skipping_ > 0 || piece.empty()) return;
        if (!cdata && !inText_ && isBlank(piece)) {
            // Kept if text follows in the same run, or if the element turns out to hold nothing else.
            blank_.append(piece.substr(0, ZipXml::maxBlankBytes - std::min(blank_.size(), ZipXml::maxBlankBytes)));
            return;
        }
        if (!blank_.empty()) reader_.text(blank_);
        blank_.clear();
        childSeen_ = true;
        inText_ = true;
        reader_.text(piece);
    }

private:
    // Elements open deeper than this end the reading; the parser's own stacks grow with them.
    static constexpr std::size_t maxDepth = std::size_t(1) << 16;

    std::string_view qualified(const xmlChar* local, const xmlChar* prefix) {
        name_.clear();
        if (prefix) (name_ += text(prefix)) += ':';
        name_ += text(local);
        return name_;
    }

    ZipXml::Reader& reader_;
    std::string name_;
    std::string blank_;
    std::size_t depth_ = 0;
    std::size_t skipping_ = 0;  // inside a left-out element, counting the elements within it
    bool childSeen_ = false;    // the element last begun holds something already
    bool inText_ = false;       // the last piece was text of this same run
    bool anyElement_ = false;
};

void onBegin(void* events, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
             int count, int, const xmlChar** attributes) {
    static_cast<Events*>(events)->begin(local, prefix, attributes, count);
}
void onEnd(void* events, const xmlChar* local, const xmlChar* prefix, const xmlChar*) {
    static_cast<Events*>(events)->end(local, prefix);
}
void onText(void* events, const xmlChar* value, int length) {
    static_cast<Events*>(events)->characters(std::string_view(text(value).data(), std::size_t(length)), false);
}
void onCData(void* events, const xmlChar* value, int length) {
    static_cast<Events*>(events)->characters(std::string_view(text(value).data(), std::size_t(length)), true);
}

struct ParserFree {
    void operator()(xmlParserCtxt* parser) const { xmlFreeParserCtxt(parser); }
};

} // namespace

std::optional<std::string_view> ZipXml::Attributes::find(std::string_view name) const {
    // Five values an attribute: local name, prefix, namespace, value start and end.
    for (int i = 0; i < count_; ++i) {
        const auto* local = reinterpret_cast<const char*>(values_[i * 5]);
        const auto* prefix = reinterpret_cast<const char*>(values_[i * 5 + 1]);
        std::string_view rest = name;
        if (prefix) {
            const std::string_view p(prefix);
            if (!rest.starts_with(p) || rest.size() <= p.size() || rest[p.size()] != ':') continue;
            rest.remove_prefix(p.size() + 1);
        }
        if (rest != local) continue;
        const auto* start = reinterpret_cast<const char*>(values_[i * 5 + 3]);
        const auto* end = reinterpret_cast<const char*>(values_[i * 5 + 4]);
        return std::string_view(start, std::size_t(end - start));
    }
    return std::nullopt;
}

bool ZipXml::read(const std::filesystem::path& file, std::string_view name, Reader& reader, std::stop_token stop) {
    // The zip library would wait on a pipe for ever.
    if (!FileChunks::open(file, 0)) return false;
    std::optional<platform::ZipArchive> archive;
    try {
        archive.emplace(file);
    } catch (const std::runtime_error&) {
        return false;
    }
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    xmlSAXHandler handlers{};
    handlers.initialized = XML_SAX2_MAGIC;
    handlers.startElementNs = onBegin;
    handlers.endElementNs = onEnd;
    handlers.characters = onText;
    handlers.ignorableWhitespace = onText;
    handlers.cdataBlock = onCData;
    Events events(reader);
    // No entity is ever expanded and nothing is fetched: the handlers know no
    // entities and the options load no outside document.
    const std::unique_ptr<xmlParserCtxt, ParserFree> parser(xmlCreatePushParserCtxt(&handlers, &events, nullptr, 0, nullptr));
    if (!parser) return false;
    xmlCtxtUseOptions(parser.get(), XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ReferenceMend mend;
    bool stopped = false;
    const bool inflated = archive->inflate(name, maxPartBytes, [&](std::string_view piece) {
        // A part can inflate to far more than its file: quitting must not wait for it.
        if (stop.stop_requested()) return false;
        const auto mended = mend.mend(piece, false);
        xmlParseChunk(parser.get(), mended.data(), int(mended.size()), 0);
        // The rest of the part is never inflated; the parser is dropped with it.
        stopped = events.done();
        return !stopped;
    });
    if (!inflated || stop.stop_requested()) return false;
    if (!stopped) {
        const auto rest = mend.mend({}, true);
        xmlParseChunk(parser.get(), rest.data(), int(rest.size()), 1);
    }
    return events.anyElement();
}

} // namespace pebblenook
