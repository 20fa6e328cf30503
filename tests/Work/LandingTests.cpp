#include "PebblenookCore/Catalog/DuplicatePolicy.hpp"
#include "PebblenookCore/Catalog/StagedPictures.hpp"
#include "PebblenookCore/Faces/FaceIndex.hpp"
#include "PebblenookCore/Search/Searcher.hpp"
#include "PebblenookCore/Work/EmbeddingWorker.hpp"
#include "PebblenookCore/Work/HashWorker.hpp"
#include "PebblenookCore/Work/MetaWorker.hpp"
#include "PebblenookCore/Work/SizeWorker.hpp"
#include "PebblenookCore/Work/TagWorker.hpp"
#include "PebblenookCore/Work/TextWorker.hpp"
#include "PebblenookCore/Work/ThumbnailWorker.hpp"

#include "Support/Gate.hpp"
#include "Work/WaitingThumbnailer.hpp"
#include "Work/WorkerFixture.hpp"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A pass held while it reads a file, and meanwhile the file's row deleted and a new file
// catalogued on the drive (as when a drive is forgotten and another one catalogued): what
// was read lands on no row, the new file keeps nothing of it and stays to do.
class Landing : public WorkerFixture {
protected:
    Gate gate;

    // Deletes the rows of `gone` and catalogues `names` as new files on the drive.
    std::vector<std::int64_t> replace(std::initializer_list<std::int64_t> gone, std::initializer_list<const char*> names) {
        for (const auto id : gone) execute("DELETE FROM files WHERE id = ?", {id});
        std::vector<std::int64_t> added;
        for (const char* name : names) {
            disk.write(name, std::string(DuplicatePolicy::minimumSize, 'n'));
            added.push_back(addFile(drive, name, DuplicatePolicy::minimumSize));
        }
        return added;
    }
    // Runs `batch` on a thread of its own, replaces the rows once it reached the gate, then lets it go.
    template <typename Batch>
    std::vector<std::int64_t> whileHeld(Batch batch, std::initializer_list<std::int64_t> gone,
                                        std::initializer_list<const char*> names) {
        auto running = std::async(std::launch::async, batch);
        EXPECT_TRUE(gate.reached());
        auto added = replace(gone, names);
        gate.open();
        running.get();
        return added;
    }
    bool newIdsOnly(const std::vector<std::int64_t>& added, std::initializer_list<std::int64_t> gone) {
        for (const auto id : added) {
            for (const auto old : gone) {
                if (id == old) return false;
            }
        }
        return true;
    }
};

TEST_F(Landing, MediaFactsOfADeletedFile) {
    const auto clip = addFile(drive, "clip.mp4");
    disk.write("clip.mp4", "x");
    execute("UPDATE files SET pass_thumb = 2");
    MetaWorker worker(catalog, [&](const fs::path&, FileKind) -> std::optional<MediaInfo> {
        gate.pass();
        MediaInfo facts;
        facts.make = "Maker";
        facts.model = "Model 1";
        return facts;
    });
    const auto added = whileHeld([&] { return worker.runBatch(8, {}); }, {clip}, {"photo.jpg"});
    EXPECT_TRUE(newIdsOnly(added, {clip}));
    EXPECT_EQ(count("SELECT count(*) FROM media_info"), 0);
    EXPECT_EQ(count("SELECT pass_meta FROM files WHERE id = " + std::to_string(added[0])), 0);
}

TEST_F(Landing, TextOfADeletedFileIsNeitherStoredNorFound) {
    const auto notes = addFile(drive, "notes.txt");
    disk.write("notes.txt", "x");
    TextWorker worker(catalog, Diagnostics::shared(),
                      [&](const fs::path&, std::string_view, std::int64_t, std::stop_token) -> std::optional<std::string> {
                          gate.pass();
                          return std::string("quarterly zeppelin budget");
                      });
    const auto added = whileHeld([&] { return worker.runBatch(8, {}); }, {notes}, {"other.txt"});
    EXPECT_TRUE(newIdsOnly(added, {notes}));
    EXPECT_EQ(count("SELECT count(*) FROM text"), 0);
    EXPECT_EQ(count("SELECT pass_text FROM files WHERE id = " + std::to_string(added[0])), 0);
    Searcher searcher(catalog);
    EXPECT_TRUE(searcher.search("zeppelin").empty());
}

