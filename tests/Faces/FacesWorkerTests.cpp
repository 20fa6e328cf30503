/*
 * Drives FacesWorker batches end to end against a catalogue, using test ONNX models that find a
 * face on each red block of a picture. The suite writes the models and builds one FaceEngine once.
 * Each test then copies the models into the catalogue's models folder and switches Find people on,
 * and the worker gets the shared engine through a factory. Tests add files with chosen pass
 * values, write pictures, previews, frames or real videos, and then run batches. They read back
 * pass_faces, face rows and crops, and drain() records which files each batch finished. Other
 * workers use factories that return no engine or change the catalogue while the engine is being
 * handed out.
 */
#include "PebblenookCore/Faces/FaceEngine.hpp"
#include "PebblenookCore/Faces/FaceModel.hpp"
#include "PebblenookCore/Platform/ImageFiles.hpp"
#include "PebblenookCore/Work/FacesWorker.hpp"

#include "Faces/FaceModelFiles.hpp"
#include "Support/FuseCard.hpp"
#include "Support/ScopedEnvironment.hpp"
#include "Work/WorkerFixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <utility>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;
using platform::Picture;

// A block position counted in blocks, not pixels: pixel ranges are row*side and column*side.
struct Cell {
    int row;
    int column;
};

// A black picture with red blocks, each filling one cell of `side` pixels: the test
// detector finds a face centred on every such block when the picture is read at
// 640 pixels (a block of 32 there).
// A green-blue background tells one person from another.
Picture blocks(int width, int height, int side, std::initializer_list<Cell> cells, std::uint8_t background = 0) {
    // Every byte starts at `background`, and the next loop clears the red byte, leaving black or a
    // green-blue tint. For example, blocks(640, 480, 32, {{4, 3}}) paints x 96..127 and y 128..159
    // pure red.
    Picture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 3, background)};
    for (std::size_t i = 0; i < picture.rgb.size(); i += 3) picture.rgb[i] = 0;
    for (const auto& cell : cells) {
        for (int y = cell.row * side; y < (cell.row + 1) * side; ++y) {
            for (int x = cell.column * side; x < (cell.column + 1) * side; ++x) {
                auto* pixel = &picture.rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
                pixel[0] = 255;
                pixel[1] = 0;
                pixel[2] = 0;
            }
        }
    }
    return picture;
}

class FacesWorkerTest : public WorkerFixture {
protected:
    // Static so all tests of the suite share the model files and the engine built from them.
    static inline std::unique_ptr<TempDirectory> made;
    static inline std::shared_ptr<FaceEngine> engine;

    // Writing the models imports onnx, which takes a while: once for the suite.
    static void SetUpTestSuite() {
        made = std::make_unique<TempDirectory>("pebblenook-faces-worker");
        writeFaceModels(made->path() / "faces-v1");
        // The system detector's cross-check is off: the test models find blocks, not people.
        engine = std::make_shared<FaceEngine>(made->path() / "faces-v1" / FaceModel::detectorFile,
                                              made->path() / "faces-v1" / FaceModel::recognizerFile,
                                              FaceEngine::Switches{true, false});
    }
    static void TearDownTestSuite() {
        // The engine is released before the folder it was built from is removed.
        engine.reset();
        made.reset();
    }

    // Keeps PEBBLENOOK_FACE_MODELS unset for each test, so the models copied into the catalogue's
    // folder are the ones found.
    ScopedEnvironment noOverride{"PEBBLENOOK_FACE_MODELS", nullptr};
    Diagnostics diagnostics;
    // Each call hands out the suite's engine; tests that need no engine, or a change in mid-batch,
    // build their own worker instead.
    FacesWorker worker{catalog, [] { return engine; }, diagnostics};

    void SetUp() override {
        // The base setup comes first because the catalogue it provides is needed for the models
        // path and the switch.
        WorkerFixture::SetUp();
        installModels();
        catalog->setFacesEnabled(true);
    }

    void installModels() {
        const auto folder = FaceModel::dir(catalog->paths().models());
        fs::create_directories(folder);
        for (const auto name : {FaceModel::detectorFile, FaceModel::recognizerFile}) {
            // Overwriting lets a test install again after FaceModel::remove deleted the folder's
            // files.
            fs::copy_file(made->path() / "faces-v1" / name, folder / name, fs::copy_options::overwrite_existing);
        }
    }

