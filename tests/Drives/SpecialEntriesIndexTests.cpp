#include "PebblenookCore/Drives/Indexer.hpp"

#include "Support/CatalogFixture.hpp"
#include "Support/SpecialFiles.hpp"

#include <gtest/gtest.h>

namespace pebblenook::test {
namespace {

// Pipes, sockets and device nodes stay findable by name, but no background pass
// ever reads them: reading one can block for ever.
class SpecialEntriesWalk : public CatalogFixture {
protected:
    TempDirectory drive{"pebblenook-drive"};
    std::int64_t driveId = addDrive("Drive");
    Indexer indexer{catalog};

    std::string row(const std::string& path) {
        return catalog->pool().read([&](Connection& db) {
            return db
                .fetchOne<std::string>(
                    "SELECT * FROM files WHERE drive_id = ? AND path = ?", {driveId, path},
                    [](const Row& r) {
                        std::string s = r.get<std::string>("kind") + " ";
                        for (const char* c : {"pass_thumb", "pass_text", "pass_ocr", "pass_tags", "pass_scene",
                                              "pass_speech", "pass_meta", "pass_faces"}) {
                            s += std::to_string(r.get<int>(c));
                        }
                        return s;
                    })
                .value_or("missing");
        });
    }
};

TEST_F(SpecialEntriesWalk, AreCataloguedByNameWithoutAReadingPass) {
    makePipe(drive / "notes.txt");
    makePipe(drive / "movie.mp4");
    makeSocket(drive / "talk.m4a");
    const bool device = makeDevice(drive / "photo.jpg");
    drive.write("real.mp4", "a file");

    indexer.fastLane(driveId, drive.path());

    EXPECT_EQ(row("notes.txt"), "other 22222222");
    EXPECT_EQ(row("movie.mp4"), "other 22222222");
    EXPECT_EQ(row("talk.m4a"), "other 22222222");
    if (device) {
        EXPECT_EQ(row("photo.jpg"), "other 22222222");
    }
    EXPECT_EQ(row("real.mp4"), "video 02200000") << "a regular file keeps its passes";
}

TEST_F(SpecialEntriesWalk, AFileReplacedByAPipeLosesItsPasses) {
    drive.write("notes.txt", "words");
    indexer.fastLane(driveId, drive.path());
    EXPECT_EQ(row("notes.txt"), "doc 20222222");

    std::filesystem::remove(drive / "notes.txt");
    makePipe(drive / "notes.txt");
    indexer.fastLane(driveId, drive.path());
    EXPECT_EQ(row("notes.txt").substr(4), "22222222");
}

} // namespace
} // namespace pebblenook::test
