#include "PebblenookCore/Search/Searcher.hpp"

#include "PebblenookCore/Media/MediaInfo.hpp"

#include <algorithm>
#include <array>

namespace pebblenook {

namespace {

using Case = MediaWord::What::Case;

constexpr std::string_view longerSide = "max(coalesce(f.width, 0), coalesce(f.height, 0))";
// Within half a frame or half a millimetre.
constexpr double halfStep = 0.5;

// The column lower-cased with hyphens and underscores as blanks, so "X-T4" compares as "x t4".
std::string loose(std::string_view column) {
    return "replace(replace(lower(coalesce(" + std::string(column) + ", '')), '-', ' '), '_', ' ')";
}

std::string inMediaInfo(std::string_view where) {
    return "f.id IN (SELECT file_id FROM media_info WHERE " + std::string(where) + ")";
}

} // namespace

SQLCondition Searcher::mediaSQL(const MediaWord::What& what) {
    const std::string& text = what.text();
    switch (what.type()) {
    case Case::camera: {
        // Typed "%" and "_" must not act as wildcards.
        std::string pattern;
        for (char c : text) {
            if (c == '%') continue;
            pattern += c == '_' || c == '-' ? ' ' : c;
        }
        pattern = "%" + pattern + "%";
        return {inMediaInfo(loose("model") + " LIKE ? OR " + loose("make") + " LIKE ?"), {std::string(pattern), std::move(pattern)}};
    }
    case Case::cameraNamed:
        return {inMediaInfo("coalesce(model, make) = ?"), {std::string(text)}};
    case Case::resolution: {
        if (text == "SD") {
            const std::string side(longerSide);
            return {"(" + side + " > 0 AND " + side + " < 1200 AND f.kind = 'video')", {}};
        }
        // The same bands as the resolution labels of media lines.
        const auto& bands = MediaInfo::resolutionBuckets;
        const auto band = std::find_if(bands.begin(), bands.end(), [&](const auto& b) { return b.label == text; });
        if (band == bands.end()) return {"0", {}};
        const std::string side(longerSide);
        return {"(" + side + " >= ? AND " + side + " < ?)", {band->minimum, band->maximum}};
    }
    case Case::rate: {
        const double rate = double(what.integer());
        return {inMediaInfo("fps >= ? AND fps < ?"), {rate - halfStep, rate + halfStep}};
    }
    case Case::codec:
        if (text == "ProRes") return {inMediaInfo("codec LIKE 'ProRes%' AND codec NOT LIKE 'ProRes RAW%'"), {}};
        if (text == "ProRes RAW") return {inMediaInfo("codec LIKE 'ProRes RAW%'"), {}};
        if (text == "XAVC") return {inMediaInfo("profile LIKE 'XAVC%'"), {}};
        if (text == "DNx") return {inMediaInfo("codec LIKE 'DNx%'"), {}};
        return {inMediaInfo("codec = ? AND (profile IS NULL OR profile NOT LIKE 'XAVC%')"), {std::string(text)}};
    case Case::log:
        if (std::holds_alternative<std::monostate>(what.payload())) return {inMediaInfo("log IS NOT NULL"), {}};
        return {inMediaInfo("log = ?"), {std::string(text)}};
    case Case::hdr:
        return {inMediaInfo("hdr IS NOT NULL"), {}};
    case Case::bits:
        return {inMediaInfo("bit_depth = ?"), {what.integer()}};
    case Case::iso:
        return {inMediaInfo("iso = ?"), {what.integer()}};
    case Case::focal:
        return {inMediaInfo("focal_mm >= ? AND focal_mm < ?"), {what.number() - halfStep, what.number() + halfStep}};
    }
    return {"0", {}};
}

} // namespace pebblenook