    // pass 0 leaves the faces pass to do. thumb and scene default to 1, so the preview and scene
    // passes look done; passing 0 for them makes a video wait.
    std::int64_t addMedia(std::int64_t driveId, const std::string& path, int pass = 0, int thumb = 1, int scene = 1) {
        const auto id = addFile(driveId, path);
        execute("UPDATE files SET pass_faces = ?, pass_thumb = ?, pass_scene = ? WHERE id = ?", {pass, thumb, scene, id});
        return id;
    }
    void setMounted(std::int64_t driveId, bool mounted) {
        execute("UPDATE drives SET is_mounted = ? WHERE id = ?", {mounted, driveId});
    }
    int passOf(std::int64_t fileId) {
        // The query returns a single value, and the count helper hands it back as the file's pass.
        return int(count("SELECT pass_faces FROM files WHERE id = " + std::to_string(fileId)));
    }
    std::vector<std::int64_t> faceIds(std::int64_t fileId) {
        return catalog->pool().read([&](Connection& db) {
            std::vector<std::int64_t> ids;
            // Sorted by id so positions can be compared between two readings of the same file.
            db.forEach("SELECT id FROM faces WHERE file_id = ? ORDER BY id", {fileId},
                       [&](const Row& row) { ids.push_back(row.get<std::int64_t>("id")); });
            return ids;
        });
    }
    static void writePicture(const fs::path& file, const Picture& picture) {
        // Preview, frame and scene paths may point into folders that don't exist yet.
        fs::create_directories(file.parent_path());
        platform::ImageFiles::writeJPEG(picture, file, 0.95);
    }

    // Runs batches until one finds nothing; each entry is what a batch returned and,
    // by the first path segment, how many files it finished.
    struct Batch {
        int returned;
        // Keyed by the text before the first '/', or the whole path when it has none.
        std::map<std::string, int> finished;
        bool operator==(const Batch&) const = default;
    };
    // Compares pass_faces per file before and after each batch; a changed value counts the file as
    // finished under its first segment. It stops after the first batch that returns 0, or after 40
    // rounds.
    std::vector<Batch> drain(int limit = 16) {
        const auto snapshot = [&] {
            return catalog->pool().read([&](Connection& db) {
                std::map<std::int64_t, std::pair<std::string, int>> files;
                db.forEach("SELECT id, drive_id, path, pass_faces FROM files", {}, [&](const Row& row) {
                    const auto path = row.get<std::string>("path");
                    files[row.get<std::int64_t>("id")] = {path.substr(0, path.find('/')), row.get<int>("pass_faces")};
                });
                return files;
            });
        };
        std::vector<Batch> batches;
        for (int round = 0; round < 40; ++round) {
            const auto before = snapshot();
            const int returned = worker.runBatch(limit, {});
            Batch batch{returned, {}};
            for (const auto& [id, after] : snapshot()) {
                // at() relies on the batch adding no file rows, since every id after the batch
                // must already be in the snapshot before it.
                if (before.at(id).second != after.second) ++batch.finished[after.first];
            }
            batches.push_back(batch);
            if (returned == 0) break;
        }
        return batches;
    }
};

TEST_F(FacesWorkerTest, PhotoExtensionsAreTheRecognisedImagesCameraRawAndAvif) {
    // Extension matching ignores case ("HEIC"), and an empty extension is not a photo. psd and svg
    // are left out, even though a psd is catalogued as an image.
    EXPECT_EQ(FacesWorker::photoExts().size(), 27u);
    for (const auto* ext : {"jpg", "HEIC", "webp", "cr3", "dng", "avif"}) EXPECT_TRUE(FacesWorker::isPhoto(ext)) << ext;
    for (const auto* ext : {"psd", "svg", "mov", ""}) EXPECT_FALSE(FacesWorker::isPhoto(ext)) << ext;
}

