#include "PebblenookCore/Work/ThumbnailWorker.hpp"

#include "PebblenookCore/CLIP/Embedder.hpp"
#include "PebblenookCore/Catalog/StagedPictures.hpp"
#include "PebblenookCore/Platform/ImageFiles.hpp"
#include "PebblenookCore/Work/EmbeddingWorker.hpp"

#include "Support/MediaFixtures.hpp"
#include "Support/VectorModelFiles.hpp"
#include "Support/ZipFixture.hpp"
#include "Work/WorkerFixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>

namespace pebblenook::test {
namespace {

namespace fs = std::filesystem;
using platform::ImageFiles;

std::uint32_t crc32(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

std::string bigEndian(std::uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// A PNG whose header claims `side` x `side` pixels, with a scrap of data after it.
std::string pngHeader(std::uint32_t side) {
    auto chunk = [](const std::string& type, const std::string& data) {
        return bigEndian(std::uint32_t(data.size())) + type + data + bigEndian(crc32(type + data));
    };
    const std::string ihdr = bigEndian(side) + bigEndian(side) + std::string{8, 2, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", std::string(64, 'x')) +
           chunk("IEND", "");
}

class ThumbnailWorkerTest : public WorkerFixture {
protected:
    ThumbnailWorker worker{catalog, ThumbnailWorker::defaultPixelSize, 3};

    fs::path preview(std::int64_t file) const { return catalog->paths().thumbURL(drive, file); }
    fs::path frame(std::int64_t file, int index) const { return catalog->paths().frameURL(drive, file, index); }
    int passOf(std::int64_t file) { return catalog->file(file)->passThumb; }

    // A colour test pattern of the given size and length.
    void video(const std::string& name, const std::string& size, int seconds, const std::string& more = {}) {
        std::vector<std::string> arguments = {"-f", "lavfi", "-i",
                                              "testsrc=size=" + size + ":rate=10:duration=" + std::to_string(seconds),
                                              "-c:v", "libx264", "-pix_fmt", "yuv420p"};
        if (!more.empty()) arguments.insert(arguments.end(), {"-vf", more});
        arguments.push_back(onDisk(name).string());
        ffmpeg(arguments);
    }
};

TEST_F(ThumbnailWorkerTest, PicturesArePreviewedAndDamagedFilesMarkedWithoutStoppingTheBatch) {
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=4000x3000", "-frames:v", "1", "-q:v", "4", onDisk("big.jpg").string()});
    ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=200x100", "-frames:v", "1", onDisk("small.png").string()});
    {
        std::ifstream in(onDisk("big.jpg"), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        disk.write("truncated.jpg", bytes.substr(0, bytes.size() / 3));
    }
    disk.write("empty.jpg", "");
    disk.write("bomb.png", pngHeader(40000));
    disk.write("garbage.mp4", std::string(4096, 'g'));
    const auto big = addFile(drive, "big.jpg");
    const auto truncated = addFile(drive, "truncated.jpg");
    const auto empty = addFile(drive, "empty.jpg");
    const auto bomb = addFile(drive, "bomb.png");
    const auto small = addFile(drive, "small.png");
    const auto garbage = addFile(drive, "garbage.mp4");

    EXPECT_EQ(worker.runBatch(64, {}), 6);

    EXPECT_EQ(passOf(big), 1);
    EXPECT_EQ(ImageFiles::size(preview(big)), (ImageFiles::Size{320, 240}));
    EXPECT_EQ(catalog->file(big)->width, 4000);
    EXPECT_EQ(catalog->file(big)->height, 3000);
    EXPECT_EQ(catalog->file(big)->duration, std::nullopt);

    EXPECT_EQ(passOf(small), 1);
    EXPECT_EQ(ImageFiles::size(preview(small)), (ImageFiles::Size{200, 100}));  // never enlarged

    for (const auto broken : {truncated, empty, bomb, garbage}) {
        EXPECT_EQ(passOf(broken), 2);
        EXPECT_FALSE(fs::exists(preview(broken)));
        EXPECT_EQ(catalog->file(broken)->width, std::nullopt);
    }
    EXPECT_EQ(worker.runBatch(64, {}), 0);
}

TEST_F(ThumbnailWorkerTest, APhotoIsTurnedUprightWhileItsStoredSizeStaysAsTheHeaderSaysIt) {
    ffmpeg({"-f", "lavfi", "-i", "color=c=blue:size=400x200", "-frames:v", "1", onDisk("turned.jpg").string()});
    const auto result = platform::ChildProcess::run(
        "/usr/bin/exiv2", {"-M", "set Exif.Image.Orientation 6", onDisk("turned.jpg").string()}, std::chrono::minutes(1));
    ASSERT_TRUE(result && result->exitStatus == 0);
    const auto file = addFile(drive, "turned.jpg");

    EXPECT_EQ(worker.runBatch(64, {}), 1);
    EXPECT_EQ(ImageFiles::size(preview(file)), (ImageFiles::Size{160, 320}));
    EXPECT_EQ(catalog->file(file)->width, 400);
    EXPECT_EQ(catalog->file(file)->height, 200);
}

TEST_F(ThumbnailWorkerTest, AVideoGetsThreeFramesItsMiddleFrameAsPreviewAndItsFacts) {
    video("clip.mp4", "640x360", 10);
    const auto clip = addFile(drive, "clip.mp4");

    EXPECT_EQ(worker.runBatch(64, {}), 1);
    EXPECT_EQ(passOf(clip), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ImageFiles::size(frame(clip, i)), (ImageFiles::Size{320, 180})) << i;
    EXPECT_EQ(ImageFiles::size(preview(clip)), (ImageFiles::Size{320, 180}));
    const auto record = catalog->file(clip);
    ASSERT_TRUE(record->duration);
    EXPECT_NEAR(*record->duration, 10.0, 0.2);
    EXPECT_EQ(record->width, 640);
    EXPECT_EQ(record->height, 360);
}

TEST_F(ThumbnailWorkerTest, ARotatedPhoneVideoIsPreviewedUprightWithItsStoredSize) {
    // A red corner top left, then the rotation a phone held upright records.
    ffmpeg({"-f", "lavfi", "-i", "color=c=blue:size=160x90:rate=10:duration=3", "-vf",
            "drawbox=x=0:y=0:w=60:h=40:color=red:t=fill", "-c:v", "libx264", "-pix_fmt", "yuv420p",
            onDisk("plain.mp4").string()});
    ffmpeg({"-i", onDisk("plain.mp4").string(), "-c", "copy", "-metadata:s:v:0", "rotate=90",
            onDisk("phone.mp4").string()});
    const auto phone = addFile(drive, "phone.mp4");

    EXPECT_EQ(worker.runBatch(64, {}), 1);
    // Drawn the way ffmpeg shows it: turned a quarter to the left, the red corner bottom left.
    const auto picture = ImageFiles::thumbnail(preview(phone), 1000);
    ASSERT_EQ(picture.width, 90);
    ASSERT_EQ(picture.height, 160);
    auto red = [&](int x, int y) {
        const auto* p = &picture.rgb[(std::size_t(y) * std::size_t(picture.width) + std::size_t(x)) * 3];
        return p[0] > 200 && p[1] < 60 && p[2] < 60;
    };
    EXPECT_TRUE(red(5, 155));
    EXPECT_FALSE(red(5, 5));
    EXPECT_FALSE(red(85, 5));
    EXPECT_EQ(catalog->file(phone)->width, 160);
    EXPECT_EQ(catalog->file(phone)->height, 90);
}

// A clip replaced by a version whose frames cannot all be had (a second of picture in a
// minute of sound): its preview is its own, and no frame of the earlier version stays
// to stand for it, in its vector or anywhere else.
TEST_F(ThumbnailWorkerTest, AVersionWithoutThreeFramesLeavesNoFramesOfTheEarlierOne) {
    installVectorModels(catalog->paths().models(), vectorModels::imageText);
    ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=160x120:rate=10:duration=10", "-c:v", "libx264", "-pix_fmt",
            "yuv420p", onDisk("clip.mp4").string()});
    const auto clip = addFile(drive, "clip.mp4");
    EXPECT_EQ(worker.runBatch(64, {}), 1);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(fs::exists(frame(clip, i))) << i;

    ffmpeg({"-f", "lavfi", "-i", "color=c=lime:size=160x120:rate=10:duration=1", "-f", "lavfi", "-i",
            "anullsrc=sample_rate=8000:duration=60", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
            onDisk("clip.mp4").string()});
    execute("UPDATE files SET pass_thumb = 0, pass_vec = 0, pass_text = 2, pass_ocr = 2, pass_tags = 2 WHERE id = ?",
            {clip});
    EXPECT_EQ(worker.runBatch(64, {}), 1);
    EXPECT_EQ(passOf(clip), 1);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(fs::exists(frame(clip, i))) << i;

    EmbeddingWorker(catalog).runBatch(64, {});
    const auto vector = catalog->pool().read([&](Connection& db) {
        return db.fetchOne<std::vector<float>>("SELECT vector FROM embeddings WHERE file_id = ?", {clip},
                                               [](const Row& row) {
                                                   const auto blob = row.at<BlobBytes>(0);
                                                   return Embedder::vector(std::span(blob.data(), blob.size()));
                                               });
    });
    ASSERT_TRUE(vector);
    EXPECT_LT(vector->at(0), 0.1f) << "red of the earlier version";
    EXPECT_GT(vector->at(1), 0.9f);
}

TEST_F(ThumbnailWorkerTest, DocumentsAndAudioGetTheirPictures) {
    disk.write("letter.pdf", minimalPDF("Hello", 612, 792));
    disk.write("broken.pdf", "%PDF-1.4 nothing more");
    ffmpeg({"-f", "lavfi", "-i", "color=c=green:size=300x300", "-frames:v", "1", onDisk("cover.png").string()});
    ffmpeg({"-f", "lavfi", "-i", "sine=duration=2", "-i", onDisk("cover.png").string(), "-map", "0", "-map", "1",
            "-c:a", "flac", "-c:v", "png", "-disposition:v", "attached_pic", onDisk("song.flac").string()});
    ffmpeg({"-f", "lavfi", "-i", "sine=duration=2", onDisk("plain.flac").string()});
    const auto letter = addFile(drive, "letter.pdf");
    const auto broken = addFile(drive, "broken.pdf");
    const auto song = addFile(drive, "song.flac");
    const auto plain = addFile(drive, "plain.flac");

    EXPECT_EQ(worker.runBatch(64, {}), 4);
    EXPECT_EQ(passOf(letter), 1);
    const auto page = ImageFiles::size(preview(letter));
    ASSERT_TRUE(page);
    EXPECT_EQ(page->height, 320);
    EXPECT_NEAR(page->width, 320.0 * 612 / 792, 1.5);
    EXPECT_EQ(catalog->file(letter)->width, std::nullopt);
    EXPECT_EQ(passOf(broken), 2);

    EXPECT_EQ(passOf(song), 1);
    EXPECT_EQ(ImageFiles::size(preview(song)), (ImageFiles::Size{300, 300}));
    ASSERT_TRUE(catalog->file(song)->duration);
    EXPECT_NEAR(*catalog->file(song)->duration, 2.0, 0.1);
    EXPECT_EQ(passOf(plain), 2);
    EXPECT_EQ(catalog->file(plain)->duration, std::nullopt);
}

TEST_F(ThumbnailWorkerTest, OfficeDocumentsArePreviewedByTheDesktopsThumbnailer) {
    // Office programs store a picture of the first page inside the file; Debian's
    // gsf-office-thumbnailer (libgsf-bin) hands it out.
    const auto picture = [&](const std::string& colour) {
        const auto file = onDisk(colour + ".png");
        ffmpeg({"-f", "lavfi", "-i", "color=c=" + colour + ":size=180x256", "-frames:v", "1", file.string()});
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    writeZip(onDisk("minutes.odt"), {{"mimetype", "application/vnd.oasis.opendocument.text"},
                                     {"content.xml", "<office:document-content/>"},
                                     {"Thumbnails/thumbnail.png", picture("red")}});
    writeZip(onDisk("plan.docx"),
             {{"_rels/.rels", "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/"
                              "package/2006/relationships\"><Relationship Id=\"rId2\" Type=\"http://schemas."
                              "openxmlformats.org/package/2006/relationships/metadata/thumbnail\" "
                              "Target=\"docProps/thumbnail.jpeg\"/></Relationships>"},
              {"docProps/thumbnail.jpeg", picture("blue")}});
    writeDocx(onDisk("bare.docx"), {"No picture inside"});
    disk.write("letter.rtf", "{\\rtf1\\ansi Dear reader}");
    const auto odt = addFile(drive, "minutes.odt");
    const auto docx = addFile(drive, "plan.docx");
    const auto bare = addFile(drive, "bare.docx");
    const auto rtf = addFile(drive, "letter.rtf");

    EXPECT_EQ(worker.runBatch(64, {}), 4);
    const struct {
        std::int64_t file;
        int pass;
        int channel;  // the colour channel that stands out in the preview
    } expected[] = {{odt, 1, 0}, {docx, 1, 2}, {bare, 2, -1}, {rtf, 2, -1}};
    for (const auto& e : expected) {
        EXPECT_EQ(passOf(e.file), e.pass) << e.file;
        if (e.pass != 1) continue;
        const auto shown = ImageFiles::thumbnail(preview(e.file), 320);
        EXPECT_LE(shown.longerSide(), 320);
        EXPECT_GT(shown.rgb[std::size_t(e.channel)], 200) << e.file;
        EXPECT_EQ(catalog->file(e.file)->width, std::nullopt) << "a document's size is not its preview's";
    }
}

// A batch whose write fails for one file: the others land with their pictures, and that
// file, given up, keeps its earlier pictures and gets none of the write that failed.
TEST_F(ThumbnailWorkerTest, AWriteThatFailsLeavesTheEarlierPicturesAndPlacesNone) {
    for (const char* name : {"a.png", "b.png"}) {
        ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=64x48", "-frames:v", "1", onDisk(name).string()});
    }
    const auto a = addFile(drive, "a.png");
    const auto b = addFile(drive, "b.png");
    const auto write = [](const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "earlier";
    };
    for (const auto& path : {preview(b), frame(b, 0)}) write(path);
    execute("CREATE TRIGGER failing BEFORE UPDATE OF pass_thumb ON files WHEN NEW.pass_thumb = 1 AND NEW.id = " +
            std::to_string(b) + " BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");

    EXPECT_EQ(worker.runBatch(64, {}), 2);
    EXPECT_EQ(passOf(a), 1);
    EXPECT_EQ(ImageFiles::size(preview(a)), (ImageFiles::Size{64, 48}));
    EXPECT_EQ(passOf(b), 2);
    for (const auto& path : {preview(b), frame(b, 0)}) {
        std::ifstream in(path);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "earlier") << path;
    }
    EXPECT_TRUE(fs::is_empty(StagedPictures::folder(catalog->paths())));
}

// A preview whose place is taken (by a folder here) is given up after one try, as a
// failed write is, and the other files of the batch keep theirs.
TEST_F(ThumbnailWorkerTest, APreviewThatCannotBePutInPlaceGivesTheFileUp) {
    for (const char* name : {"a.png", "b.png"}) {
        ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=64x48", "-frames:v", "1", onDisk(name).string()});
    }
    const auto a = addFile(drive, "a.png");
    const auto b = addFile(drive, "b.png");
    fs::create_directories(preview(b) / "inside");

    EXPECT_EQ(worker.runBatch(64, {}), 2);
    EXPECT_EQ(passOf(a), 1);
    EXPECT_TRUE(fs::is_regular_file(preview(a)));
    EXPECT_EQ(passOf(b), 2);
    EXPECT_EQ(worker.runBatch(64, {}), 0) << "nothing left to try";
    EXPECT_TRUE(fs::is_empty(StagedPictures::folder(catalog->paths())));
}

TEST_F(ThumbnailWorkerTest, AFileDeletedFromAPresentDriveIsMarkedButAPulledDriveIsLeftAlone) {
    const auto deleted = addFile(drive, "deleted.jpg");
    EXPECT_EQ(worker.runBatch(64, {}), 1);
    EXPECT_EQ(passOf(deleted), 2);

    ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=64x64", "-frames:v", "1", onDisk("kept.jpg").string()});
    const auto kept = addFile(drive, "kept.jpg");
    const auto root = disk.path();
    fs::remove_all(root);
    EXPECT_EQ(worker.runBatch(64, {}), 0);
    EXPECT_EQ(passOf(kept), 0);
    fs::create_directories(root);
}

TEST_F(ThumbnailWorkerTest, FilesInFlightAreListedUnderThePassAndGoneWhenTheBatchEnds) {
    Diagnostics diagnostics;
    ThumbnailWorker watched{catalog, ThumbnailWorker::defaultPixelSize, 2, diagnostics};
    for (int i = 0; i < 6; ++i) disk.write("e" + std::to_string(i) + ".jpg", "");
    for (int i = 0; i < 6; ++i) addFile(drive, "e" + std::to_string(i) + ".jpg");
    EXPECT_EQ(watched.runBatch(4, {}), 4);
    EXPECT_TRUE(diagnostics.inFlight().empty());
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE pass_thumb = 0"), 2);
}

} // namespace
} // namespace pebblenook::test
