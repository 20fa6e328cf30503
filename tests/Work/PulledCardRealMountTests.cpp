#include "PebblenookCore/Catalog/Date.hpp"
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Platform/ChildProcess.hpp"
#include "PebblenookCore/Platform/ImageFiles.hpp"
#include "PebblenookCore/Work/HashWorker.hpp"
#include "PebblenookCore/Work/MetaWorker.hpp"
#include "PebblenookCore/Work/SceneWorker.hpp"
#include "PebblenookCore/Work/TextWorker.hpp"
#include "PebblenookCore/Work/ThumbnailWorker.hpp"

#include "Support/CatalogFixture.hpp"
#include "Support/FuseCard.hpp"
#include "Support/RealMount.hpp"
#include "Support/SolidPicture.hpp"
#include "Work/SceneWatchLimits.hpp"
#include "Work/ScriptedClassifier.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;

class RealMount : public CatalogFixture {
protected:
    std::string ids(const std::vector<std::int64_t>& files) {
        std::string list;
        for (const auto id : files) list += (list.empty() ? "" : ",") + std::to_string(id);
        return list;
    }
    std::int64_t countOf(const std::vector<std::int64_t>& files, const std::string& condition) {
        return count("SELECT count(*) FROM files WHERE id IN (" + ids(files) + ") AND " + condition);
    }
};

std::string randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (auto& byte : bytes) byte = char(random());
    return bytes;
}

