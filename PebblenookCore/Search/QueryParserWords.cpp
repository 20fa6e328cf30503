#include "PebblenookCore/Search/DecimalText.hpp"
#include "PebblenookCore/Search/QueryParser.hpp"

namespace pebblenook {

using What = MediaWord::What;

const std::map<std::string, QueryParser::SizeBounds, std::less<>>& QueryParser::sizeWords() {
    static const std::map<std::string, SizeBounds, std::less<>> words = {
        {"large", {500'000'000, std::nullopt}}, {"big", {500'000'000, std::nullopt}},
        {"huge", {2'000'000'000, std::nullopt}}, {"small", {std::nullopt, 10'000'000}},
        {"tiny", {std::nullopt, 1'000'000}},
    };
    return words;
}

const std::map<std::string, FileKind, std::less<>>& QueryParser::kindWords() {
    static const auto words = [] {
        std::map<std::string, FileKind, std::less<>> out;
        const auto add = [&](FileKind kind, std::initializer_list<const char*> list) {
            for (const char* word : list) out.emplace(word, kind);
        };
        add(FileKind::video, {"video", "videos", "footage", "clip", "clips", "movie"});
        add(FileKind::image, {"photo", "photos", "image", "images", "picture", "pictures", "pic", "screenshot",
                              "screenshots"});
        add(FileKind::audio, {"audio", "song", "songs", "music", "sound", "track"});
        add(FileKind::doc, {"doc", "docs", "document", "documents", "pdf", "pdfs", "spreadsheet", "slides"});
        return out;
    }();
    return words;
}

const std::map<std::string, std::string, std::less<>>& QueryParser::resolutionWords() {
    static const std::map<std::string, std::string, std::less<>> words = {
        {"8k", "8K"},   {"4320p", "8K"}, {"6k", "6K"},       {"5k", "5K"},       {"4k", "4K"},     {"uhd", "4K"},
        {"2160p", "4K"}, {"2.7k", "2.7K"}, {"1080p", "1080p"}, {"fullhd", "1080p"}, {"720p", "720p"},
    };
    return words;
}

const std::map<std::string, std::int64_t, std::less<>>& QueryParser::rateWords() {
    static const std::map<std::string, std::int64_t, std::less<>> words = {
        {"24p", 24},   {"23.976", 24}, {"23.98", 24},   {"24fps", 24},  {"25p", 25},     {"25fps", 25},
        {"30p", 30},   {"29.97", 30},  {"30fps", 30},   {"48p", 48},    {"50p", 50},     {"50fps", 50},
        {"60p", 60},   {"59.94", 60},  {"60fps", 60},   {"100p", 100},  {"100fps", 100}, {"120p", 120},
        {"119.88", 120}, {"120fps", 120}, {"240p", 240}, {"240fps", 240},
    };
    return words;
}

const std::map<std::string, std::string, std::less<>>& QueryParser::codecWords() {
    static const std::map<std::string, std::string, std::less<>> words = {
        {"prores", "ProRes"}, {"proresraw", "ProRes RAW"}, {"h264", "H.264"}, {"h.264", "H.264"},
        {"avc", "H.264"},     {"hevc", "HEVC"},            {"h265", "HEVC"},  {"h.265", "HEVC"},
        {"braw", "BRAW"},     {"r3d", "R3D"},              {"xavc", "XAVC"},  {"dnxhd", "DNx"},
        {"dnxhr", "DNx"},     {"dnx", "DNx"},              {"av1", "AV1"},    {"cineform", "CineForm"},
    };
    return words;
}

const std::map<std::string, std::string, std::less<>>& QueryParser::logWords() {
    static const std::map<std::string, std::string, std::less<>> words = {
        {"slog3", "S-Log3"}, {"s-log3", "S-Log3"}, {"slog2", "S-Log2"}, {"s-log2", "S-Log2"}, {"clog", "C-Log"},
        {"c-log", "C-Log"},  {"clog2", "C-Log2"},  {"c-log2", "C-Log2"}, {"clog3", "C-Log3"}, {"c-log3", "C-Log3"},
        {"vlog", "V-Log"},   {"v-log", "V-Log"},   {"nlog", "N-Log"},   {"n-log", "N-Log"},   {"flog", "F-Log"},
        {"f-log", "F-Log"},  {"dlog", "D-Log"},    {"d-log", "D-Log"},  {"logc", "LogC"},
    };
    return words;
}

std::optional<What> QueryParser::formatWord(std::string_view w) {
    if (const auto it = resolutionWords().find(w); it != resolutionWords().end()) return What::resolution(it->second);
    if (const auto it = rateWords().find(w); it != rateWords().end()) return What::rate(it->second);
    if (const auto it = codecWords().find(w); it != codecWords().end()) return What::codec(it->second);
    if (const auto it = logWords().find(w); it != logWords().end()) return What::log(it->second);
    if (w == "hlg") return What::hdr();
    if (w == "10bit" || w == "10-bit") return What::bits(10);
    if (w == "12bit" || w == "12-bit") return What::bits(12);
    if (w.starts_with("iso:")) {
        if (const auto value = DecimalText::integer(w.substr(4)); value && *value > 0) return What::iso(*value);
    }
    if (w.starts_with("iso") && w.size() >= 4) {
        // Up to 24 reads as a name (iso9), not as a sensitivity.
        if (const auto value = DecimalText::integer(w.substr(3)); value && *value > 24) return What::iso(*value);
    }
    if (w.ends_with("mm")) {
        const auto value = DecimalText::number(w.substr(0, w.size() - 2));
        if (value && *value >= 4 && *value <= 2000) return What::focal(*value);
    }
    return std::nullopt;
}

} // namespace pebblenook
