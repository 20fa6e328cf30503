/*
 * Tests the embedding worker, which gives catalogued files a stored vector. Pictures and videos
 * get image vectors from their stored preview and frames, and other files get sentence vectors of
 * their text and tags. A file ends with pass_vec 1 when a vector is stored and 2 when it is done
 * without a new one. The fixture builds files whose earlier passes are done and writes
 * solid-colour JPEGs as their pictures, so the colour part of each vector can be checked. Model
 * singletons are reset between runs, so that models installed later are found as on a new launch.
 */
#include "PebblenookCore/CLIP/CLIPModel.hpp"
#include "PebblenookCore/CLIP/Embedder.hpp"
#include "PebblenookCore/Platform/ImageFiles.hpp"
#include "PebblenookCore/Search/Searcher.hpp"
#include "PebblenookCore/Work/EmbeddingWorker.hpp"
#include "PebblenookCore/Work/EnrichmentModels.hpp"
#include "PebblenookCore/Work/OnnxImageClassifier.hpp"
#include "PebblenookCore/Work/Throttle.hpp"

#include "Support/CatalogFixture.hpp"
#include "Support/FakeClock.hpp"
#include "Support/SolidPicture.hpp"
#include "Support/VectorModelFiles.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

namespace pebblenook::test {
namespace {

using Colour = std::array<std::uint8_t, 3>;
// Solid picture colours: the tests expect a red picture's vector to begin 1, 0, 0 and a blue one's
// 0, 0, 1.
constexpr Colour red{255, 0, 0};
constexpr Colour blue{0, 0, 255};

// Each test gets one drive named "Archive" and the catalog's models folder, where
// installVectorModels puts the model files a test needs.
class EmbeddingWorkerTest : public CatalogFixture {
protected:
    std::int64_t drive = addDrive("Archive");
    std::filesystem::path models = catalog->paths().models();

    // A file whose text, OCR and tag passes have run (a tag pass with labels, so that a
    // newly found classifier does not take it back), with its stored pictures.
    std::int64_t file(const std::string& path, std::optional<Colour> preview = std::nullopt,
                      std::vector<std::optional<Colour>> frames = {}) {
        const auto id = addFile(drive, path);
        // pass_vec 0 marks the file as waiting for its vector. pass_thumb is 1 when a preview is
        // about to be written and 2 when there is none.
        execute("UPDATE files SET pass_text = 2, pass_ocr = 2, pass_tags = 1, pass_vec = 0, pass_thumb = ? "
                "WHERE id = ?",
                {preview ? 1 : 2, id});
        // The thumbnail and frame folders may not exist yet, so they are created before each 48 by
        // 32 picture is written.
        const auto write = [&](const std::filesystem::path& to, Colour colour) {
            std::filesystem::create_directories(to.parent_path());
            platform::ImageFiles::writeJPEG(solidPicture(48, 32, colour[0], colour[1], colour[2]), to, 0.95);
        };
        if (preview) write(catalog->paths().thumbURL(drive, id), *preview);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // A missing frame is simply not written, so the frames that are written keep their own
            // index, as a video with gaps would.
            if (frames[i]) write(catalog->paths().frameURL(drive, id, int(i)), *frames[i]);
        }
        return id;
    }
    // Stores the content as native text, with chars set to its byte count.
    void text(std::int64_t id, const std::string& content) {
        execute("INSERT INTO text(file_id, content, source, chars) VALUES (?, ?, 'native', ?)",
                {id, content, std::int64_t(content.size())});
    }
    // Reads the file's single pass_vec value through count().
    int passVec(std::int64_t id) { return int(count("SELECT pass_vec FROM files WHERE id = " + std::to_string(id))); }

