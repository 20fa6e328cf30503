#include "PebblenookCore/Media/MediaInfo.hpp"

#include "PebblenookCore/Catalog/UnicodeText.hpp"
#include "PebblenookCore/Platform/RegularFile.hpp"

#include <array>
#include <charconv>
#include <fstream>
#include <system_error>
#include <utility>

namespace pebblenook {

namespace {

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool isWordCharacter(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || u == '_' || (c >= '0' && c <= '9') || (lowerASCII(c) >= 'a' && lowerASCII(c) <= 'z');
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The sidecar's start tags scanned in one pass, without backtracking: each
// position is looked at a bounded number of times, so a large file without any
// '>' costs no more than one without '<'.
class TagScanner {
public:
    explicit TagScanner(std::string_view text) : text_(text) {}

    bool wordsAt(std::size_t pos, std::string_view word) const {
        if (pos + word.size() > text_.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (lowerASCII(text_[pos + i]) != lowerASCII(word[i])) return false;
        }
        return true;
    }

    bool boundaryAt(std::size_t pos) const {
        const bool before = pos > 0 && isWordCharacter(text_[pos - 1]);
        const bool after = pos < text_.size() && isWordCharacter(text_[pos]);
        return before != after;
    }

    // The first '>' at or after `pos`, or the end.
    std::size_t tagEnd(std::size_t pos) {
        if (pos < gtFrom_ || pos > gtAt_) {
            gtFrom_ = pos;
            gtAt_ = text_.find('>', pos);
            if (gtAt_ == std::string_view::npos) gtAt_ = text_.size();
        }
        return gtAt_;
    }

    // The first '"' at or after `pos`, or npos.
    std::size_t quote(std::size_t pos) {
        if (pos < quoteFrom_ || (quoteAt_ != std::string_view::npos && pos > quoteAt_)) {
            quoteFrom_ = pos;
            quoteAt_ = text_.find('"', pos);
        }
        return quoteAt_;
    }

    // `attribute` = "value" at `pos`, with a word boundary before the name: the value's bounds.
    std::optional<std::pair<std::size_t, std::size_t>> attributeAt(std::size_t pos, std::string_view attribute) {
        if (!boundaryAt(pos) || !wordsAt(pos, attribute)) return std::nullopt;
        std::size_t p = pos + attribute.size();
        while (p < text_.size() && isSpace(text_[p])) ++p;
        if (p >= text_.size() || text_[p] != '=') return std::nullopt;
        ++p;
        while (p < text_.size() && isSpace(text_[p])) ++p;
        if (p >= text_.size() || text_[p] != '"') return std::nullopt;
        const auto close = quote(p + 1);
        if (close == std::string_view::npos) return std::nullopt;
        return std::pair{p + 1, close};
    }

    // Calls `match(tagBodyStart, tagEnd)` for the start tags of `element`, in text
    // order, until it gives a value. A tag whose body lies inside one already
    // searched in vain is skipped: it could only find what that one did not.
    template <class Match>
    std::optional<std::string_view> firstInTags(std::string_view element, Match&& match) {
        std::size_t searchedUntil = 0;
        for (auto lt = text_.find('<'); lt != std::string_view::npos; lt = text_.find('<', lt + 1)) {
            const std::size_t body = lt + 1 + element.size();
            if (!wordsAt(lt + 1, element) || body >= text_.size() || !boundaryAt(body)) continue;
            if (body < searchedUntil) continue;
            const auto end = tagEnd(body);
            if (auto found = match(body, end)) return found;
            searchedUntil = end;
        }
        return std::nullopt;
    }

    // The first attribute of that name starting in [from, end).
    std::optional<std::pair<std::size_t, std::size_t>> firstAttribute(std::size_t from, std::size_t end,
                                                                       std::string_view attribute) {
        for (std::size_t p = from; p < end; ++p) {
            if (auto value = attributeAt(p, attribute)) return value;
        }
        return std::nullopt;
    }

    std::string_view slice(std::pair<std::size_t, std::size_t> bounds) const {
        return text_.substr(bounds.first, bounds.second - bounds.first);
    }

private:
    std::string_view text_;
    std::size_t gtFrom_ = 1, gtAt_ = 0;
    std::size_t quoteFrom_ = 1, quoteAt_ = 0;
};

struct LogCurve {
    std::string_view key;
    std::string_view label;
};
constexpr std::array<LogCurve, 19> logCurves = {{
    {"s-log3", "S-Log3"},   {"slog3", "S-Log3"},     {"s-log2", "S-Log2"},      {"slog2", "S-Log2"},
    {"c-log3", "C-Log3"},   {"clog3", "C-Log3"},     {"canon-log-3", "C-Log3"}, {"c-log2", "C-Log2"},
    {"clog2", "C-Log2"},    {"canon-log-2", "C-Log2"}, {"c-log", "C-Log"},      {"canon-log", "C-Log"},
    {"v-log", "V-Log"},     {"vlog", "V-Log"},       {"n-log", "N-Log"},        {"f-log", "F-Log"},
    {"d-log", "D-Log"},     {"logc", "LogC"},        {"log-c", "LogC"},
}};

std::string upperASCII(std::string_view text) {
    std::string out(text);
    for (auto& c : out) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return out;
}

// "23.98p" and "59.94i" read as numbers; anything else that is not a number, none.
std::optional<double> parseRate(std::string_view text) {
    std::string lower;
    for (char c : text) lower += lowerASCII(c);
    std::string_view rest(lower);
    const auto trimmed = [](char c) { return c == 'p' || c == 'i' || c == ' '; };
    while (!rest.empty() && trimmed(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && trimmed(rest.back())) rest.remove_suffix(1);
    if (rest.empty()) return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (result.ec != std::errc() || result.ptr != rest.data() + rest.size()) return std::nullopt;
    return value;
}

} // namespace

std::optional<std::filesystem::path> MediaInfo::sidecarURL(const std::filesystem::path& clip) {
    const auto folder = clip.parent_path();
    const auto stem = clip.stem().string();
    for (const char* suffix : {"M01.XML", "M01.xml", ".XML", ".xml"}) {
        const auto candidate = folder / (stem + suffix);
        if (candidate == clip) continue;
        std::error_code error;
        if (std::filesystem::exists(candidate, error)) return candidate;
    }
    return std::nullopt;
}

void MediaInfo::applySidecarBeside(const std::filesystem::path& clip, std::string_view ext) {
    const auto sidecar = sidecarURL(clip);
    if (!sidecar) return;
    std::optional<platform::RegularFile> opened;
    try {
        opened.emplace(*sidecar);
    } catch (const std::exception&) {
        return;
    }
    const auto size = opened->size();
    if (size > std::int64_t(sidecarByteLimit)) return;
    std::ifstream in(opened->reopenPath(), std::ios::binary);
    if (!in) return;
    std::string bytes(std::size_t(size), '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    if (in.bad()) return;
    bytes.resize(std::size_t(in.gcount()));
    apply(validUTF8(bytes), ext);
}

void MediaInfo::apply(std::string_view sidecar, std::string_view ext) {
    if (auto v = xmlAttribute(sidecar, "Device", "manufacturer")) make = std::move(v);
    if (auto v = xmlAttribute(sidecar, "Device", "modelName")) model = std::move(v);
    if (auto v = xmlAttribute(sidecar, "Lens", "modelName")) lens = std::move(v);
    if (const auto designation = xmlAttribute(sidecar, "VideoFrame", "videoCodec")) {
        auto format = sonyFormat(*designation, ext);
        if (format.codec) codec = std::move(format.codec);
        if (format.profile) profile = std::move(format.profile);
        if (format.bitDepth) bitDepth = format.bitDepth;
    }
    auto rate = xmlAttribute(sidecar, "VideoFrame", "captureFps");
    if (!rate) rate = xmlAttribute(sidecar, "VideoFrame", "formatFps");
    if (rate) {
        if (const auto value = parseRate(*rate)) {
            if (const auto snapped = snapRate(*value)) fps = snapped;
        }
    }
    if (const auto gamma = xmlItem(sidecar, "CaptureGammaEquation")) {
        if (auto curve = logName(*gamma)) {
            log = std::move(curve);
        } else {
            std::string lower;
            for (char c : *gamma) lower += lowerASCII(c);
            if (lower.find("hlg") != std::string::npos) hdr = "HLG";
        }
    }
    if (!shotAt) {
        if (const auto created = xmlAttribute(sidecar, "CreationDate", "value")) shotAt = parseISO(*created);
    }
}

std::optional<std::string> MediaInfo::logName(std::string_view gamma) {
    std::string normal;
    for (char c : gamma) normal += c == '_' || c == ' ' ? '-' : lowerASCII(c);
    for (const auto& curve : logCurves) {
        if (normal.find(curve.key) != std::string::npos) return std::string(curve.label);
    }
    return std::nullopt;
}

MediaInfo::SonyFormat MediaInfo::sonyFormat(std::string_view designation, std::string_view ext) {
    const std::string code = upperASCII(designation);
    const bool mxf = lowercasedExtension(ext) == "mxf";
    const auto holds = [&](std::string_view piece) { return code.find(piece) != std::string::npos; };
    if (code.starts_with("HEVC")) {
        return {"HEVC", "XAVC HS", holds("10") || holds("422") ? std::optional<int>(10) : std::nullopt};
    }
    if (code.starts_with("AVC")) {
        if (holds("H422IP")) return {"H.264", mxf ? "XAVC-I" : "XAVC S-I", 10};
        if (holds("H422")) return {"H.264", mxf ? "XAVC-L" : "XAVC S", 10};
        return {"H.264", mxf ? "XAVC-L" : "XAVC S", holds("HP10") ? std::optional<int>(10) : std::nullopt};
    }
    if (code.starts_with("MPEG2")) return {"MPEG-2", "XDCAM", std::nullopt};
    return {};
}

std::optional<std::string> MediaInfo::xmlAttribute(std::string_view xml, std::string_view element,
                                                   std::string_view attribute) {
    TagScanner scanner(xml);
    const auto value = scanner.firstInTags(element, [&](std::size_t body, std::size_t end) -> std::optional<std::string_view> {
        if (const auto bounds = scanner.firstAttribute(body, end, attribute)) return scanner.slice(*bounds);
        return std::nullopt;
    });
    return value ? clean(*value) : std::nullopt;
}

std::optional<std::string> MediaInfo::xmlItem(std::string_view xml, std::string_view name) {
    TagScanner scanner(xml);
    const auto value = scanner.firstInTags("Item", [&](std::size_t body, std::size_t end) -> std::optional<std::string_view> {
        // The first name="<name>" of the tag; a later one could only find a "value" this one also sees.
        for (std::size_t p = body; p < end; ++p) {
            const auto named = scanner.attributeAt(p, "name");
            if (!named || !scanner.wordsAt(named->first, name) || named->second - named->first != name.size()) continue;
            const auto after = named->second + 1;
            if (const auto bounds = scanner.firstAttribute(after, scanner.tagEnd(after), "value")) return scanner.slice(*bounds);
            return std::nullopt;
        }
        return std::nullopt;
    });
    return value ? clean(*value) : std::nullopt;
}

} // namespace pebblenook
