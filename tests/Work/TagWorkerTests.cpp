/*
 * Tests TagWorker and the ONNX image classifier behind it. A file is picked when its preview pass
 * has run and its drive has tags on. The worker classifies the preview JPEG, replaces the file's
 * "vision" tags while keeping tags from other sources, and refreshes the tags text in fts. When
 * the file's tags change, pass_vec is set back to 0 so its vector is made again. pass_tags ends at
 * 1 for a labelled file and 2 for one finished without labels. Other tests cover the classifier's
 * thresholds, model files that do not fit, and rescanning videos for scenes once a model turns up.
 */
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Platform/ImageFiles.hpp"
#include "PebblenookCore/Work/EnrichmentModels.hpp"
#include "PebblenookCore/Work/OnnxImageClassifier.hpp"
#include "PebblenookCore/Work/TagWorker.hpp"

#include "Support/CatalogFixture.hpp"
#include "Support/SolidPicture.hpp"
#include "Support/VectorModelFiles.hpp"
#include "Work/ScriptedClassifier.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <map>

namespace pebblenook::test {
namespace {

class TagWorkerTest : public CatalogFixture {
protected:
    std::int64_t drive = addDrive("Photos");
    std::filesystem::path models = catalog->paths().models();

    // A picture or video whose preview pass has run, with a preview of one colour
    // (none for a negative width).
    std::int64_t file(const std::string& path, int width, std::array<std::uint8_t, 3> colour = {255, 0, 0},
                      int height = 64) {
        const auto id = addFile(drive, path);
        // pass_thumb is 1 when a preview exists and 2 when it does not. pass_vec starts at 1 so
        // that a reset to 0 shows up.
        execute("UPDATE files SET pass_thumb = ?, pass_tags = 0, pass_vec = 1 WHERE id = ?", {width > 0 ? 1 : 2, id});
        if (width > 0) {
            const auto preview = catalog->paths().thumbURL(drive, id);
            std::filesystem::create_directories(preview.parent_path());
            platform::ImageFiles::writeJPEG(solidPicture(width, height, colour[0], colour[1], colour[2]), preview, 0.9);
        }
        return id;
    }
    int pass(const char* column, std::int64_t id) {
        return int(count("SELECT " + std::string(column) + " FROM files WHERE id = " + std::to_string(id)));
    }
    std::map<std::string, std::string> tags(std::int64_t id) {
        std::map<std::string, std::string> sources;
        // Maps each tag to its source; if a tag came from two sources, only the last row read
        // would show.
        catalog->pool().read([&](Connection& db) {
            db.forEach("SELECT tag, source FROM tags WHERE file_id = ?", {id},
                       [&](const Row& row) { sources[row.at<std::string>(0)] = row.at<std::string>(1); });
        });
        return sources;
    }
    std::string ftsTags(std::int64_t id) {
        return catalog->pool().read([&](Connection& db) {
            // "?" marks a missing fts row, which keeps it apart from an empty tags string.
            return db.fetchScalar<std::string>("SELECT tags FROM fts WHERE rowid = ?", {id}).value_or("?");
        });
    }
    void addTag(std::int64_t id, const std::string& tag, const std::string& source) {
        execute("INSERT INTO tags(file_id, tag, confidence, source) VALUES (?, ?, 1, ?)", {id, tag, source});
    }
};

TEST_F(TagWorkerTest, TheClassifierKeepsLabelsAboveBothThresholdsInConfidenceOrder) {
    installVectorModels(models, vectorModels::tags);
    const auto classifier = OnnxImageClassifier::shared(models);
    ASSERT_NE(classifier, nullptr);
    const auto red = solidPicture(64, 48, 255, 0, 0);

    // The arguments are a confidence floor and a cap on the count. Here the floor is 0.15 and the
    // cap of 100 lies above the 42 labels that pass.
    const auto labels = classifier->classify(red, 0.15f, 100);
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front().word, "red thing");
    EXPECT_FLOAT_EQ(labels.front().confidence, 1.0f);
    std::vector<std::string> words;
    for (const auto& label : labels) words.push_back(label.word);
    // 0.149 falls just under the shared floor, and "red tint" is held to its own higher threshold.
    EXPECT_EQ(std::count(words.begin(), words.end(), "faint red"), 0) << "0.149 is under 0.15";
    EXPECT_EQ(std::count(words.begin(), words.end(), "red tint"), 0) << "0.6 is under its own 0.9";
    // Duplicate words are not merged.
    EXPECT_EQ(std::count(words.begin(), words.end(), "red thing"), 2) << "two labels give the same word";
    EXPECT_EQ(std::count(words.begin(), words.end(), "tone 39"), 1);
    EXPECT_EQ(labels.size(), 42u);
    // Labels come in order of falling confidence.
    for (std::size_t i = 1; i < labels.size(); ++i) EXPECT_GE(labels[i - 1].confidence, labels[i].confidence);

