#include "PebblenookCore/Platform/ImageFiles.hpp"
#include "PebblenookCore/Work/SceneWorker.hpp"
#include "PebblenookCore/Work/ThumbnailWorker.hpp"

#include "Support/RerunCurrentTest.hpp"
#include "Work/WorkerFixture.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;
using platform::ImageFiles;
using namespace std::chrono_literals;

// Set in a child: how it ends, then the catalogue root of the test that started it.
constexpr const char* childVariable = "PEBBLENOOK_TEST_PROCESS_END";
// A child that went on past the point where it should have ended.
constexpr int notEnded = 3;

enum class End { beforeCommit, afterCommit, normally };

// Ends this process with SIGKILL at the catalogue writer's next commit: just before it
// (the commit hook, which may still turn it into a rollback), or just after it (the
// write-ahead log's hook, which SQLite calls once the commit is in the log).
void killAtNextCommit(Catalog& catalog, End end) {
    catalog.pool().writeWithoutTransaction([&](Connection& db) {
        if (end == End::beforeCommit) {
            sqlite3_commit_hook(db.handle(), [](void*) { return ::raise(SIGKILL); }, nullptr);
        } else if (end == End::afterCommit) {
            sqlite3_wal_hook(db.handle(), [](void*, sqlite3*, const char*, int) { return ::raise(SIGKILL); }, nullptr);
        }
    });
}

platform::Picture grey(int width, int height) {
    return {width, height, std::vector<std::uint8_t>(std::size_t(width * height * 3), 120)};
}

// A process of the pass's own (this test program again, running only the current test)
// works on the test's catalogue and ends at a commit, killed there by a hook of the
// test's; then the catalogue opens again, as at the next start.
class ProcessEnd : public WorkerFixture {
protected:
    // In the child: how it ends and the test's catalogue.
    static std::optional<std::pair<End, std::shared_ptr<Catalog>>> child() {
        const char* value = std::getenv(childVariable);
        if (!value) return std::nullopt;
        const std::string text(value);
        return std::pair(End(text.front() - '0'), std::make_shared<Catalog>(CatalogPaths(text.substr(2))));
    }

    // Runs the child to its end; its status, none when it had to be killed after minutes.
    std::optional<int> runChild(End end) {
        // The child's own temporary folders go into the test's, which removes them.
        const auto temp = dir / "child-temp";
        fs::create_directories(temp);
        const pid_t pid = rerunCurrentTest(
            {std::string(childVariable) + "=" + std::to_string(int(end)) + ";" + catalog->paths().root().string(),
             "TMPDIR=" + temp.string()},
            output());
        if (pid < 0) return std::nullopt;
        return awaitChildEnd(pid, 5min);
    }
    fs::path output() const { return dir / "child-output.txt"; }
    static bool killed(std::optional<int> status) {
        return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL;
    }

    // The pictures waiting in the staging folders of every process.
    std::size_t staged() const {
        std::size_t count = 0;
        std::error_code error;
        for (fs::recursive_directory_iterator it(catalog->paths().thumbs() / ".staged", error), end;
             !error && it != end; it.increment(error)) {
            count += it->is_regular_file() ? 1 : 0;
        }
        return count;
    }
    // The catalogue opened again, as the next process to start opens it.
    void restart() { catalog = std::make_shared<Catalog>(catalog->paths()); }

    int passOf(std::int64_t file, const std::string& column = "pass_thumb") {
        return int(count("SELECT " + column + " FROM files WHERE id = " + std::to_string(file)));
    }
    static bool isPicture(const fs::path& path) { return fs::is_regular_file(path) && ImageFiles::size(path); }
};

// A batch's rows commit before its pictures go in place: a process that ends after the
// commit has every preview its rows record in place once the catalogue opens again; one
// that ends before it leaves its files to do and no picture behind.
TEST_F(ProcessEnd, APreviewBatchKilledAtItsCommitHasItsRecordedPicturesInPlaceAtTheNextStart) {
    if (const auto role = child()) {
        ThumbnailWorker worker(role->second, ThumbnailWorker::defaultPixelSize, 1);
        killAtNextCommit(*role->second, role->first);
        worker.runBatch(8, {});
        std::_Exit(notEnded);
    }
    ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=64x48", "-frames:v", "1", onDisk("photo.png").string()});
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=3", "-c:v", "libx264", "-pix_fmt", "yuv420p",
            onDisk("clip.mp4").string()});
    const auto photo = addFile(drive, "photo.png");
    const auto clip = addFile(drive, "clip.mp4");
    const auto paths = catalog->paths();
    const std::vector<fs::path> pictures{paths.thumbURL(drive, photo), paths.thumbURL(drive, clip),
                                         paths.frameURL(drive, clip, 0), paths.frameURL(drive, clip, 1),
                                         paths.frameURL(drive, clip, 2)};
    for (const auto end : {End::afterCommit, End::beforeCommit}) {
        const bool committed = end == End::afterCommit;
        SCOPED_TRACE(committed ? "killed after the commit" : "killed before the commit");
        execute("UPDATE files SET pass_thumb = 0");
        fs::remove_all(paths.thumbs() / std::to_string(drive));

        ASSERT_TRUE(killed(runChild(end))) << fileText(output());
        ASSERT_EQ(staged(), pictures.size()) << "the child staged its pictures and ended";
        EXPECT_EQ(passOf(photo), committed ? 1 : 0);

        restart();
        EXPECT_EQ(passOf(photo), committed ? 1 : 0);
        EXPECT_EQ(passOf(clip), committed ? 1 : 0);
        for (const auto& picture : pictures) EXPECT_EQ(isPicture(picture), committed) << picture;
        EXPECT_EQ(staged(), 0u);
    }
}