// Several things stop a batch from doing work: the setting written as "true", missing models, or a
// factory returning no engine. In every case the batch returns 0 and leaves the file at pass 0.
TEST_F(FacesWorkerTest, NothingRunsWhileFindPeopleIsOffOrTheModelsAreMissing) {
    const auto file = addMedia(drive, "a.jpg");
    catalog->setFacesFirst(drive, "");
    catalog->setFacesEnabled(true);  // naming the folder leaves the global switch alone
    // Only "1" counts as on, so this turns Find people off again.
    catalog->setSetting("faces_enabled", "true");
    EXPECT_EQ(worker.runBatch(16, {}), 0);
    EXPECT_FALSE(worker.urgent());

    catalog->setFacesEnabled(true);
    // urgent() is true here because the folder named above is still waiting.
    EXPECT_TRUE(worker.urgent());
    FaceModel::remove(catalog->paths().models());
    EXPECT_EQ(worker.runBatch(16, {}), 0);
    EXPECT_FALSE(worker.urgent());

    installModels();
    FacesWorker noEngine{catalog, [] { return std::shared_ptr<FaceEngine>(); }, diagnostics};
    EXPECT_EQ(noEngine.runBatch(16, {}), 0);
    EXPECT_EQ(passOf(file), 0);
}

// The expected order is the plugged-in drive's new images, then its videos, then its images and
// videos at pass 3, then the unplugged drive's images and then its videos. New images on the
// plugged-in drive go 8 at a time; the unplugged drive's images go up to the limit of 16, and its
// videos 8 at a time. Counts of 2 and 3 are all that was left of a kind.
TEST_F(FacesWorkerTest, StagesRunInTheirOrderWithTheirBatchSizes) {
    // Files that are gone from the plugged-in drive are only marked, so every stage
    // of a connected drive shows here without reading a picture.
    for (int i = 0; i < 10; ++i) addMedia(drive, "images/" + std::to_string(i) + ".jpg");
    for (int i = 0; i < 2; ++i) addMedia(drive, "videos/" + std::to_string(i) + ".mov");
    for (int i = 0; i < 3; ++i) addMedia(drive, "again/" + std::to_string(i) + ".jpg", 3);
    for (int i = 0; i < 2; ++i) addMedia(drive, "againVideos/" + std::to_string(i) + ".mov", 3);
    // Without a preview or a scene scan the video waits, and drain never finishes it.
    const auto noPreview = addMedia(drive, "waiting/a.mov", 0, 0, 0);
    const auto noScenes = addMedia(drive, "waiting/b.mov", 0, 1, 0);
    const auto unplugged = addDrive("Drawer");
    for (int i = 0; i < 20; ++i) addMedia(unplugged, "drawerImages/" + std::to_string(i) + ".jpg");
    for (int i = 0; i < 10; ++i) addMedia(unplugged, "drawerVideos/" + std::to_string(i) + ".mov");
    const auto off = addDrive("Off");
    catalog->setFacesEnabled(false, off);
    // The drive with its faces switch off is skipped entirely.
    const auto offFile = addMedia(off, "offImages/a.jpg");

    using F = std::map<std::string, int>;
    const std::vector<Batch> expected = {
        {8, F{{"images", 8}}},        {2, F{{"images", 2}}},         {2, F{{"videos", 2}}},
        {3, F{{"again", 3}}},         {2, F{{"againVideos", 2}}},    {16, F{{"drawerImages", 16}}},
        {4, F{{"drawerImages", 4}}},  {8, F{{"drawerVideos", 8}}},   {2, F{{"drawerVideos", 2}}},
        {0, F{}},
    };
    EXPECT_EQ(drain(), expected);
    // The 17 are the 10 images, 2 videos and 5 pass-3 files, all marked 2 because none exist on
    // disk. The 30 files on the unplugged drive end at 3.
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE drive_id = " + std::to_string(drive) + " AND pass_faces = 2"), 17);
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE drive_id = " + std::to_string(unplugged) + " AND pass_faces = 3"), 30);
    EXPECT_EQ(passOf(noPreview), 0);
    EXPECT_EQ(passOf(noScenes), 0);
    EXPECT_EQ(passOf(offFile), 0);

    // With tags and text recognition off the scene scan will never come: the video is ready.
    execute("UPDATE drives SET tags_enabled = 0, ocr_enabled = 0 WHERE id = ?", {drive});
    // Only noScenes gets through; noPreview still lacks its preview.
    EXPECT_EQ(worker.runBatch(16, {}), 1);
    EXPECT_EQ(passOf(noScenes), 2);
    EXPECT_EQ(passOf(noPreview), 0);
}

