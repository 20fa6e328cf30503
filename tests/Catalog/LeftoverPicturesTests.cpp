#include "PebblenookCore/Catalog/StagedPictures.hpp"

#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a process left staged when it ended, settled as the catalogue opens again.
// Simulated: the process that ended is an earlier one with this process's id (as a
// process restarted in a namespace of its own gets), standing in as this process's
// staging folder under another name of the same id. (ProcessEndTests kill real ones.)
class LeftoverPicturesSimulated : public CatalogFixture {
protected:
    std::int64_t drive = addDrive("Disk");
    std::vector<StagedPictures> staged;

    fs::path preview(std::int64_t file) const { return catalog->paths().thumbURL(drive, file); }
    // Stages a picture holding `bytes` for `destination`, as a pass does before its commit.
    void stage(const fs::path& destination, const std::string& bytes) {
        staged.emplace_back(catalog->paths());
        staged.back().write(destination, [&](const fs::path& to) { std::ofstream(to) << bytes; });
    }
    static void write(const fs::path& path, const std::string& bytes) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << bytes;
    }
    void restart() {
        const auto own = StagedPictures::folder(catalog->paths());
        fs::rename(own, own.parent_path() / (std::to_string(::getpid()) + "-earlier"));
        catalog = std::make_shared<Catalog>(catalog->paths());
    }
    int pass(std::int64_t file, const std::string& column = "pass_thumb") {
        return int(count("SELECT " + column + " FROM files WHERE id = " + std::to_string(file)));
    }
};

// A picture goes in place when its write committed: its preview is recorded as made, its
// scene or its face is stored. A preview recorded that cannot go in place, or that the process
// noted as not placed, is made again. The rest goes, and so does the folder.
TEST_F(LeftoverPicturesSimulated, PicturesWhoseRowsCommittedGoInPlaceAndTheRestGoes) {
    const auto paths = catalog->paths();
    const auto made = addFile(drive, "made.png");
    const auto toDo = addFile(drive, "to-do.png");
    const auto clip = addFile(drive, "clip.mp4");
    const auto refused = addFile(drive, "refused.png");
    const auto noted = addFile(drive, "noted.png");
    const auto givenUp = addFile(drive, "given-up.png");
    execute("UPDATE files SET pass_thumb = 1 WHERE id IN (?, ?, ?, ?)", {made, clip, refused, noted});
    execute("UPDATE files SET pass_thumb = 2 WHERE id = ?", {givenUp});
    execute("UPDATE files SET pass_scene = 1 WHERE id = ?", {clip});
    execute("INSERT INTO scenes(file_id, t, tags, text) VALUES (?, 1.5, 'sea', '')", {clip});
    execute("INSERT INTO faces(id, file_id, drive_id, x, y, w, h, quality, model, vector) "
            "VALUES (7, ?, ?, 0, 0, 1, 1, 0.5, 'm', x'00')",
            {made, drive});

    stage(preview(made), "made");
    write(preview(toDo), "earlier");
    stage(preview(toDo), "not committed");
    for (int i = 0; i < 3; ++i) stage(paths.frameURL(drive, clip, i), "frame " + std::to_string(i));
    stage(preview(clip), "clip");
    stage(paths.sceneURL(drive, clip, 1.5), "scene");
    stage(paths.sceneURL(drive, clip, 4.0), "scene not stored");
    fs::create_directories(preview(refused) / "taken");
    stage(preview(refused), "refused");
    write(preview(noted), "earlier");
    StagedPictures::noteUnplaced(paths, preview(noted));
    StagedPictures::noteUnplaced(paths, preview(givenUp));
    stage(paths.faceURL(7), "face");
    stage(paths.faceURL(8), "face not stored");
    restart();

    EXPECT_EQ(contents(preview(made)), "made");
    EXPECT_EQ(pass(made), 1);
    EXPECT_EQ(contents(preview(toDo)), "earlier");
    EXPECT_EQ(pass(toDo), 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(contents(paths.frameURL(drive, clip, i)), "frame " + std::to_string(i));
    EXPECT_EQ(contents(preview(clip)), "clip");
    EXPECT_EQ(pass(clip), 1);
    EXPECT_EQ(contents(paths.sceneURL(drive, clip, 1.5)), "scene");
    EXPECT_FALSE(fs::exists(paths.sceneURL(drive, clip, 4.0)));
    EXPECT_EQ(pass(clip, "pass_scene"), 1);
    EXPECT_TRUE(fs::is_directory(preview(refused)));
    EXPECT_EQ(pass(refused), 0);
    EXPECT_EQ(pass(noted), 0);
    EXPECT_EQ(pass(givenUp), 2);
    EXPECT_EQ(contents(paths.faceURL(7)), "face");
    EXPECT_FALSE(fs::exists(paths.faceURL(8)));
    EXPECT_FALSE(fs::exists(paths.thumbs() / ".staged" / (std::to_string(::getpid()) + "-earlier")));
}

} // namespace
} // namespace pebblenook::test