// The same for a video's scan: its scene pictures go in place with the scenes stored.
TEST_F(ProcessEnd, AScanKilledAtItsCommitHasItsScenePicturesInPlaceAtTheNextStart) {
    if (const auto role = child()) {
        auto& catalogue = *role->second;
        const auto id = catalogue.pool().read([](Connection& db) {
            return db.fetchScalar<std::int64_t>("SELECT id FROM files WHERE name = 'clip.mp4'");
        });
        const auto file = test::fileRow(catalogue, id.value_or(0));
        SceneResult result;
        result.scenes = {{1.0, {"sea"}, "", grey(48, 27)}, {2.5, {"dog"}, "", grey(48, 27)}};
        killAtNextCommit(catalogue, role->first);
        catalogue.storeScenes(file, result, SceneWorker::stagePictures(catalogue.paths(), file, result));
        std::_Exit(notEnded);
    }
    const auto clip = addFile(drive, "clip.mp4");
    const auto paths = catalog->paths();
    for (const auto end : {End::afterCommit, End::beforeCommit}) {
        const bool committed = end == End::afterCommit;
        SCOPED_TRACE(committed ? "killed after the commit" : "killed before the commit");
        execute("UPDATE files SET pass_scene = 0");
        execute("DELETE FROM scenes");
        fs::remove_all(paths.thumbs() / std::to_string(drive));

        ASSERT_TRUE(killed(runChild(end))) << fileText(output());
        ASSERT_EQ(staged(), 2u) << "the child staged its pictures and ended";

        restart();
        EXPECT_EQ(catalog->scenes(clip).size(), committed ? 2u : 0u);
        EXPECT_EQ(passOf(clip, "pass_scene"), committed ? 1 : 0);
        for (const double t : {1.0, 2.5}) {
            EXPECT_EQ(ImageFiles::size(paths.sceneURL(drive, clip, t)),
                      committed ? std::optional(ImageFiles::Size{48, 27}) : std::nullopt)
                << t;
        }
        EXPECT_EQ(staged(), 0u);
    }
}

// A clear of the previews killed at its write: before the commit every preview stays
// with its row; after it the rows ask for their previews again. Either way no row says
// a preview is made that is not there, and the scene pictures stay with their scenes.
TEST_F(ProcessEnd, AClearKilledAtItsCommitLeavesNoPreviewRecordedWithoutItsPicture) {
    if (const auto role = child()) {
        killAtNextCommit(*role->second, role->first);
        role->second->clearThumbnailCache(std::nullopt);
        std::_Exit(notEnded);
    }
    const auto photo = addFile(drive, "photo.png");
    const auto clip = addFile(drive, "clip.mp4");
    const auto paths = catalog->paths();
    const std::vector<fs::path> previews{paths.thumbURL(drive, photo), paths.thumbURL(drive, clip),
                                         paths.frameURL(drive, clip, 0), paths.frameURL(drive, clip, 1),
                                         paths.frameURL(drive, clip, 2)};
    const auto scene = paths.sceneURL(drive, clip, 2.0);
    for (const auto end : {End::beforeCommit, End::afterCommit}) {
        const bool committed = end == End::afterCommit;
        SCOPED_TRACE(committed ? "killed after the commit" : "killed before the commit");
        execute("UPDATE files SET pass_thumb = 1, pass_scene = 1");
        execute("INSERT OR REPLACE INTO scenes(file_id, t, tags, text) VALUES (?, 2.0, 'sea', '')", {clip});
        for (const auto& picture : {previews[0], previews[1], previews[2], previews[3], previews[4], scene}) {
            fs::create_directories(picture.parent_path());
            ImageFiles::writeJPEG(grey(32, 24), picture, 0.7);
        }

        ASSERT_TRUE(killed(runChild(end))) << fileText(output());
        restart();
        EXPECT_EQ(passOf(photo), committed ? 0 : 1);
        EXPECT_EQ(passOf(clip), committed ? 0 : 1);
        // No row says its preview is made without it.
        for (const auto file : {photo, clip}) {
            EXPECT_TRUE(passOf(file) != 1 || isPicture(paths.thumbURL(drive, file))) << file;
        }
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(passOf(clip) != 1 || isPicture(paths.frameURL(drive, clip, i))) << i;
        EXPECT_TRUE(isPicture(scene));
        EXPECT_EQ(catalog->scenes(clip).size(), 1u);
    }
}