// The folder's 11 files come first: 10 images in batches of 8 and 2, then late.mov alone. Only
// then come the two files beside it, "Trips/20190/outside.jpg" and "Trips/2019.jpg". Once all 11
// are read, the setting is cleared and the log says so.
TEST_F(FacesWorkerTest, TheFolderAskedForFirstGoesFirstAndIsLetGoOnceRead) {
    TempDirectory logs{"pebblenook-faces-log"};
    diagnostics.attach(logs.path(), "test");
    for (int i = 0; i < 10; ++i) addMedia(drive, "Trips/2019/" + std::to_string(i) + ".jpg");
    addMedia(drive, "Trips/2019/late.mov", 0, 0, 0);  // no preview yet: the folder takes it anyway
    addMedia(drive, "Trips/20190/outside.jpg");
    addMedia(drive, "Trips/2019.jpg");
    catalog->setFacesFirst(drive, "Trips/2019");
    EXPECT_TRUE(worker.urgent());

    using F = std::map<std::string, int>;
    EXPECT_EQ(drain(), (std::vector<Batch>{{8, F{{"Trips", 8}}},
                                           {2, F{{"Trips", 2}}},
                                           {1, F{{"Trips", 1}}},
                                           {2, F{{"Trips", 2}}},
                                           {0, F{}}}));
    EXPECT_FALSE(worker.urgent());
    EXPECT_EQ(catalog->setting("faces_first"), "");
    std::ifstream log(logs.path() / Diagnostics::logName);
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("faces: finished the folder asked for first (11 of 11)"), std::string::npos);
}

// On an unplugged drive, the folder takes up to the batch limit (16, then the remaining 4 of 20).
// Afterwards the plugged-in drive's images go 8 at a time again, even with a limit of 64.
TEST_F(FacesWorkerTest, TheFolderOfAnUnpluggedDriveTakesMoreImagesAtOnce) {
    const auto unplugged = addDrive("Drawer");
    for (int i = 0; i < 20; ++i) addMedia(unplugged, "Trips/" + std::to_string(i) + ".jpg");
    for (int i = 0; i < 10; ++i) addMedia(drive, "images/" + std::to_string(i) + ".jpg");
    catalog->setFacesFirst(unplugged, "Trips");
    EXPECT_TRUE(worker.urgent());
    EXPECT_EQ(worker.runBatch(16, {}), 16);
    EXPECT_EQ(worker.runBatch(64, {}), 4);
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE pass_faces = 3"), 20);
    // Read from previews on an unplugged drive counts as done.
    EXPECT_FALSE(worker.urgent());
    EXPECT_EQ(worker.runBatch(64, {}), 8);
    // Having read every file of the folder, the worker cleared the setting.
    EXPECT_EQ(catalog->facesFirst(), std::nullopt);
}

// The first batch reads two faces from the preview and leaves pass 3. With the drive back and a
// third block added to the file, the second batch reaches pass 1 with three faces. The first two
// keep their ids, each face has a crop file, and every face has a person or a group.
TEST_F(FacesWorkerTest, APhotoReadFromItsPreviewIsReadAgainFromTheFileKeepingItsFaces) {
    setMounted(drive, false);
    const auto file = addMedia(drive, "party/p.jpg");
    // The preview is half the size: its 16-pixel blocks are the file's 32-pixel ones.
    writePicture(catalog->paths().thumbURL(drive, file), blocks(320, 240, 16, {{4, 3}, {4, 10}}));
    EXPECT_EQ(worker.runBatch(16, {}), 1);
    EXPECT_EQ(passOf(file), 3);
    const auto fromPreview = faceIds(file);
    ASSERT_EQ(fromPreview.size(), 2u);

    writePicture(onDisk("party/p.jpg"), blocks(640, 480, 32, {{4, 3}, {4, 10}, {10, 16}}));
    setMounted(drive, true);
    EXPECT_EQ(worker.runBatch(16, {}), 1);
    EXPECT_EQ(passOf(file), 1);
    const auto fromFile = faceIds(file);
    ASSERT_EQ(fromFile.size(), 3u);
    EXPECT_EQ(fromFile[0], fromPreview[0]);
    EXPECT_EQ(fromFile[1], fromPreview[1]);
    for (const auto id : fromFile) EXPECT_TRUE(fs::exists(catalog->paths().faceURL(id))) << id;
    EXPECT_EQ(count("SELECT count(*) FROM faces WHERE person_id IS NULL AND cluster IS NULL"), 0);
}

