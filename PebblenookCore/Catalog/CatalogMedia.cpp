#include "PebblenookCore/Catalog/Catalog.hpp"

#include <algorithm>
#include <map>

namespace pebblenook {

bool Catalog::storeMedia(const std::optional<MediaInfo>& info, const FileRecord& file) {
    const auto fileId = file.id;
    return pool_->write([&](Connection& db) {
        if (!isCurrent(db, file)) return false;
        db.execute("DELETE FROM media_info WHERE file_id = ?", {fileId});
        if (!info || info->isEmpty()) {
            db.execute("UPDATE files SET pass_meta = 2 WHERE id = ?", {fileId});
            return true;
        }
        const MediaInfo& m = *info;
        const std::optional<double> shotAt = m.shotAt ? std::optional<double>(secondsSince1970(*m.shotAt)) : std::nullopt;
        db.execute("INSERT INTO media_info (file_id, make, model, lens, codec, profile, fps, bit_depth, hdr, log, "
                   "shot_at, iso, focal_mm, audio_channels, bit_rate) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   {fileId, m.make, m.model, m.lens, m.codec, m.profile, m.fps, m.bitDepth, m.hdr, m.log, shotAt, m.iso,
                    m.focalMM, m.audioChannels, m.bitRate});
        db.execute("UPDATE files SET pass_meta = 1 WHERE id = ?", {fileId});
        return true;
    });
}

std::optional<MediaInfo> Catalog::mediaInfo(std::int64_t fileId) const {
    return pool_->read([&](Connection& db) {
        return db.fetchOne<MediaInfo>("SELECT * FROM media_info WHERE file_id = ?", {fileId},
                                      [](const Row& row) { return MediaInfo(row); });
    });
}

MediaFacets Catalog::mediaFacets() const {
    return pool_->read([](Connection& db) {
        MediaFacets facets;
        db.forEach("SELECT coalesce(model, make) AS n, count(*) AS c FROM media_info\n"
                   "WHERE coalesce(model, make) IS NOT NULL GROUP BY n ORDER BY c DESC, n LIMIT 60",
                   {}, [&](const Row& row) {
                       facets.cameras.push_back({row.get<std::string>("n"), row.get<std::int64_t>("c")});
                   });

        // Labels in bucket order, "SD" last.
        std::vector<std::int64_t> perBucket(MediaInfo::resolutionBuckets.size() + 1, 0);
        db.forEach("SELECT max(width, height) AS e, count(*) AS c FROM files\n"
                   "WHERE kind = 'video' AND is_dir = 0 AND width > 0 AND height > 0 GROUP BY e",
                   {}, [&](const Row& row) {
                       const auto edge = row.get<std::int64_t>("e");
                       if (edge < 1) return;
                       const auto& buckets = MediaInfo::resolutionBuckets;
                       const auto bucket = std::find_if(buckets.begin(), buckets.end(),
                                                        [&](const auto& b) { return edge >= b.minimum; });
                       perBucket[std::size_t(bucket - buckets.begin())] += row.get<std::int64_t>("c");
                   });
        for (std::size_t i = 0; i < perBucket.size(); ++i) {
            if (perBucket[i] == 0) continue;
            const bool sd = i == MediaInfo::resolutionBuckets.size();
            facets.resolutions.push_back({sd ? "SD" : std::string(MediaInfo::resolutionBuckets[i].label), perBucket[i]});
        }

        std::map<std::int64_t, std::int64_t> rates;
        db.forEach("SELECT fps, count(*) AS c FROM media_info WHERE fps IS NOT NULL GROUP BY fps", {},
                   [&](const Row& row) {
                       rates[MediaInfo::rateBucket(row.get<double>("fps"))] += row.get<std::int64_t>("c");
                   });
        for (const auto& [bucket, count] : rates) facets.rates.push_back({bucket, count});

        std::map<std::string, std::int64_t> codecs;
        db.forEach("SELECT codec, profile, count(*) AS c FROM media_info WHERE codec IS NOT NULL OR profile IS NOT NULL "
                   "GROUP BY codec, profile",
                   {}, [&](const Row& row) {
                       const auto family = MediaInfo::codecFamily(row.optional<std::string>("codec"),
                                                                  row.optional<std::string>("profile"));
                       if (family) codecs[*family] += row.get<std::int64_t>("c");
                   });
        for (const auto& [name, count] : codecs) facets.codecs.push_back({name, count});
        std::stable_sort(facets.codecs.begin(), facets.codecs.end(),
                         [](const auto& a, const auto& b) { return a.count > b.count; });
        return facets;
    });
}

} // namespace pebblenook