// A camera card whose FUSE process ends while a pass reads it: its reads fail with
// "Transport endpoint is not connected" while its mount is still listed and the names
// just looked up still answer. Each pass leaves its files to do and records no read
// failure; the card plugged in again gets every file done.
TEST_F(RealMount, ACardWhoseFuseProcessEndsMidPassLosesNothingAndReadsFineAgain) {
    inPrivateNamespace([&](const fs::path& work) {
        if (const auto missing = FuseCard::missingTool()) return skipInside(work, *missing + " is not installed");
        FuseCard card(work, "card.img", "EOS_DIGITAL", work / "media" / "EOS_DIGITAL");
        if (!card.attached()) return skipInside(work, "no free loop devices");
        ASSERT_TRUE(card.plugIn());
        const auto root = card.root();
        fs::create_directories(root / "DCIM");
        fs::create_directories(root / "MISC");
        for (const auto* name : {"DCIM/IMG_0001.JPG", "DCIM/IMG_0002.JPG"}) {
            platform::ImageFiles::writeJPEG(solidPicture(640, 480, 200, 120, 40), root / name, 0.9);
        }
        // Red for two seconds, then blue: two scenes.
        const auto made = platform::ChildProcess::run(
            "/usr/bin/ffmpeg",
            {"-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
             "color=c=red:s=160x120:r=10:d=4,drawbox=color=blue:t=fill:enable='gte(t,2)'", "-pix_fmt", "yuv420p",
             (root / "DCIM/MVI_0003.MP4").string()},
            std::chrono::minutes(2));
        ASSERT_TRUE(made && made->exitStatus == 0);
        std::ofstream(root / "MISC/a.bin", std::ios::binary) << randomBytes(300000, 1);
        std::ofstream(root / "MISC/b.bin", std::ios::binary) << randomBytes(300000, 2);
        std::ofstream(root / "MISC/notes.txt") << "Shot list for the harbour at dawn";

        const auto drive = addDrive("EOS_DIGITAL", true, root.string());
        // Seen first today and tagged only (no text recogniser): no other warning than of read failures.
        execute("UPDATE drives SET first_seen = ?, ocr_enabled = 0", {secondsSince1970(currentDate())});
        const auto row = [&](const std::string& path) {
            return addFile(drive, path, std::int64_t(fs::file_size(root / path)));
        };
        const std::vector<std::int64_t> photos = {row("DCIM/IMG_0001.JPG"), row("DCIM/IMG_0002.JPG")};
        const std::vector<std::int64_t> clip = {row("DCIM/MVI_0003.MP4")};
        const std::vector<std::int64_t> pair = {row("MISC/a.bin"), row("MISC/b.bin")};
        const std::vector<std::int64_t> notes = {row("MISC/notes.txt")};
        // Each round plugs the card in afresh: nothing the kernel knew from the writes stays.
        ASSERT_TRUE(card.unplug());
        // Each pass sees only its own files: the others are done with.
        execute("UPDATE files SET pass_thumb = 2, pass_text = 2, pass_ocr = 2, pass_meta = 2, pass_scene = 2, "
                "pass_speech = 2, pass_faces = 2, hash = ''");

        Diagnostics diagnostics;
        ThumbnailWorker thumbnails(catalog, ThumbnailWorker::defaultPixelSize, 2, diagnostics);
        HashWorker hashes(catalog, diagnostics);
        MetaWorker meta(catalog);
        TextWorker text(catalog, diagnostics);
        // No classifier's weights exist here: a stand-in tags the red and the blue frames.
        SceneWorker::Tools tagging;
        tagging.classifier = [] {
            return std::make_shared<ScriptedClassifier>([](const platform::Picture& picture) {
                const bool red = ScriptedClassifier::mean(picture, 0) > 150;
                return std::vector<TagLabel>{{red ? "lighthouse" : "harbour", 0.9f}};
            });
        };
        SceneWorker scenes(catalog, tagging);
        struct Pass {
            std::string name;
            std::vector<std::int64_t> files;
            std::string reset;  // puts the files to do
            std::string toDo;
            std::string done;
            std::function<int()> batch;
        };
        const std::vector<Pass> passes = {
            {"thumbnails", photos, "pass_thumb = 0", "pass_thumb = 0", "pass_thumb = 1",
             [&] { return thumbnails.runBatch(16, {}); }},
            {"hashes", pair, "hash = NULL", "hash IS NULL", "length(hash) = 32",
             [&] { return hashes.runBatch(16, {}); }},
            {"meta", clip, "pass_meta = 0", "pass_meta = 0", "pass_meta = 1", [&] { return meta.runBatch(16, {}); }},
            {"text", notes, "pass_text = 0", "pass_text = 0", "pass_text = 1", [&] { return text.runBatch(16, {}); }},
            {"scenes", clip, "pass_scene = 0", "pass_scene = 0", "pass_scene = 1",
             [&] { return scenes.runBatch(16, {}); }},
        };
        for (const auto& pass : passes) {
            SCOPED_TRACE(pass.name);
            execute("UPDATE files SET " + pass.reset + " WHERE id IN (" + ids(pass.files) + ")");
            ASSERT_TRUE(card.plugIn());
            // The kernel learns the names as the pass would, then the card's process ends.
            for (const auto id : pass.files) ASSERT_TRUE(fs::exists(root / fileRow(id).path));
            ASSERT_TRUE(card.endProcess());
            EXPECT_EQ(pass.batch(), 0);
            EXPECT_EQ(countOf(pass.files, pass.toDo), std::int64_t(pass.files.size())) << "left to do";
            EXPECT_EQ(count("SELECT count(*) FROM read_failures"), 0);
            EXPECT_EQ(catalog->health(drive)->warnings(), std::vector<std::string>{});
            ASSERT_TRUE(card.unplug());
        }

        ASSERT_TRUE(card.plugIn());
        for (const auto& pass : passes) {
            SCOPED_TRACE(pass.name);
            for (int round = 0; round < 4; ++round) {
                if (pass.batch() == 0) break;
            }
            EXPECT_EQ(countOf(pass.files, pass.done), std::int64_t(pass.files.size()));
        }
        for (const auto id : photos) EXPECT_TRUE(fs::exists(catalog->paths().thumbURL(drive, id)));
        EXPECT_EQ(catalog->scenes(clip[0]).size(), 2u);
        EXPECT_EQ(count("SELECT count(*) FROM read_failures"), 0);
        waitForAnalysesToEnd();
    });
}

} // namespace
} // namespace pebblenook::test