TEST_F(Landing, TheContentHashOfADeletedFile) {
    const auto big = DuplicatePolicy::minimumSize;
    const auto first = addFile(drive, "a.mov", big);
    const auto second = addFile(drive, "b.mov", big);
    for (const char* name : {"a.mov", "b.mov"}) disk.write(name, std::string(std::size_t(big), 'n'));
    Diagnostics diagnostics;
    HashWorker worker(
        catalog, diagnostics, [] { return platform::MountTable(); },
        [&](const fs::path& file, std::int64_t size) {
            if (file.filename() == "b.mov") gate.pass();
            return HashWorker::sampleHash(file, size);
        });
    const auto added = whileHeld([&] { return worker.runBatch(8, {}); }, {second}, {"c.mov"});
    EXPECT_TRUE(newIdsOnly(added, {second}));
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE hash IS NOT NULL"), 1);
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE hash IS NOT NULL AND id = " + std::to_string(first)), 1);
}

// The document's thumbnailer waits for the test, so the batch's earlier previews wait with
// it to be stored.
class PreviewLanding : public Landing {
protected:
    WaitingThumbnailer thumbnailer{"pebbledoc"};

    std::vector<fs::path> picturesOf(std::int64_t file) {
        const auto& paths = catalog->paths();
        std::vector<fs::path> found;
        for (const auto& path : {paths.thumbURL(drive, file), paths.frameURL(drive, file, 0),
                                 paths.frameURL(drive, file, 1), paths.frameURL(drive, file, 2)}) {
            if (fs::exists(path)) found.push_back(path);
        }
        return found;
    }
};

TEST_F(PreviewLanding, PicturesAndFactsOfDeletedFiles) {
    ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=10:duration=3", "-c:v", "libx264", "-pix_fmt", "yuv420p",
            onDisk("clip.mp4").string()});
    const auto clip = addFile(drive, "clip.mp4");
    const auto document = addFile(drive, "slow.pebbledoc");
    disk.write("slow.pebbledoc", "document");
    // One file at a time: the clip's preview is made and waits while the document's is made.
    ThumbnailWorker worker(catalog, ThumbnailWorker::defaultPixelSize, 1);
    auto batch = std::async(std::launch::async, [&] { return worker.runBatch(8, {}); });
    ASSERT_TRUE(thumbnailer.reached());
    const auto added = replace({clip, document}, {"a.jpg", "b.jpg"});
    thumbnailer.release();
    batch.get();

    EXPECT_TRUE(newIdsOnly(added, {clip, document}));
    for (const auto id : added) {
        EXPECT_EQ(catalog->file(id)->passThumb, 0);
        EXPECT_EQ(catalog->file(id)->width, std::nullopt);
        EXPECT_EQ(catalog->file(id)->duration, std::nullopt);
        EXPECT_TRUE(picturesOf(id).empty()) << "file " << id;
    }
    for (const auto id : {clip, document}) EXPECT_TRUE(picturesOf(id).empty()) << "file " << id;
    EXPECT_TRUE(fs::is_empty(StagedPictures::folder(catalog->paths())));
}