// Face crops go in place with their faces' rows: a store killed after its commit has a
// crop for every face once the catalogue opens again; one killed before it leaves no
// face and no crop.
TEST_F(ProcessEnd, AFaceStoreKilledAtItsCommitHasACropForEveryFaceAtTheNextStart) {
    if (const auto role = child()) {
        auto& catalogue = *role->second;
        const auto id = catalogue.pool().read([](Connection& db) {
            return db.fetchScalar<std::int64_t>("SELECT id FROM files WHERE name = 'group.jpg'");
        });
        std::vector<FoundFace> found(2);
        for (std::size_t i = 0; i < found.size(); ++i) {
            found[i].box = {0.1 + 0.5 * double(i), 0.1, 0.3, 0.3};
            found[i].quality = 0.8f;
            found[i].vector.assign(FaceIndex::dimensions, 0.0f);
            found[i].vector[i] = 1.0f;
            found[i].crop = grey(112, 112);
        }
        killAtNextCommit(catalogue, role->first);
        catalogue.storeFaces(test::fileRow(catalogue, id.value_or(0)), found, false);
        std::_Exit(notEnded);
    }
    const auto group = addFile(drive, "group.jpg");
    const auto paths = catalog->paths();
    for (const auto end : {End::afterCommit, End::beforeCommit}) {
        const bool committed = end == End::afterCommit;
        SCOPED_TRACE(committed ? "killed after the commit" : "killed before the commit");
        execute("DELETE FROM faces");
        execute("UPDATE files SET pass_faces = 0");
        catalog->sweepRemovedFaces();

        ASSERT_TRUE(killed(runChild(end))) << fileText(output());
        restart();
        const auto faces = catalog->pool().read([](Connection& db) {
            return db.fetchAll<std::int64_t>("SELECT id FROM faces ORDER BY id", {},
                                             [](const Row& row) { return row.at<std::int64_t>(0); });
        });
        EXPECT_EQ(faces.size(), committed ? 2u : 0u);
        EXPECT_EQ(passOf(group, "pass_faces"), committed ? 1 : 0);
        for (const auto face : faces) {
            EXPECT_EQ(ImageFiles::size(paths.faceURL(face)), std::optional(ImageFiles::Size{112, 112})) << face;
        }
        std::size_t crops = 0;
        std::error_code error;
        for (fs::directory_iterator it(paths.faces(), error), end; !error && it != end; it.increment(error)) ++crops;
        EXPECT_EQ(crops, faces.size());
        EXPECT_EQ(staged(), 0u);
    }
}

// Previews that cannot be put in place, and the check after placing fails on the
// database: a file whose row can be put back on its own no longer says its preview is
// made; one whose row the database keeps refusing is made again after the next start.
TEST_F(ProcessEnd, APreviewNotPlacedDoesNotStayRecordedAsMade) {
    if (const auto role = child()) {
        ThumbnailWorker worker(role->second, ThumbnailWorker::defaultPixelSize, 1);
        worker.runBatch(8, {});
        std::_Exit(0);
    }
    for (const char* name : {"a.png", "b.png"}) {
        ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=64x48", "-frames:v", "1", onDisk(name).string()});
    }
    const auto a = addFile(drive, "a.png");
    const auto b = addFile(drive, "b.png");
    const auto paths = catalog->paths();
    // A folder where each preview goes refuses it.
    for (const auto file : {a, b}) fs::create_directories(paths.thumbURL(drive, file) / "taken");
    execute("CREATE TRIGGER failing BEFORE UPDATE OF pass_thumb ON files WHEN NEW.pass_thumb <> 1 AND NEW.id = " +
            std::to_string(b) + " BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");

    const auto status = runChild(End::normally);
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << fileText(output());
    EXPECT_EQ(passOf(a), 2) << "given up, as a preview whose place is refused is";
    ASSERT_EQ(passOf(b), 1) << "the database kept the row as it was";

    execute("DROP TRIGGER failing");
    fs::remove_all(paths.thumbURL(drive, b));
    restart();
    EXPECT_EQ(passOf(b), 0);
    ThumbnailWorker worker(catalog, ThumbnailWorker::defaultPixelSize, 1);
    EXPECT_EQ(worker.runBatch(8, {}), 1);
    EXPECT_EQ(passOf(b), 1);
    EXPECT_TRUE(isPicture(paths.thumbURL(drive, b)));
    EXPECT_EQ(passOf(a), 2);
}

} // namespace
} // namespace pebblenook::test