// The test expects a face at t = 50 from frame 1 of the timed clip, and its differently tinted
// preview goes unread. The untimed clip's three identical frames give one face at 0, and its scene
// picture at 2.5 gives a second one. The scene at 4.0 has no picture and adds nothing. A clip with
// only a preview gets one face at 0. All three end at pass 3.
TEST_F(FacesWorkerTest, AVideoOfAnUnpluggedDriveIsReadFromItsFramesOrPreviewAndScenes) {
    setMounted(drive, false);
    const auto& paths = catalog->paths();
    const auto face = blocks(320, 240, 16, {{5, 7}});
    const auto other = blocks(320, 240, 16, {{5, 7}}, 170);

    const auto timed = addMedia(drive, "clips/timed.mov");
    execute("UPDATE files SET duration = 100 WHERE id = ?", {timed});
    writePicture(paths.frameURL(drive, timed, 1), face);
    writePicture(paths.thumbURL(drive, timed), other);  // frames were found: the preview is not read

    const auto untimed = addMedia(drive, "clips/untimed.mov");
    for (int i = 0; i < 3; ++i) writePicture(paths.frameURL(drive, untimed, i), face);
    writePicture(paths.sceneURL(drive, untimed, 2.5), other);
    execute("INSERT INTO scenes (file_id, t) VALUES (?, 2.5), (?, 4.0)", {untimed, untimed});

    const auto previewOnly = addMedia(drive, "clips/preview.mov");
    writePicture(paths.thumbURL(drive, previewOnly), face);

    EXPECT_EQ(worker.runBatch(16, {}), 3);
    const auto times = [&](std::int64_t file) {
        return catalog->pool().read([&](Connection& db) {
            std::vector<double> out;
            db.forEach("SELECT t FROM faces WHERE file_id = ? ORDER BY id", {file},
                       [&](const Row& row) { out.push_back(row.get<double>("t")); });
            return out;
        });
    };
    EXPECT_EQ(times(timed), std::vector<double>{50});
    EXPECT_EQ(times(untimed), (std::vector<double>{0, 2.5}));
    EXPECT_EQ(times(previewOnly), std::vector<double>{0});
    for (const auto file : {timed, untimed, previewOnly}) EXPECT_EQ(passOf(file), 3);
}

// A file catalogued under an id an earlier, deleted row had may find that row's
// pictures still in the catalogue; until the preview pass made its own, it has none.
TEST_F(FacesWorkerTest, AnUnpluggedFileReadsNoPictureLeftByAnEarlierRowOfItsId) {
    setMounted(drive, false);
    const auto& paths = catalog->paths();
    const auto face = blocks(320, 240, 16, {{5, 7}});
    // thumb 0: the preview pass hasn't run for this file, so the picture written at its preview
    // path is not its own.
    const auto photo = addMedia(drive, "new/p.jpg", 0, 0);
    writePicture(paths.thumbURL(drive, photo), face);
    const auto clip = addMedia(drive, "new/c.mov", 0, 0);
    for (int i = 0; i < 3; ++i) writePicture(paths.frameURL(drive, clip, i), face);
    writePicture(paths.thumbURL(drive, clip), face);

    // Images and videos go in separate batches, so each file takes one.
    EXPECT_EQ(worker.runBatch(16, {}), 1);  // the photo
    EXPECT_EQ(worker.runBatch(16, {}), 1);  // the video
    for (const auto file : {photo, clip}) {
        EXPECT_TRUE(faceIds(file).empty()) << file;
        EXPECT_EQ(passOf(file), 3) << "read again from the file once the drive is back";
    }
}