// The previews cleared while a batch's pictures wait to be put in place: the clear leaves
// pictures that wait alone, and they land with their rows. Pictures gone from the staging
// folder meanwhile (removed by hand) are made again, not given up.
TEST_F(PreviewLanding, PicturesWaitingWhileThePreviewsAreClearedLandOrAreMadeAgain) {
    ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=64x48", "-frames:v", "1", onDisk("a.png").string()});
    disk.write("slow.pebbledoc", "document");
    const auto& paths = catalog->paths();
    for (const bool cleared : {true, false}) {
        SCOPED_TRACE(cleared ? "previews cleared" : "staging folder emptied");
        const auto photo = addFile(drive, "a.png");
        const auto document = addFile(drive, "slow.pebbledoc");
        WaitingThumbnailer thumbnailer{"pebbledoc"};
        ThumbnailWorker worker(catalog, ThumbnailWorker::defaultPixelSize, 1);
        auto batch = std::async(std::launch::async, [&] { return worker.runBatch(8, {}); });
        ASSERT_TRUE(thumbnailer.reached());
        if (cleared) {
            catalog->clearThumbnailCache(std::nullopt);
        } else {
            fs::remove_all(paths.thumbs() / ".staged");
        }
        thumbnailer.release();
        EXPECT_EQ(batch.get(), cleared ? 2 : 1);

        EXPECT_EQ(catalog->file(photo)->passThumb, cleared ? 1 : 0);
        EXPECT_EQ(picturesOf(photo).size(), cleared ? 1u : 0u);
        EXPECT_EQ(catalog->file(document)->passThumb, 1);
        EXPECT_EQ(picturesOf(document).size(), 1u);
        EXPECT_EQ(worker.runBatch(8, {}), cleared ? 0 : 1);
        EXPECT_EQ(catalog->file(photo)->passThumb, 1);
        EXPECT_EQ(picturesOf(photo).size(), 1u);
        execute("DELETE FROM files");
    }
}

// A clear asked for while a batch's rows commit waits until the batch's pictures are in
// place, then takes them and asks for them again: it never falls between a row saying
// its preview is made and the picture going in place.
TEST_F(PreviewLanding, AClearDuringABatchsCommitTakesItsPicturesOnlyWithTheirRows) {
    ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=64x48", "-frames:v", "1", onDisk("a.png").string()});
    const auto photo = addFile(drive, "a.png");
    struct Race {
        Catalog* catalog;
        std::future<void> clear;
    } race{catalog.get(), {}};
    // Fires at the batch's commit, in the writer: the clear starts on a thread of its own,
    // and the batch goes on once it has begun.
    catalog->pool().writeWithoutTransaction([&](Connection& db) {
        sqlite3_wal_hook(
            db.handle(),
            [](void* context, sqlite3* handle, const char*, int) {
                auto& race = *static_cast<Race*>(context);
                sqlite3_wal_hook(handle, nullptr, nullptr);
                race.clear = std::async(std::launch::async, [&race] { race.catalog->clearThumbnailCache(std::nullopt); });
                const auto bound = std::chrono::steady_clock::now() + 2min;
                while (race.catalog->previewClears() && std::chrono::steady_clock::now() < bound) {
                    std::this_thread::sleep_for(1ms);
                }
                return SQLITE_OK;
            },
            &race);
    });
    ThumbnailWorker worker(catalog, ThumbnailWorker::defaultPixelSize, 1);
    EXPECT_EQ(worker.runBatch(8, {}), 1);
    ASSERT_TRUE(race.clear.valid());
    race.clear.get();

    EXPECT_EQ(catalog->file(photo)->passThumb, 0);
    EXPECT_TRUE(picturesOf(photo).empty());
    EXPECT_EQ(worker.runBatch(8, {}), 1);
    EXPECT_EQ(catalog->file(photo)->passThumb, 1);
    EXPECT_EQ(picturesOf(photo).size(), 1u);
}

