#include "Faces/FaceRows.hpp"

#include "PebblenookCore/Drives/Indexer.hpp"
#include "PebblenookCore/Faces/FaceIndex.hpp"
#include "Support/TempDirectory.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;

FoundFace photoFace(std::vector<float> vector) {
    FoundFace face;
    face.box = {0.2, 0.2, 0.2, 0.2};
    face.quality = 0.5f;
    face.vector = std::move(vector);
    face.crop = platform::Picture{112, 112, std::vector<std::uint8_t>(112 * 112 * 3, 128)};
    return face;
}

// How a face leaves the catalogue together with its file.
enum class Removal { rescan, forgetDrive, prune };

std::string removalName(const ::testing::TestParamInfo<Removal>& info) {
    switch (info.param) {
    case Removal::rescan: return "ARescanFindsTheFileGone";
    case Removal::forgetDrive: return "ItsDriveIsForgotten";
    case Removal::prune: return "TheStartUpPruneDropsIt";
    }
    return "";
}

// Faces stored as the faces pass stores them. The drive "Home" is a real tree read by
// walks; "Away" holds rows only.
class FaceRemoval : public FaceCatalog, public ::testing::WithParamInterface<Removal> {
protected:
    TempDirectory tree{"pebblenook-faces-home"};
    std::int64_t home = addDrive("Home", true, tree.path().string());
    std::int64_t away = addDrive("Away");
    Indexer indexer{catalog};

    void walk() { indexer.fastLane(home, tree.path()); }
    std::int64_t fileId(std::int64_t drive, const std::string& path) {
        return count("SELECT id FROM files WHERE drive_id = " + std::to_string(drive) + " AND path = '" + path + "'");
    }
    // A picture of the tree, catalogued by a walk.
    std::int64_t homePhoto(const std::string& path) {
        std::ofstream(tree.path() / path) << path;
        walk();
        return fileId(home, path);
    }
    std::int64_t storeFace(std::int64_t file, const std::vector<float>& vector) {
        catalog->storeFaces(test::fileRow(*catalog, file), std::vector{photoFace(vector)}, false);
        return count("SELECT max(id) FROM faces WHERE file_id = " + std::to_string(file));
    }
    // The preview, frame and scene pictures the other passes keep of a file, and one
    // that a writer cut short left half-written.
    std::vector<fs::path> pictures(std::int64_t drive, std::int64_t file) {
        const auto& paths = catalog->paths();
        auto partial = paths.frameURL(drive, file, 1);
        partial += ".part41-7";
        return {paths.thumbURL(drive, file),      paths.frameURL(drive, file, 0),   paths.frameURL(drive, file, 1),
                paths.frameURL(drive, file, 2),   paths.sceneURL(drive, file, 1.5), paths.sceneURL(drive, file, 12),
                partial};
    }
    void writePictures(std::int64_t drive, std::int64_t file) {
        for (const auto& picture : pictures(drive, file)) {
            fs::create_directories(picture.parent_path());
            std::ofstream(picture) << "jpeg";
        }
    }
};

