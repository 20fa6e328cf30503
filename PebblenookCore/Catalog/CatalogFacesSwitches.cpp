#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/UnicodeText.hpp"
#include "PebblenookCore/Faces/FaceModel.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <charconv>

namespace pebblenook {

namespace {

constexpr std::string_view facesFirstKey = "faces_first";

std::string decomposedNFD(std::string_view text) {
    const auto valid = validUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return valid;
    const auto decomposed = nfd->normalize(icu::UnicodeString::fromUTF8(valid), status);
    if (U_FAILURE(status)) return valid;
    std::string out;
    decomposed.toUTF8String(out);
    return out;
}

// An optional sign and decimal digits, nothing else, within 64 bits.
std::optional<std::int64_t> decimal(std::string_view text) {
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (negative || text.front() == '+')) text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    // Parsed with its sign, so that the lowest value still fits.
    std::string digits = negative ? "-" + std::string(text) : std::string(text);
    text = digits;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string doubledQuotes(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

} // namespace

void Catalog::setFacesEnabled(bool enabled) { setSetting("faces_enabled", enabled ? "1" : "0"); }

void Catalog::setFacesEnabled(bool enabled, std::int64_t driveId) {
    pool_->write([&](Connection& db) {
        db.execute("UPDATE drives SET faces_enabled = ? WHERE id = ?", {enabled, driveId});
    });
}

bool Catalog::facesReady() { return facesEnabled() && FaceModel::isInstalled(paths_.models()); }

std::optional<Catalog::FacesFirst> Catalog::facesFirst() {
    std::optional<std::string> value;
    try {
        value = setting(facesFirstKey);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!value || value->empty()) return std::nullopt;
    const auto tab = value->find('\t');
    if (tab == std::string::npos) return std::nullopt;
    const auto driveId = decimal(std::string_view(*value).substr(0, tab));
    if (!driveId) return std::nullopt;
    return FacesFirst{*driveId, value->substr(tab + 1)};
}

void Catalog::setFacesFirst(std::int64_t driveId, std::string_view folder) {
    while (!folder.empty() && folder.front() == '/') folder.remove_prefix(1);
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    std::string spelling(folder);
    if (!spelling.empty()) {
        const std::string variants[] = {spelling, composedNFC(spelling), decomposedNFD(spelling)};
        const auto found = pool_->read([&](Connection& db) -> std::optional<std::string> {
            for (const auto& variant : variants) {
                auto path = db.fetchScalar<std::string>(
                    "SELECT path FROM files WHERE drive_id = ? AND is_dir = 1 AND path = ? COLLATE NOCASE",
                    {driveId, variant});
                if (path) return path;
            }
            return std::nullopt;
        });
        if (found) spelling = *found;
    }
    setFacesEnabled(true, driveId);
    setSetting(facesFirstKey, std::to_string(driveId) + "\t" + spelling);
}

void Catalog::clearFacesFirst() { setSetting(facesFirstKey, ""); }

std::string Catalog::facesFirstSQL(const FacesFirst& first) {
    std::string sql = "f.drive_id = " + std::to_string(first.driveId);
    if (first.folder.empty()) return sql;
    // '0' is the character after '/': the range holds exactly the paths below the folder.
    const auto folder = doubledQuotes(first.folder);
    return sql + " AND f.path >= '" + folder + "/' AND f.path < '" + folder + "0'";
}

Catalog::FolderProgress Catalog::facesFirstProgress() {
    const auto first = facesFirst();
    if (!first) return {};
    const std::string sql =
        "SELECT count(*) AS total, ifnull(sum(f.pass_faces <> 0 AND NOT (f.pass_faces = 3 AND f.drive_id IN "
        "(SELECT id FROM drives WHERE is_mounted = 1))), 0) AS done FROM files f\nWHERE " +
        facesFirstSQL(*first) + " AND f.is_dir = 0 AND f.kind IN ('image', 'video')";
    try {
        return pool_->read([&](Connection& db) {
            return db
                .fetchOne<FolderProgress>(sql, {},
                                          [](const Row& row) {
                                              return FolderProgress{row.get<std::int64_t>("done"),
                                                                    row.get<std::int64_t>("total")};
                                          })
                .value_or(FolderProgress{});
        });
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<double> Catalog::sceneTimes(std::int64_t fileId) const {
    return pool_->read([&](Connection& db) {
        std::vector<double> times;
        db.forEach("SELECT t FROM scenes WHERE file_id = ? ORDER BY t", {fileId},
                   [&](const Row& row) { times.push_back(row.at<double>(0)); });
        return times;
    });
}

} // namespace pebblenook