    // One embeddings row as read back. bytes is the raw blob size, four per float, so 512 dims
    // give 2048.
    struct Stored {
        std::string model;
        std::int64_t dims = 0;
        std::vector<float> vector;
        std::size_t bytes = 0;
    };
    // Returns nullopt when the file has no embeddings row. If there were several rows, the last
    // one read would win.
    std::optional<Stored> stored(std::int64_t id) {
        return catalog->pool().read([&](Connection& db) -> std::optional<Stored> {
            std::optional<Stored> found;
            db.forEach("SELECT model, dims, vector FROM embeddings WHERE file_id = ?", {id}, [&](const Row& row) {
                const auto blob = row.at<BlobBytes>(2);
                // Embedder::vector turns the stored blob back into floats.
                found = Stored{row.at<std::string>(0), row.at<std::int64_t>(1),
                               Embedder::vector(std::span<const std::uint8_t>(blob.data(), blob.size())), blob.size()};
            });
            return found;
        });
    }
    // Runs one batch of up to 64 files on a fresh worker, with no stop requested. processors sets
    // how the jobs are split into tasks.
    int run(unsigned processors = 4) {
        EmbeddingWorker worker(catalog, processors);
        return worker.runBatch(64, {});
    }
    // Drops the loaded models, so the next lookup reads the models folder again, as a new launch
    // would.
    static void resetModels() {
        CLIPModel::reset();
        Embedder::reset();
        OnnxImageClassifier::reset();
    }
};

// The colour part of an image vector.
std::array<float, 3> colours(const std::vector<float>& vector) { return {vector.at(0), vector.at(1), vector.at(2)}; }

// Each colour value may be off by up to 0.02, which allows for JPEG compression of the solid
// pictures.
void expectColours(const std::vector<float>& vector, std::array<float, 3> expected) {
    const auto got = colours(vector);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], expected[i], 0.02) << "colour " << i;
}

// The expected sizes pin the split: 64 jobs on 10 processors go in chunks of 9, and even one
// processor yields two tasks, so 10 jobs go in chunks of 6.
TEST(EmbeddingWorkerChunks, SplitTheJobsOverTwoFewerTasksThanProcessors) {
    EXPECT_EQ(EmbeddingWorker::chunkSize(64, 10), 9u);
    EXPECT_EQ(EmbeddingWorker::chunkSize(1, 10), 1u);
    EXPECT_EQ(EmbeddingWorker::chunkSize(3, 8), 1u) << "fewer jobs than tasks: one each";
    EXPECT_EQ(EmbeddingWorker::chunkSize(10, 1), 6u) << "at least two tasks";
}

// due(key, seconds) is true the first time a key is asked and then false until the interval has
// passed. At 29 s it is still false, at 30 s it is true, and the next call is false again.
TEST(EmbeddingWorkerThrottle, RunsAKeyedActionOncePerInterval) {
    const auto clock = std::make_shared<FakeClock>();
    Throttle throttle(clock);
    EXPECT_TRUE(throttle.due("a", 30));
    EXPECT_FALSE(throttle.due("a", 30));
    EXPECT_TRUE(throttle.due("b", 30)) << "keys are apart";
    clock->advance(std::chrono::seconds(29));
    EXPECT_FALSE(throttle.due("a", 30));
    clock->advance(std::chrono::seconds(1));
    EXPECT_TRUE(throttle.due("a", 30));
    EXPECT_FALSE(throttle.due("a", 30));
}

TEST_F(EmbeddingWorkerTest, PicturesGetImageVectorsThatASearchForTheirWordsFinds) {
    installVectorModels(models, vectorModels::all);
    const auto redPhoto = file("one.jpg", red);
    const auto bluePhoto = file("two.jpg", blue);
    EmbeddingWorker worker(catalog);
    EXPECT_EQ(worker.name(), "embeddings");
    EXPECT_FALSE(worker.urgent());
    // The first batch embeds both photos. The second finds nothing left to do and returns 0.
    EXPECT_EQ(worker.runBatch(64, {}), 2);
    EXPECT_EQ(worker.runBatch(64, {}), 0);

    const auto vector = stored(redPhoto);
    ASSERT_TRUE(vector);
    EXPECT_EQ(vector->model, "mobileclip-s0");
    EXPECT_EQ(vector->dims, 512);
    EXPECT_EQ(vector->bytes, 2048u);
    // The squared values sum to 1, so the stored vector is normalised to unit length.
    float length = 0;
    for (const float value : vector->vector) length += value * value;
    EXPECT_NEAR(length, 1, 1e-4);
    expectColours(vector->vector, {1, 0, 0});
    EXPECT_EQ(passVec(redPhoto), 1);
    EXPECT_EQ(passVec(bluePhoto), 1);

    // The search gets both the image/text and the sentence model. A word query then ranks the
    // photo of that colour first.
    Searcher searcher(catalog, {CLIPModel::shared(models), Embedder::shared(models)});
    const auto results = searcher.search("blue");
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.front().id(), bluePhoto);
    const auto reds = searcher.search("red");
    ASSERT_FALSE(reds.empty());
    EXPECT_EQ(reds.front().id(), redPhoto);
}