// The engine is handed out after the batch found Find people on: a deletion from the
// settings window lands there, between that check and the reading.
TEST_F(FacesWorkerTest, DeletingAllFaceDataDuringABatchLeavesItsFilesToDoWithoutFaces) {
    // The factory runs after the batch checked the switch. It turns Find people off and deletes
    // all face data before handing out the engine.
    FacesWorker racing{catalog,
                       [this] {
                           catalog->setFacesEnabled(false);
                           catalog->deleteAllFaceData();
                           return engine;
                       },
                       diagnostics};
    writePicture(onDisk("party/p.jpg"), blocks(640, 480, 32, {{4, 3}}));
    const auto file = addMedia(drive, "party/p.jpg");
    // Nothing is stored: the file stays at pass 0 with no face rows, and the crops folder is gone
    // or empty.
    EXPECT_EQ(racing.runBatch(16, {}), 0);
    EXPECT_EQ(passOf(file), 0);
    EXPECT_TRUE(faceIds(file).empty());
    const auto crops = catalog->paths().faces();
    EXPECT_TRUE(!fs::exists(crops) || fs::is_empty(crops));
}

// The one-time re-reading of unanswered faces runs at start-up beside the faces pass, and
// sends back a photo read from its preview while its drive was unplugged: a batch that
// began before belongs to the reader the photo is sent back from and stores nothing, so the
// photo stays to do and a later batch reads it.
TEST_F(FacesWorkerTest, AReReadingDuringABatchLeavesItsFilesToDo) {
    writePicture(onDisk("party/p.jpg"), blocks(640, 480, 32, {{4, 3}}));
    const auto photo = addMedia(drive, "party/p.jpg", 3);
    bool relooked = false;
    // std::exchange makes only the first handout run the re-reading. That run sends the pass-3
    // photo back and reports 1, so the first batch stores nothing and the second one reads the
    // photo from the file.
    FacesWorker racing{catalog,
                       [&] {
                           if (!std::exchange(relooked, true)) {
                               EXPECT_EQ(catalog->relookUnansweredFaces(), 1);
                           }
                           return engine;
                       },
                       diagnostics};
    EXPECT_EQ(racing.runBatch(16, {}), 0);
    EXPECT_EQ(passOf(photo), 0);
    EXPECT_TRUE(faceIds(photo).empty());

    EXPECT_EQ(racing.runBatch(16, {}), 1);
    EXPECT_EQ(passOf(photo), 1);
    EXPECT_EQ(faceIds(photo).size(), 1u);
}

TEST_F(FacesWorkerTest, AVideoOfAConnectedDriveIsReadThroughTheSceneAnalysis) {
    fs::create_directories(onDisk("clips"));
    // Six seconds at 640x480 with one 32-pixel red square at x 224 and y 160, the same block the
    // picture helper would paint at row 5, column 7.
    ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=640x480:r=10:d=6", "-vf",
            "drawbox=x=224:y=160:w=32:h=32:color=red@1:t=fill", "-c:v", "libx264", "-pix_fmt", "yuv444p",
            onDisk("clips/one.mp4").string()});
    const auto clip = addMedia(drive, "clips/one.mp4");
    disk.write("clips/broken.mp4", "not a video");
    const auto broken = addMedia(drive, "clips/broken.mp4");

    EXPECT_EQ(worker.runBatch(16, {}), 2);
    EXPECT_EQ(passOf(clip), 1);
    const auto faces = faceIds(clip);
    // Each sampled frame shows the same square, yet only one face row is stored, and it carries a
    // time.
    ASSERT_EQ(faces.size(), 1u);  // one person over every sampled frame
    EXPECT_EQ(count("SELECT count(*) FROM faces WHERE t IS NOT NULL AND id = " + std::to_string(faces[0])), 1);
    // A file that isn't a video is marked 2 rather than left to do, and nothing is left in flight
    // afterwards.
    EXPECT_EQ(passOf(broken), 2);
    EXPECT_TRUE(diagnostics.inFlight().empty());
}

TEST_F(FacesWorkerTest, FilesThatCannotBeReadAreMarkedAndAPulledDriveLeavesItsFilesWaiting) {
    disk.write("art/cover.psd", "layers");
    disk.write("art/broken.jpg", "not a picture");
    const auto psd = addMedia(drive, "art/cover.psd");
    const auto broken = addMedia(drive, "art/broken.jpg");
    const auto deleted = addMedia(drive, "art/deleted.jpg");
    // The psd is catalogued as an image, yet it fails isPhoto. Along with the broken jpg and the
    // missing file, it is marked 2.
    ASSERT_EQ(catalog->file(psd)->kind, FileKind::image);
    EXPECT_EQ(worker.runBatch(16, {}), 3);
    for (const auto id : {psd, broken, deleted}) EXPECT_EQ(passOf(id), 2) << id;
    EXPECT_TRUE(diagnostics.inFlight().empty());

    const auto pulled = addMedia(drive, "art/pulled.jpg");
    // With the drive's root gone, the batch cannot tell a missing file from a pulled drive and
    // leaves the file at pass 0. The folder is created again after the check.
    fs::remove_all(disk.path());
    EXPECT_EQ(worker.runBatch(16, {}), 0);
    EXPECT_EQ(passOf(pulled), 0);
    fs::create_directories(disk.path());
}