// The file changes while it is read: the walk asks for the pass again, so the old
// version's text lands nowhere and the next batch reads the new one.
TEST_F(Landing, AFileChangedDuringItsReadIsReadAgain) {
    const auto notes = addFile(drive, "notes.txt", 5, false, 1'700'000'000);
    disk.write("notes.txt", "first");
    std::atomic<bool> hold{true};
    TextWorker worker(catalog, Diagnostics::shared(),
                      [&](const fs::path& file, std::string_view, std::int64_t, std::stop_token) {
                          if (hold) gate.pass();
                          std::ifstream in(file);
                          return std::optional<std::string>(std::string(std::istreambuf_iterator<char>(in), {}));
                      });
    auto batch = std::async(std::launch::async, [&] { return worker.runBatch(8, {}); });
    ASSERT_TRUE(gate.reached());
    hold = false;
    disk.write("notes.txt", "second version");
    execute("UPDATE files SET size = 14, modified = 1700000100, pass_text = 0 WHERE id = ?", {notes});
    gate.open();
    EXPECT_EQ(batch.get(), 0);
    EXPECT_EQ(count("SELECT count(*) FROM text"), 0);
    EXPECT_EQ(catalog->file(notes)->passText, 0);

    EXPECT_EQ(worker.runBatch(8, {}), 1);
    EXPECT_EQ(catalog->file(notes)->passText, 1);
    EXPECT_EQ(catalog->pool().read([&](Connection& db) {
        return db.fetchScalar<std::string>("SELECT content FROM text WHERE file_id = ?", {notes});
    }),
              "second version");
}

// Every store of a pass, given the row as it read it after the row changed in place: the
// file written again (a new modification time, the same size), or a folder put in its place
// with the same name, size and time. Nothing lands and the pass stays to do.
class StaleStore : public Landing {
protected:
    // Reads the file's row as a pass would, lets `change` run, then stores what was read.
    using Store = std::function<void(StaleStore&, std::int64_t file, const std::function<void()>& change)>;
    struct Case {
        const char* name;
        Store store;
        // Rows that a store that landed would have written (with ?1 the file's id) ...
        const char* landed;
        // ... and a condition on the file's row that holds while its pass is still to do.
        const char* toDo;
    };

    static FoundFace face() {
        FoundFace found;
        found.box = {0.2, 0.2, 0.3, 0.3};
        found.quality = 0.9f;
        found.vector.assign(FaceIndex::dimensions, 0.0f);
        found.vector[0] = 1;
        found.crop = {112, 112, std::vector<std::uint8_t>(112 * 112 * 3, 128)};
        return found;
    }
    static SceneResult scenes() {
        SceneResult result;
        result.scenes.push_back({0, {"harbour"}, "Harbour lights", std::nullopt});
        result.tagCount["harbour"] = 2;
        result.tagMax["harbour"] = 0.9f;
        result.lines = {"Harbour lights"};
        return result;
    }
    static std::vector<Case> cases() {
        const auto read = [](auto body) -> Store {
            return [body](StaleStore& test, std::int64_t file, const std::function<void()>& change) {
                const auto record = test.fileRow(file);
                change();
                body(*test.catalog, record);
            };
        };
        return {
            {"media facts", read([](Catalog& catalog, const FileRecord& file) {
                 MediaInfo facts;
                 facts.make = "Maker";
                 EXPECT_FALSE(catalog.storeMedia(facts, file));
             }),
             "SELECT count(*) FROM media_info WHERE file_id = ?1", "pass_meta = 0"},
            {"hash",
             [](StaleStore& test, std::int64_t file, const std::function<void()>& change) {
                 // Hashed only beside another file of its size.
                 const auto path = test.fileRow(file).path;
                 for (const auto& name : {path, std::string("twin.mov")}) {
                     test.disk.write(name, std::string(std::size_t(DuplicatePolicy::minimumSize), 'n'));
                 }
                 test.addFile(test.drive, "twin.mov", DuplicatePolicy::minimumSize);
                 HashWorker worker(
                     test.catalog, Diagnostics::shared(), [] { return platform::MountTable(); },
                     [&](const fs::path& url, std::int64_t size) {
                         if (url.filename() == path) change();
                         return HashWorker::sampleHash(url, size);
                     });
                 worker.runBatch(64, {});
                 test.execute("DELETE FROM files WHERE path = 'twin.mov'");
             },
             "SELECT count(*) FROM files WHERE id = ?1 AND hash IS NOT NULL", "hash IS NULL"},
            {"text", read([](Catalog& catalog, const FileRecord& file) {
                 EXPECT_FALSE(catalog.storeText(file, "harbour", "native", "pass_text"));
             }),
             "SELECT count(*) FROM text WHERE file_id = ?1", "pass_text = 0"},
            {"OCR", read([](Catalog& catalog, const FileRecord& file) {
                 EXPECT_FALSE(catalog.storeText(file, "harbour", "ocr", "pass_ocr"));
             }),
             "SELECT count(*) FROM text WHERE file_id = ?1", "pass_ocr = 0"},
            {"scenes", read([](Catalog& catalog, const FileRecord& file) {
                 EXPECT_FALSE(catalog.storeScenes(file, scenes(), StagedPictures(catalog.paths())));
             }),
             "SELECT (SELECT count(*) FROM scenes WHERE file_id = ?1) + (SELECT count(*) FROM tags WHERE file_id = ?1)",
             "pass_scene = 0"},
            {"speech", read([](Catalog& catalog, const FileRecord& file) {
                 Transcript transcript;
                 transcript.segments = {{0, 2, "harbour lights"}};
                 EXPECT_FALSE(catalog.storeSpeech(file, transcript));
             }),
             "SELECT count(*) FROM speech WHERE file_id = ?1", "pass_speech = 0"},
            {"faces", read([](Catalog& catalog, const FileRecord& file) {
                 const std::vector<FoundFace> found{face()};
                 catalog.storeFaces(file, found, false);
             }),
             "SELECT count(*) FROM faces WHERE file_id = ?1", "pass_faces = 0"},
            {"tags", read([](Catalog& catalog, const FileRecord& file) {
                 EXPECT_FALSE(TagWorker::storeTags(catalog, file, {{"harbour", 0.9f}}));
             }),
             "SELECT count(*) FROM tags WHERE file_id = ?1", "pass_tags = 0"},
            {"vectors", read([](Catalog& catalog, const FileRecord& file) {
                 EmbeddingWorker::store(catalog, {{file, std::vector<float>(8, 0.5f), "model"}});
             }),
             "SELECT count(*) FROM embeddings WHERE file_id = ?1", "pass_vec = 0"},
            {"package size",
             [](StaleStore& test, std::int64_t file, const std::function<void()>& change) {
                 test.execute("UPDATE files SET pkg = 1, size = 0 WHERE id = ?", {file});
                 fs::create_directories(test.onDisk(test.fileRow(file).path));
                 SizeWorker worker(test.catalog, [&](const fs::path&, std::stop_token) {
                     change();
                     return std::optional<std::int64_t>(60);
                 });
                 worker.runBatch(8, {});
             },
             "SELECT count(*) FROM files WHERE id = ?1 AND (pkg <> 1 OR size <> 0)", "pkg = 1"},
            {"read failure", read([](Catalog& catalog, const FileRecord& file) {
                 catalog.recordReadFailure(file, "cannot read");
             }),
             "SELECT count(*) FROM read_failures WHERE file_id = ?1", "1"},
        };
    }
};

TEST_F(StaleStore, NoStoreLandsOnARowChangedBetweenItsReadAndTheStore) {
    const std::vector<std::pair<const char*, const char*>> changes{
        {"written again", "modified = modified + 1"},
        {"a folder now", "is_dir = 1"},
    };
    int made = 0;
    for (const auto& test : cases()) {
        for (const auto& [what, change] : changes) {
            SCOPED_TRACE(std::string(test.name) + ", " + what);
            const auto name = "file" + std::to_string(++made) + ".mov";
            const auto file = addFile(drive, name, DuplicatePolicy::minimumSize);
            execute("UPDATE files SET pass_thumb = 2, pass_text = 0, pass_ocr = 0, pass_tags = 0, pass_vec = 0, "
                    "pass_meta = 0, pass_scene = 0, pass_speech = 0, pass_faces = 0 WHERE id = ?",
                    {file});
            test.store(*this, file, [&] { execute("UPDATE files SET " + std::string(change) + " WHERE id = ?", {file}); });

            EXPECT_EQ(catalog->pool().read([&](Connection& db) {
                return db.fetchScalar<std::int64_t>(test.landed, {file}).value_or(-1);
            }),
                      0);
            EXPECT_EQ(count("SELECT count(*) FROM files WHERE id = " + std::to_string(file) + " AND " + test.toDo), 1);
        }
    }
}

} // namespace
} // namespace pebblenook::test