TEST_F(EmbeddingWorkerTest, AVideoIsEmbeddedFromTheFramesItHasElseItsPreview) {
    installVectorModels(models, vectorModels::all);
    const auto three = file("three.mov", red, {red, red, blue});
    const auto some = file("some.mov", red, {std::nullopt, blue, std::nullopt});
    const auto previewOnly = file("preview.mov", blue);
    const auto nothing = file("nothing.mov");
    EXPECT_EQ(run(), 4);
    for (const auto id : {three, some, previewOnly, nothing}) ASSERT_TRUE(stored(id)) << id;
    // Frames win over the preview. Three frames red, red and blue sum to (2, 0, 1), which has
    // length √5. "some" has only its blue frame 1, so its red preview is ignored, and preview.mov,
    // with no frames, uses its blue preview.
    expectColours(stored(three)->vector, {2 / std::sqrt(5.0f), 0, 1 / std::sqrt(5.0f)});
    expectColours(stored(some)->vector, {0, 0, 1});
    expectColours(stored(previewOnly)->vector, {0, 0, 1});
    // A video with no picture at all falls back to a sentence vector of its description.
    EXPECT_EQ(stored(nothing)->model, "onnx-sentence-en-v1");
}

TEST_F(EmbeddingWorkerTest, OtherFilesGetSentenceVectorsOfTheirDescription) {
    installVectorModels(models, vectorModels::all);
    const auto report = file("Work/report.pdf");
    text(report, "Quarterly figures");
    const auto holiday = file("holiday.jpg");  // no preview
    execute("INSERT INTO tags(file_id, tag, confidence, source) VALUES (?, 'sea', 0.5, 'scene'), (?, 'beach', 0.9, 'vision')",
            {holiday, holiday});
    const auto textless = file("data.bin");

    // data.bin has neither text nor tags, so it is settled before the batch and not counted. Only
    // the report and the photo are embedded.
    EXPECT_EQ(run(), 2) << "the bulk step settles the textless file first";
    EXPECT_EQ(passVec(textless), 2);
    EXPECT_FALSE(stored(textless));
    for (const auto id : {report, holiday}) {
        ASSERT_TRUE(stored(id));
        EXPECT_EQ(stored(id)->model, "onnx-sentence-en-v1");
        // 8 is the vector size of the installed test sentence model.
        EXPECT_EQ(stored(id)->dims, 8);
    }
    // "image file named holiday. showing beach, sea": holiday, beach and sea once each.
    const float third = 1 / std::sqrt(3.0f);
    // Three words counted once each give 1/√3 in each of their slots, since 3 × 1/3 = 1.
    const auto words = stored(holiday)->vector;
    EXPECT_NEAR(words[0], third, 1e-5);
    EXPECT_NEAR(words[1], third, 1e-5);
    EXPECT_NEAR(words[5], third, 1e-5);

    // With no image/text model passed, only sentence vectors can match the query.
    Searcher searcher(catalog, {nullptr, Embedder::shared(models)});
    // Neither word is in the full-text index: only the sentence vector can find it.
    const auto results = searcher.search("quarterly figures");
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results.front().id(), report);
}

