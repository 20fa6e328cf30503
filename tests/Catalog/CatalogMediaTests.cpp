#include "PebblenookCore/Catalog/Catalog.hpp"
#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

using namespace pebblenook;

namespace {

class CatalogMedia : public test::CatalogFixture {
protected:
    std::int64_t drive = addDrive("Shoot");

    MediaInfo camera(std::string model, std::optional<double> fps = std::nullopt) {
        MediaInfo info;
        info.model = std::move(model);
        info.fps = fps;
        return info;
    }
    int passMeta(std::int64_t id) { return int(count("SELECT pass_meta FROM files WHERE id = " + std::to_string(id))); }
    std::int64_t video(const std::string& name, int width, int height) {
        const auto id = addFile(drive, name);
        execute("UPDATE files SET width = ?, height = ? WHERE id = ?", {width, height, id});
        return id;
    }
};

TEST_F(CatalogMedia, StoringReplacesTheRowAndRecordsThePass) {
    const auto id = addFile(drive, "a.jpg");
    MediaInfo first;
    first.make = "Canon";
    first.iso = 100;
    first.shotAt = dateFromSeconds(1'625'423'400);
    catalog->storeMedia(first, fileRow(id));
    EXPECT_EQ(passMeta(id), 1);
    EXPECT_EQ(catalog->mediaInfo(id), first);
    EXPECT_EQ(count("SELECT shot_at FROM media_info"), 1'625'423'400);
    EXPECT_EQ(count("SELECT count(*) FROM media_info WHERE model IS NULL AND fps IS NULL AND bit_rate IS NULL"), 1);

    MediaInfo second;
    second.model = "EOS R5";
    second.focalMM = 35;
    catalog->storeMedia(second, fileRow(id));
    EXPECT_EQ(count("SELECT count(*) FROM media_info"), 1);
    EXPECT_EQ(catalog->mediaInfo(id), second);

    MediaInfo empty;
    empty.bitDepth = 10;
    empty.audioChannels = 2;
    catalog->storeMedia(empty, fileRow(id));
    EXPECT_EQ(catalog->mediaInfo(id), std::nullopt);
    EXPECT_EQ(passMeta(id), 2);

    catalog->storeMedia(second, fileRow(id));
    catalog->storeMedia(std::nullopt, fileRow(id));
    EXPECT_EQ(count("SELECT count(*) FROM media_info"), 0);
    EXPECT_EQ(passMeta(id), 2);

    catalog->storeMedia(second, fileRow(id));
    execute("DELETE FROM files WHERE id = ?", {id});
    EXPECT_EQ(count("SELECT count(*) FROM media_info"), 0) << "deleted with its file";
}

TEST_F(CatalogMedia, LinesForManyPhotosStayUnderAParameterLimitOfOneChunk) {
    std::vector<FileRecord> records;
    catalog->pool().write([&](Connection& db) {
        for (int i = 0; i < 1201; ++i) {
            db.execute("INSERT INTO files (drive_id, path, name, ext, size, modified, created, kind, is_dir) "
                       "VALUES (?, ?, ?, 'jpg', 1, 0, 0, 'image', 0)",
                       {drive, "p" + std::to_string(i) + ".jpg", "p" + std::to_string(i) + ".jpg"});
            FileRecord record;
            record.id = db.lastInsertRowId();
            record.kind = FileKind::image;
            records.push_back(record);
            if (i % 100 != 7) {
                db.execute("INSERT INTO media_info (file_id, model, iso) VALUES (?, 'X-T4', ?)", {record.id, 100 + i});
            }
        }
    });
    records.push_back(records.front());
    FileRecord folder = records[1];
    folder.isDir = true;
    records.insert(records.begin(), folder);

    // Every reader refuses statements with more parameters than one chunk holds.
    std::function<void(int)> limitReaders = [&](int left) {
        catalog->pool().read([&](Connection& db) {
            sqlite3_limit(db.handle(), SQLITE_LIMIT_VARIABLE_NUMBER, int(Catalog::mediaLinesChunk));
            if (left > 1) limitReaders(left - 1);
        });
    };
    limitReaders(5);

    const auto lines = catalog->mediaLines(records);
    EXPECT_EQ(lines.size(), 1201u - 12u);
    EXPECT_EQ(lines.at(records[1].id), "X-T4 \u00B7 ISO 100") << "the folder row did not hide the photo";
    EXPECT_EQ(lines.count(records[8].id), 0u);

    std::vector<FileRecord> others(3);
    others[0].kind = FileKind::audio;
    others[1].kind = FileKind::doc;
    others[2].kind = FileKind::image;
    others[2].isDir = true;
    EXPECT_TRUE(catalog->mediaLines(others).empty());
}

TEST_F(CatalogMedia, CameraNamesOnceEachWithoutNull) {
    for (const auto& [make, model] : std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
             {"Sony", "ILCE-7M3"}, {"Sony", "ILCE-7M3"}, {"Sony", std::nullopt}, {std::nullopt, "GoPro HERO9"}}) {
        MediaInfo info;
        info.make = make;
        info.model = model;
        catalog->storeMedia(info, fileRow(addFile(drive, "x" + std::to_string(count("SELECT count(*) FROM files")) + ".mp4")));
    }
    auto names = catalog->cameraNames();
    std::sort(names.models.begin(), names.models.end());
    EXPECT_EQ(names.makes, std::vector<std::string>{"Sony"});
    EXPECT_EQ(names.models, (std::vector<std::string>{"GoPro HERO9", "ILCE-7M3"}));
}

TEST_F(CatalogMedia, FacetsCountCamerasResolutionsRatesAndCodecFamilies) {
    EXPECT_TRUE(catalog->mediaFacets().isEmpty());

    const std::pair<int, int> sizes[] = {{3840, 2160}, {4096, 2160}, {1080, 1920}, {2704, 1520}, {1280, 720},
                                         {1000, 800},  {7680, 4320}, {200000, 10}, {0, 1080}};
    for (const auto& [w, h] : sizes) video("v" + std::to_string(w) + "x" + std::to_string(h) + ".mov", w, h);
    const auto photo = addFile(drive, "big.jpg");
    execute("UPDATE files SET width = 8000, height = 6000 WHERE id = ?", {photo});

    const std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>,
                     std::optional<double>>
        facts[] = {{"A", "H.264", "XAVC S", 23.976}, {"A", "ProRes 422 HQ", {}, 24},
                   {"B", "ProRes 4444", {}, 29.97},  {"B", "HEVC", {}, 59.94},
                   {"C", {}, "XDCAM", 12.5},         {{}, "H.264", {}, std::nullopt}};
    int n = 0;
    for (const auto& [model, codec, profile, fps] : facts) {
        MediaInfo info;
        info.model = model;
        info.codec = codec;
        info.profile = profile;
        info.fps = fps;
        info.make = "Maker";
        catalog->storeMedia(info, fileRow(addFile(drive, "f" + std::to_string(n++) + ".mp4")));
    }

    const auto facets = catalog->mediaFacets();
    using N = MediaFacets::Named;
    using B = MediaFacets::Bucket;
    EXPECT_EQ(facets.cameras, (std::vector<N>{{"A", 2}, {"B", 2}, {"C", 1}, {"Maker", 1}}));
    EXPECT_EQ(facets.resolutions,
              (std::vector<N>{{"8K", 2}, {"4K", 2}, {"2.7K", 1}, {"1080p", 1}, {"720p", 1}, {"SD", 1}}));
    EXPECT_EQ(facets.rates, (std::vector<B>{{13, 1}, {24, 2}, {30, 1}, {60, 1}}));
    EXPECT_EQ(facets.codecs, (std::vector<N>{{"ProRes", 2}, {"H.264", 1}, {"HEVC", 1}, {"XAVC", 1}}));
}

TEST_F(CatalogMedia, CameraFacetsKeepTheSixtyCommonest) {
    for (int i = 0; i < 61; ++i) {
        MediaInfo info;
        info.model = "Cam " + std::to_string(100 + i);
        catalog->storeMedia(info, fileRow(addFile(drive, "c" + std::to_string(i) + ".jpg")));
    }
    MediaInfo last;
    last.model = "Cam 160";
    catalog->storeMedia(last, fileRow(addFile(drive, "again.jpg")));
    const auto cameras = catalog->mediaFacets().cameras;
    ASSERT_EQ(cameras.size(), 60u);
    EXPECT_EQ(cameras.front(), (MediaFacets::Named{"Cam 160", 2}));
    EXPECT_EQ(cameras[1].name, "Cam 100");
    EXPECT_EQ(cameras.back().name, "Cam 158");
}

} // namespace