TEST_F(FacesWorkerTest, EachBatchFirstPlacesFacesLeftWithoutAPersonOrGroup) {
    // The file is already at pass 1, so no file is read and the batch returns 0.
    const auto file = addMedia(drive, "a.jpg", 1);
    std::vector<float> vector(FaceIndex::dimensions, 0.0f);
    vector[0] = 1;
    const auto face = catalog->pool().write([&](Connection& db) {
        db.execute("INSERT INTO faces (file_id, drive_id, x, y, w, h, quality, model, vector) "
                   "VALUES (?, ?, 0.1, 0.1, 0.2, 0.2, 0.5, 'auraface-v1', ?)",
                   {file, drive, FaceIndex::encode(vector)});
        return db.lastInsertRowId();
    });
    EXPECT_EQ(worker.runBatch(16, {}), 0);
    // The face had neither person nor group, and the batch gave it a group whose id is its own.
    EXPECT_EQ(count("SELECT cluster FROM faces WHERE id = " + std::to_string(face)), face);
}

TEST_F(FacesWorkerTest, AStoppedBatchFinishesNothingMore) {
    for (int i = 0; i < 3; ++i) addMedia(drive, "images/" + std::to_string(i) + ".jpg");
    std::stop_source stop;
    // A stop requested before the batch starts leaves all three images at pass 0.
    stop.request_stop();
    EXPECT_EQ(worker.runBatch(16, stop.get_token()), 0);
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE pass_faces = 0 AND kind = 'image'"), 3);
}

// Mounts a camera card through FUSE in the test's own mount namespace.
class RealMount : public FacesWorkerTest {};

// The card's FUSE process ends as the photo is read: the read fails with "Transport
// endpoint is not connected" while the photo's name still answers. The photo is not
// taken for one without faces; read again from the card plugged in, it gives its face.
TEST_F(RealMount, APhotoOnACardWhoseFuseProcessEndedStaysToDo) {
    // The work runs in a private namespace, and the test skips when a tool or a free loop device
    // is missing.
    inPrivateNamespace([&](const fs::path& work) {
        if (const auto missing = FuseCard::missingTool()) return skipInside(work, *missing + " is not installed");
        FuseCard card(work, "card.img", "EOS_DIGITAL", work / "media" / "EOS_DIGITAL");
        if (!card.attached()) return skipInside(work, "no free loop devices");
        ASSERT_TRUE(card.plugIn());
        writePicture(card.root() / "DCIM" / "IMG_0001.JPG", blocks(640, 480, 32, {{4, 3}}));
        const auto photo = addMedia(addDrive("EOS_DIGITAL", true, card.root().string()), "DCIM/IMG_0001.JPG");
        // Unplugging here makes the next plug-in start a new FUSE process for the card.
        ASSERT_TRUE(card.unplug());

        ASSERT_TRUE(card.plugIn());
        ASSERT_TRUE(fs::exists(card.root() / "DCIM" / "IMG_0001.JPG"));  // the kernel knows the name now
        // The name still resolves, but reading fails once the process has ended. The batch returns
        // 0 and the photo stays at pass 0 rather than being stored as a photo without faces.
        ASSERT_TRUE(card.endProcess());
        EXPECT_EQ(worker.runBatch(16, {}), 0);
        EXPECT_EQ(passOf(photo), 0);
        ASSERT_TRUE(card.unplug());

        ASSERT_TRUE(card.plugIn());
        // Plugged in again, the card gives the photo's one face and pass 1.
        EXPECT_EQ(worker.runBatch(16, {}), 1);
        EXPECT_EQ(passOf(photo), 1);
        EXPECT_EQ(faceIds(photo).size(), 1u);
    });
}

} // namespace
} // namespace pebblenook::test