TEST_F(EmbeddingWorkerTest, ParallelTasksShareTheOneLoadedSentenceModel) {
    installVectorModels(models, vectorModels::sentence);
    resetModels();
    std::vector<std::int64_t> documents;
    for (int i = 0; i < 24; ++i) {
        documents.push_back(file("notes/report" + std::to_string(i) + ".txt"));
        text(documents.back(), i % 2 ? "Quarterly figures" : "beach holiday car");
    }
    // Embedder::loads counts model loads, so the difference shows how many times this run loaded
    // the sentence model.
    const auto before = Embedder::loads();
    EXPECT_EQ(run(10), 24) << "eight tasks of three";
    EXPECT_EQ(Embedder::loads() - before, 1) << "one model for every task, not one a task";
    // Taking turns on one net gives every document its own answer.
    for (std::size_t i = 0; i < documents.size(); ++i) {
        ASSERT_TRUE(stored(documents[i]));
        // Even documents must match document 0 and odd ones document 1. An answer crossed between
        // tasks sharing the net would break this.
        EXPECT_EQ(stored(documents[i])->vector, stored(documents[i % 2])->vector) << i;
    }
    // The two texts give different vectors, so the equality check above is not trivially true.
    EXPECT_NE(stored(documents[0])->vector, stored(documents[1])->vector);
}

TEST_F(EmbeddingWorkerTest, AnOtherFileWithoutTextBetweenBulkStepsIsSettledWithoutAModel) {
    installVectorModels(models, vectorModels::sentence);
    // This empty run uses up the throttled bulk step, so the files added next are left to the
    // batch itself.
    EXPECT_EQ(run(), 0);  // the bulk step of this launch has run
    const auto textless = file("later.bin");
    const auto withText = file("notes.bin");
    text(withText, "beach");
    // Both are counted: the textless file is settled inside the batch, with no sentence model load
    // needed for it.
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(passVec(textless), 2);
    EXPECT_FALSE(stored(textless));
    EXPECT_EQ(passVec(withText), 1);
}

TEST_F(EmbeddingWorkerTest, AFileThatNoLongerGivesAVectorKeepsItsEarlierRow) {
    installVectorModels(models, vectorModels::imageText);
    const auto photo = file("photo.jpg", red);
    EXPECT_EQ(run(), 1);
    ASSERT_TRUE(stored(photo));
    // Removing the preview and requeueing the photo leaves it with nothing to embed.
    std::filesystem::remove(catalog->paths().thumbURL(drive, photo));
    execute("UPDATE files SET pass_vec = 0 WHERE id = ?", {photo});
    // The photo is counted and set to 2, but its earlier red vector row is left in place.
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(passVec(photo), 2);
    ASSERT_TRUE(stored(photo));
    expectColours(stored(photo)->vector, {1, 0, 0});
}