    // The cap trims the list to 15 labels.
    EXPECT_EQ(classifier->classify(red, 0.15f, 15).size(), 15u);
    const auto scene = classifier->classify(red, 0.3f, 8);
    ASSERT_EQ(scene.size(), 8u);
    EXPECT_GE(scene.back().confidence, 0.3f);
    // A 16-wide or 31-tall picture gets no labels at all, where a 64x48 one does.
    EXPECT_TRUE(classifier->classify(solidPicture(16, 400, 255, 0, 0), 0.15f, 15).empty()) << "too narrow";
    EXPECT_TRUE(classifier->classify(solidPicture(400, 31, 255, 0, 0), 0.15f, 15).empty()) << "too low";
}

TEST_F(TagWorkerTest, ALabelsFileThatDoesNotMatchTheModelLeavesNoClassifier) {
    installVectorModels(models, vectorModels::tags);
    // A two-line labels file replaces the installed one and no classifier is built.
    std::ofstream(models / "image_tags_labels.txt") << "one\ntwo\n";
    EXPECT_EQ(OnnxImageClassifier::shared(models), nullptr);
    const auto other = dir / "other-models";
    installVectorModels(other, vectorModels::tags);
    std::filesystem::remove(other / "image_tags.onnx");
    // A models directory without the .onnx file also gives no classifier.
    EXPECT_EQ(OnnxImageClassifier::shared(other), nullptr);
}

TEST_F(TagWorkerTest, LabelsReplaceTheWorkersOwnTagsAndKeepSceneAndCameraTags) {
    installVectorModels(models, vectorModels::tags);
    const auto blue = file("sky.jpg", 64, {0, 0, 255});
    addTag(blue, "old label", "vision");
    addTag(blue, "sunset", "scene");
    addTag(blue, "alpha", "camera");
    const auto clip = file("clip.mov", 64, {0, 255, 0});

    TagWorker worker(catalog);
    EXPECT_EQ(worker.name(), "tags");
    EXPECT_FALSE(worker.urgent());
    // Both the photo and the .mov video are labelled.
    EXPECT_EQ(worker.runBatch(16, {}), 2);
    EXPECT_EQ(tags(blue), (std::map<std::string, std::string>{
                              {"blue sky", "vision"}, {"sunset", "scene"}, {"alpha", "camera"}}));
    const auto words = ftsTags(blue);
    for (const char* word : {"blue sky", "sunset", "alpha"}) EXPECT_NE(words.find(word), std::string::npos) << word;
    EXPECT_EQ(words.find("old label"), std::string::npos);
    EXPECT_EQ(pass("pass_tags", blue), 1);
    EXPECT_EQ(pass("pass_vec", blue), 0) << "its vector is made again with the new words";
    EXPECT_EQ(tags(clip), (std::map<std::string, std::string>{{"green", "vision"}}));
    // Files at pass_tags 1 are not picked again.
    EXPECT_EQ(worker.runBatch(16, {}), 0);
}

TEST_F(TagWorkerTest, FilesWithoutAUsablePreviewEndWithoutVisionTags) {
    installVectorModels(models, vectorModels::tags);
    const auto none = file("none.jpg", -1);
    const auto narrow = file("narrow.jpg", 16, {255, 0, 0}, 400);
    addTag(narrow, "old label", "vision");
    addTag(narrow, "sunset", "scene");
    const auto missing = file("missing.jpg", 64);
    // This file's row says a preview exists, but the file itself has been removed.
    std::filesystem::remove(catalog->paths().thumbURL(drive, missing));
    const auto waiting = addFile(drive, "waiting.jpg");
    // pass_thumb 0 keeps this file out of the batch, so only three files are handled.
    execute("UPDATE files SET pass_thumb = 0, pass_tags = 0 WHERE id = ?", {waiting});

    EXPECT_EQ(TagWorker(catalog).runBatch(16, {}), 3);
    EXPECT_EQ(pass("pass_tags", none), 2);
    // With no label stored or removed, the vector is left as it is.
    EXPECT_EQ(pass("pass_vec", none), 1) << "no labels were stored";
    EXPECT_EQ(pass("pass_tags", missing), 2);
    EXPECT_EQ(pass("pass_tags", narrow), 2);
    // The narrow picture lost its old vision label, so its vector is made again even though no new
    // label came.
    EXPECT_EQ(pass("pass_vec", narrow), 0);
    EXPECT_EQ(tags(narrow), (std::map<std::string, std::string>{{"sunset", "scene"}}));
    EXPECT_EQ(ftsTags(narrow), "sunset");
    EXPECT_EQ(pass("pass_tags", waiting), 0) << "its preview pass has not run";
}

// A photo replaced by a file that can no longer be previewed: the preview left on disk
// is the earlier version's, and so were its labels.
TEST_F(TagWorkerTest, AFileThatCanNoLongerBePreviewedLosesTheLabelsOfItsEarlierVersion) {
    installVectorModels(models, vectorModels::tags);
    const auto photo = file("photo.jpg", 64);
    addTag(photo, "red thing", "vision");
    addTag(photo, "sunset", "scene");
    // pass_thumb 2 is what counts, not the old preview that is still on disk.
    execute("UPDATE files SET pass_thumb = 2, pass_tags = 0, pass_vec = 1 WHERE id = ?", {photo});
    ASSERT_TRUE(std::filesystem::exists(catalog->paths().thumbURL(drive, photo)));

    EXPECT_EQ(TagWorker(catalog).runBatch(16, {}), 1);
    EXPECT_EQ(tags(photo), (std::map<std::string, std::string>{{"sunset", "scene"}}));
    EXPECT_EQ(ftsTags(photo), "sunset");
    EXPECT_EQ(pass("pass_tags", photo), 2);
    EXPECT_EQ(pass("pass_vec", photo), 0) << "its vector held the old words";
}

// "Clear previews" runs while a batch labels its first photo: the second photo's preview is
// gone when the batch comes to it, and is made again later. The batch does not mark that
// photo done without labels, so the new preview is labelled.
TEST_F(TagWorkerTest, APreviewRemovedByAClearDuringTheBatchIsLabelledOnceMadeAgain) {
    const auto first = file("first.jpg", 64);
    const auto second = file("second.jpg", 64, {0, 0, 255});
    bool cleared = false;
    // On its first call the classifier clears the previews. After that it calls a picture blue
    // when its channel-2 mean is over 128.
    const auto classifier = std::make_shared<ScriptedClassifier>([&](const platform::Picture& picture) {
        if (!cleared) {
            cleared = true;
            catalog->clearThumbnailCache(std::nullopt);
        }
        const bool blue = ScriptedClassifier::mean(picture, 2) > 128;
        return std::vector<TagLabel>{{blue ? "sky" : "apple", 0.9f}};
    });
    TagWorker worker(catalog, classifier);
    // Only the first photo is counted; the second is neither marked done nor given labels.
    EXPECT_EQ(worker.runBatch(16, {}), 1);
    EXPECT_EQ(pass("pass_tags", first), 1) << "read before the clear";
    EXPECT_EQ(pass("pass_tags", second), 0);
    // The clear set the second photo's preview pass back to 0.
    EXPECT_EQ(pass("pass_thumb", second), 0);
    EXPECT_TRUE(tags(second).empty());

    // The preview pass makes it again.
    const auto preview = catalog->paths().thumbURL(drive, second);
    std::filesystem::create_directories(preview.parent_path());
    platform::ImageFiles::writeJPEG(solidPicture(64, 64, 0, 0, 255), preview, 0.9);
    // Once the preview exists again and pass_thumb is 1, the photo is in the next batch.
    execute("UPDATE files SET pass_thumb = 1 WHERE id = ?", {second});
    EXPECT_EQ(worker.runBatch(16, {}), 1);
    EXPECT_EQ(pass("pass_tags", second), 1);
    EXPECT_EQ(tags(second), (std::map<std::string, std::string>{{"sky", "vision"}}));
}

TEST_F(TagWorkerTest, ADriveWithTagsSwitchedOffHasNoTagJobs) {
    installVectorModels(models, vectorModels::tags);
    const auto red = file("red.jpg", 64);
    // tags_enabled 0 keeps the drive's files out of the batch.
    execute("UPDATE drives SET tags_enabled = 0 WHERE id = ?", {drive});
    EXPECT_EQ(TagWorker(catalog).runBatch(16, {}), 0);
    EXPECT_EQ(pass("pass_tags", red), 0);
}

TEST_F(TagWorkerTest, WithoutAModelFilesAreSkippedUntilOneIsInstalled) {
    const auto red = file("red.jpg", 64);
    addTag(red, "kept", "vision");
    const auto none = file("none.jpg", -1);
    // Without a model, both files with and without a preview end at pass 2.
    EXPECT_EQ(TagWorker(catalog).runBatch(16, {}), 2);
    EXPECT_EQ(pass("pass_tags", red), 2);
    // An existing vision tag is kept when there is no model, unlike a preview that cannot be used.
    EXPECT_EQ(tags(red), (std::map<std::string, std::string>{{"kept", "vision"}}));
    EXPECT_EQ(catalog->setting(EnrichmentModels::settingKey).value_or(""), "");

    // The next launch finds the model: the skipped pictures with a preview are tagged.
    installVectorModels(models, vectorModels::tags);
    // The classifier is shared, so it is reset to make the new model be found.
    OnnxImageClassifier::reset();
    EXPECT_EQ(TagWorker(catalog).runBatch(16, {}), 1);
    EXPECT_EQ(pass("pass_tags", red), 1);
    EXPECT_EQ(tags(red).count("red thing"), 1u);
    EXPECT_EQ(pass("pass_tags", none), 2) << "it has no preview to tag";
    // The setting records which tag model is in use.
    EXPECT_EQ(catalog->setting(EnrichmentModels::settingKey), "onnx-image-tags-v1");
}

TEST_F(TagWorkerTest, AModelInstalledLaterHasScannedVideosScannedAgainForTheirSceneTags) {
    // Videos at pass_scene 1 and 2 are rescanned for scene tags once a model appears.
    const auto scanned = file("scanned.mp4", 64), empty = file("empty.mp4", 64), waiting = file("waiting.mp4", 64);
    const auto photo = file("photo.jpg", 64);
    execute("UPDATE files SET kind = 'video' WHERE id IN (?, ?, ?)", {scanned, empty, waiting});
    execute("UPDATE files SET pass_scene = 1 WHERE id IN (?, ?)", {scanned, photo});
    execute("UPDATE files SET pass_scene = 2 WHERE id = ?", {empty});
    execute("UPDATE files SET pass_scene = 0 WHERE id = ?", {waiting});
    const auto otherDrive = addDrive("No tags");
    const auto untagged = addFile(otherDrive, "elsewhere.mp4");
    execute("UPDATE drives SET tags_enabled = 0 WHERE id = ?", {otherDrive});
    execute("UPDATE files SET kind = 'video', pass_scene = 1 WHERE id = ?", {untagged});
    // With no model the scene passes stay as they are.
    TagWorker(catalog).runBatch(16, {});  // no model yet: nothing changes for the scenes
    EXPECT_EQ(pass("pass_scene", scanned), 1);

    installVectorModels(models, vectorModels::tags);
    OnnxImageClassifier::reset();
    TagWorker(catalog).runBatch(16, {});
    EXPECT_EQ(pass("pass_scene", scanned), 0) << "scanned without tags, now to scan with them";
    EXPECT_EQ(pass("pass_scene", empty), 0);
    EXPECT_EQ(pass("pass_scene", waiting), 0);
    // The photo and the video on the drive with tags off keep pass_scene 1.
    EXPECT_EQ(pass("pass_scene", photo), 1) << "only videos are scanned";
    EXPECT_EQ(pass("pass_scene", untagged), 1) << "its drive has tags off";

    // The model going away again takes no tags back: nothing is scanned again.
    execute("UPDATE files SET pass_scene = 1 WHERE id = ?", {scanned});
    std::filesystem::remove_all(models);
    OnnxImageClassifier::reset();
    TagWorker(catalog).runBatch(16, {});
    // Losing the model does not reset scene passes.
    EXPECT_EQ(pass("pass_scene", scanned), 1);
}

} // namespace
} // namespace pebblenook::test