// Ann's face and, stored after it, a face of the same look on the file that goes.
// A stranger stored afterwards must be placed and grouped with its own vector.
TEST_P(FaceRemoval, AFaceGoneWithItsFileLendsNothingToTheNextOne) {
    const auto annFile = homePhoto("ann.jpg");
    const auto ann = storeFace(annFile, tilted(1.0f, 1));

    std::int64_t goneDrive = home;
    std::int64_t goneFile = 0;
    switch (GetParam()) {
    case Removal::rescan: goneFile = homePhoto("alike.jpg"); break;
    case Removal::forgetDrive:
        goneDrive = away;
        goneFile = addFile(away, "alike.jpg");
        break;
    case Removal::prune:
        goneDrive = away;
        addFile(away, "Games/Demo/ProjectSettings", 0, true);
        goneFile = addFile(away, "Games/Demo/Library/alike.jpg");
        break;
    }
    const auto alike = storeFace(goneFile, tilted(0.9f, 2));
    ASSERT_EQ(placement(alike).cluster, ann) << "the two look alike";
    writePictures(goneDrive, goneFile);
    writePictures(home, annFile);
    ASSERT_TRUE(catalog->faceIndex().loaded);

    switch (GetParam()) {
    case Removal::rescan:
        fs::remove(tree.path() / "alike.jpg");
        walk();
        break;
    case Removal::forgetDrive: catalog->removeDrive(away); break;
    case Removal::prune: catalog->pruneGeneratedFiles(); break;
    }
    ASSERT_EQ(count("SELECT count(*) FROM faces WHERE id = " + std::to_string(alike)), 0);
    EXPECT_FALSE(fs::exists(catalog->paths().faceURL(alike))) << "its crop went with it";
    for (const auto& picture : pictures(goneDrive, goneFile)) EXPECT_FALSE(fs::exists(picture)) << picture;
    for (const auto& picture : pictures(home, annFile)) EXPECT_TRUE(fs::exists(picture)) << picture;
    {
        auto& index = catalog->faceIndex();
        const std::scoped_lock guard(index.lock);
        EXPECT_FALSE(index.loaded && index.row.contains(alike)) << "the index holds no face the table lost";
    }

    // A stranger: nothing like Ann.
    const auto stranger = storeFace(homePhoto("stranger.jpg"), tilted(0.0f, 3));
    EXPECT_GT(stranger, alike) << "a face id is never given twice";
    EXPECT_EQ(placement(stranger).cluster, stranger);
    catalog->regroupUnnamedFaces();
    EXPECT_EQ(placement(stranger).cluster, stranger) << "grouped by its own vector, not the gone face's";
    EXPECT_EQ(placement(ann).cluster, ann);
}

INSTANTIATE_TEST_SUITE_P(WhenItsFile, FaceRemoval,
                         ::testing::Values(Removal::rescan, Removal::forgetDrive, Removal::prune), removalName);

class FaceIds : public FaceCatalog {
protected:
    std::int64_t drive = addDrive("Photos");
    std::int64_t first = addFile(drive, "a.jpg");
    std::int64_t second = addFile(drive, "b.jpg");

    std::int64_t storeFace(std::int64_t file, float cosine) {
        catalog->storeFaces(test::fileRow(*catalog, file), std::vector{photoFace(tilted(cosine, 1))}, false);
        return count("SELECT max(id) FROM faces WHERE file_id = " + std::to_string(file));
    }
};

TEST_F(FaceIds, AReadingThatReplacesTheNewestFaceOrDeletingEverythingGivesNewIds) {
    storeFace(first, 1.0f);
    const auto newest = storeFace(second, 0.0f);
    const auto again = storeFace(second, 0.0f);
    EXPECT_GT(again, newest);
    EXPECT_TRUE(fs::exists(catalog->paths().faceURL(again)));
    EXPECT_FALSE(fs::exists(catalog->paths().faceURL(newest)));

    catalog->deleteAllFaceData();
    EXPECT_GT(storeFace(first, 1.0f), again);
}

// A reading stored just before all face data was deleted places its faces after it.
TEST_F(FaceIds, PlacingAFaceWhoseRowIsGoneLeavesTheIndexAsTheTableIs) {
    const auto kept = storeFace(first, 1.0f);
    const auto gone = addFace({second, drive, tilted(0.0f, 1)});
    execute("DELETE FROM faces WHERE id = ?", {gone});
    catalog->place(gone, tilted(0.0f, 1));
    auto& index = catalog->faceIndex();
    const std::scoped_lock guard(index.lock);
    EXPECT_TRUE(index.loaded);
    EXPECT_EQ(index.ids, std::vector<std::int64_t>{kept});
}

} // namespace
} // namespace pebblenook::test