// A video qualifies for its vector before its scene scan. The scan stores the words on its
// screen while a vector batch, which read the video's words before, computes: that vector
// lands nowhere, the file stays to do, and the next batch embeds the new words.
TEST_F(EmbeddingWorkerTest, AVectorOfWordsReplacedWhileItWasMadeLandsNowhere) {
    installVectorModels(models, vectorModels::sentence);
    const auto clip = file("clip.mov");
    text(clip, "beach");
    EmbeddingWorker worker(catalog, 2);
    // This batch finds the models and runs the bulk step (at most once in 30 s), so that the
    // held batch writes nothing before its store.
    execute("UPDATE files SET pass_tags = 0 WHERE id = ?", {clip});
    EXPECT_EQ(worker.runBatch(64, {}), 0);
    // Restored so that the next batch picks the clip up.
    execute("UPDATE files SET pass_tags = 1 WHERE id = ?", {clip});

    // The scene store waits for the writer, which the scan holds, until the batch's store
    // (a write of this, the pool's first thread) waits for it too.
    std::promise<void> holding;
    // The scan runs on its own thread, holding the pool's writer while the batch computes from the
    // text it already read.
    auto scan = std::async(std::launch::async, [&] {
        catalog->pool().write([&](Connection&) {
            holding.set_value();
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // The scan waits until a foreground write, the batch's store, is queued, or 60 s at
            // most, so it cannot hang the test.
            while (!catalog->pool().foregroundWriteWaiting() && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            SceneResult result;
            result.lines = {"quarterly figures"};
            // The scene lines replace the clip's words while the batch still holds the old "beach"
            // text.
            EXPECT_TRUE(catalog->storeScenes(fileRow(clip), result, StagedPictures(catalog->paths())));
        });
    });
    // The batch must start only after the scan holds the writer, so that its store queues behind
    // the scan.
    holding.get_future().wait();
    // The clip counts as processed, but its vector is dropped because the words changed after they
    // were read.
    EXPECT_EQ(worker.runBatch(64, {}), 1);
    scan.get();
    EXPECT_EQ(passVec(clip), 0);
    EXPECT_FALSE(stored(clip));

    // The next batch reads the new words and stores their vector.
    EXPECT_EQ(worker.runBatch(64, {}), 1);
    EXPECT_EQ(passVec(clip), 1);
    ASSERT_TRUE(stored(clip));
    const auto words = stored(clip)->vector;
    EXPECT_EQ(words[0], 0) << "beach";
    EXPECT_GT(words[3], 0) << "quarterly";
}

TEST_F(EmbeddingWorkerTest, FilesWaitForTheirTextOcrAndTagPasses) {
    installVectorModels(models, vectorModels::all);
    const auto waiting = file("waiting.jpg", red);
    // With OCR not done, the file does not qualify, so it is neither embedded nor settled.
    execute("UPDATE files SET pass_ocr = 0 WHERE id = ?", {waiting});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(passVec(waiting), 0);
}

TEST_F(EmbeddingWorkerTest, ACancelledBatchStoresNothingAndLeavesTheFilesToDo) {
    installVectorModels(models, vectorModels::all);
    const auto photo = file("photo.jpg", red);
    std::stop_source stop;
    stop.request_stop();
    // The stop is requested before the batch starts, so nothing is stored and pass_vec stays 0.
    EXPECT_EQ(EmbeddingWorker(catalog).runBatch(64, stop.get_token()), 0);
    EXPECT_EQ(passVec(photo), 0);
}

TEST_F(EmbeddingWorkerTest, WithoutModelsFilesAreSkippedAndAModelInstalledLaterMakesThemRun) {
    const auto photo = file("photo.jpg", red);
    const auto report = file("report.pdf");
    text(report, "Quarterly figures");
    // With no models, both files are settled as done without a vector, and no model names are
    // recorded.
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(passVec(photo), 2);
    EXPECT_EQ(passVec(report), 2);
    // The setting records which models the last launch found. Empty means none.
    EXPECT_EQ(catalog->setting(EnrichmentModels::settingKey).value_or(""), "");

    // The next launch finds only the image/text model: the picture gets its vector,
    // the document stays without one.
    installVectorModels(models, vectorModels::imageText);
    resetModels();
    // A newly found model takes the settled files back. The photo gets its vector, and the report
    // is looked at again but settled again, so both are counted.
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(passVec(photo), 1);
    EXPECT_EQ(stored(photo)->model, "mobileclip-s0");
    EXPECT_EQ(passVec(report), 2);
    EXPECT_EQ(catalog->setting(EnrichmentModels::settingKey), "mobileclip-s0");

    // A launch with the same models changes nothing.
    resetModels();
    // The recorded models are unchanged, so no file is taken back.
    EXPECT_EQ(run(), 0);

    installVectorModels(models, vectorModels::sentence);
    resetModels();
    // Only the report is taken back and embedded. The photo keeps its vector.
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(passVec(report), 1);
    EXPECT_EQ(stored(report)->model, "onnx-sentence-en-v1");
    // The setting now lists both models found, comma-separated.
    EXPECT_EQ(catalog->setting(EnrichmentModels::settingKey), "mobileclip-s0,onnx-sentence-en-v1");
}

} // namespace
} // namespace pebblenook::test
