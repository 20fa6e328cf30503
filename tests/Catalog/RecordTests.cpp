/*
 * Checks the record types that catalogue rows decode into: how extensions map to kinds and what
 * the extension sets hold, kind raw values, values derived from a file record and a drive, URL
 * validation, and the decoding of drives and files rows. The decoding tests write through the
 * fixture's pool and read the row back with fetchOne and a decoding closure. Drive rows show which
 * columns fall back to defaults on bad or missing values and which are required. File rows show
 * that extra columns are ignored, that unknown kinds fall back to other, and that decoding by
 * position matches decoding by name.
 */
#include "PebblenookCore/Database/DecodingError.hpp"
#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/FileKind.hpp"
#include "PebblenookCore/Catalog/FileRecord.hpp"
#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace pebblenook;

namespace {

// Lookup ignores case ("JPG", "Mov", "FLAC" all match). An empty or unknown extension gives other.
// Bundle-style document extensions such as "key" and "rtfd" count as documents, and "360" counts
// as video. The streamed extension names the failing case.
TEST(FileKind, KindOfExtension) {
    const std::vector<std::pair<std::string, FileKind>> cases = {
        {"JPG", FileKind::image}, {"Mov", FileKind::video}, {"", FileKind::other},  {"zip", FileKind::other},
        {"key", FileKind::doc},   {"pages", FileKind::doc}, {"numbers", FileKind::doc}, {"rtfd", FileKind::doc},
        {"FLAC", FileKind::audio}, {"360", FileKind::video}, {"icns", FileKind::image}};
    for (const auto& [ext, kind] : cases) EXPECT_EQ(FileKind::of(ext), kind) << ext;
}

// The exact sizes make any added or dropped extension show up here. The nesting checks below
// require the no-preview and native-text sets to sit inside the document set, and the OCR set to
// sit inside the image set.
TEST(FileKind, ExtensionSetsHaveTheirSizesAndNesting) {
    EXPECT_EQ(FileKind::imageExts().size(), 35u);
    EXPECT_EQ(FileKind::videoExts().size(), 22u);
    EXPECT_EQ(FileKind::audioExts().size(), 14u);
    EXPECT_EQ(FileKind::docExts().size(), 29u);
    EXPECT_EQ(FileKind::noPreviewExts().size(), 13u);
    EXPECT_EQ(FileKind::ocrImageExts().size(), 10u);
    EXPECT_EQ(FileKind::nativeTextExts().size(), 19u);
    // Every member of a kind set maps back to that kind: the four sets do not overlap.
    for (auto [set, kind] : {std::pair{&FileKind::imageExts(), FileKind::image}, {&FileKind::videoExts(), FileKind::video},
                             {&FileKind::audioExts(), FileKind::audio}, {&FileKind::docExts(), FileKind::doc}}) {
        for (auto ext : *set) EXPECT_EQ(FileKind::of(ext), kind) << ext;
    }
    for (auto ext : FileKind::noPreviewExts()) EXPECT_TRUE(FileKind::docExts().contains(ext)) << ext;
    for (auto ext : FileKind::nativeTextExts()) EXPECT_TRUE(FileKind::docExts().contains(ext)) << ext;
    for (auto ext : FileKind::ocrImageExts()) EXPECT_TRUE(FileKind::imageExts().contains(ext)) << ext;
}

TEST(FileKind, RawValues) {
    // Every kind's raw value must give back the same kind.
    for (FileKind kind : FileKind::allCases) EXPECT_EQ(FileKind::fromRawValue(kind.rawValue()), kind);
    EXPECT_EQ(FileKind::fromRawValue("picture"), std::nullopt);
    // Raw values are matched by case, so "Image" is refused just as the unknown "picture" is.
    EXPECT_EQ(FileKind::fromRawValue("Image"), std::nullopt);
}

TEST(FileRecord, DerivedMembers) {
    FileRecord file;
    // parentPath drops the last component. A bare name gives an empty parent.
    file.path = "a/b/c.jpg";
    EXPECT_EQ(file.parentPath(), "a/b");
    file.path = "c.jpg";
    EXPECT_EQ(file.parentPath(), "");

    // In this trace sizePending holds only for pkg 1 with size 0. With pkg 2 or pkg 0 and the same
    // zero size, it is false.
    file.pkg = 1;
    file.size = 0;
    EXPECT_TRUE(file.sizePending());
    file.pkg = 2;
    EXPECT_FALSE(file.sizePending());
    file.pkg = 0;
    EXPECT_FALSE(file.sizePending());

    // A drive marked mounted but with no mount path has no mount URL, so the file has no URL
    // either. Once the path is set, "c.jpg" is joined onto "/media/x". Unmounting then empties the
    // URL again, even though the path is still there.
    Drive drive;
    drive.isMounted = true;
    EXPECT_EQ(drive.mountURL(), std::nullopt);
    EXPECT_EQ(file.url(drive), std::nullopt);
    drive.mountPath = "/media/x";
    EXPECT_EQ(file.url(drive), std::filesystem::path("/media/x/c.jpg"));
    drive.isMounted = false;
    EXPECT_EQ(file.url(drive), std::nullopt);
}

// A copy compares equal and hashes alike. Changing one name makes the two unequal, so an
// unordered_set keeps both.
TEST(Drive, ValueSemanticsAndHashing) {
    Drive a;
    a.id = 1;
    a.name = "A";
    Drive b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<Drive>{}(a), std::hash<Drive>{}(b));
    b.name = "B";
    EXPECT_NE(a, b);
    std::unordered_set<Drive> set{a, b};
    EXPECT_EQ(set.size(), 2u);
    // The palette holds nine names, with "blue" first.
    EXPECT_EQ(Drive::colors.front(), "blue");
    EXPECT_EQ(Drive::colors.size(), 9u);
}

TEST(Drive, UrlValidity) {
    // smb, nfs and file schemes pass, and so does a percent sign followed by two hex digits. An
    // empty string, a space, a bare or non-hex percent escape, "://" with no scheme before it, and
    // a double quote all fail.
    for (const char* good : {"smb://server/share", "nfs://host/export/path", "file:///tmp/x", "a%20b"}) {
        EXPECT_TRUE(isValidURL(good)) << good;
    }
    for (const char* bad : {"", "has space", "50%", "%zz", "://x", "a\"b"}) EXPECT_FALSE(isValidURL(bad)) << bad;
}

using RecordDecodingTest = test::CatalogFixture;

TEST_F(RecordDecodingTest, DriveRowsDecodeLeniently) {
    const auto id = addDrive("Work", true);
    // The read helper dereferences fetchOne's optional, so the drive row must exist for every
    // query passed to it.
    const auto read = [&](const std::string& sql) {
        return catalog->pool().read([&](Connection& db) {
            return *db.fetchOne<Drive>(sql, {id}, [](const Row& row) { return Drive(row); });
        });
    };
    const auto update = [&](const std::string& sql, Arguments args) {
        catalog->pool().write([&](Connection& db) { db.execute(sql, args); });
    };

    // A fresh drive decodes with no top-level list, no remote URL, no folder path and no
    // last-indexed date.
    Drive drive = read("SELECT * FROM drives WHERE id = ?");
    EXPECT_EQ(drive.name, "Work");
    EXPECT_TRUE(drive.isMounted);
    EXPECT_TRUE(drive.topLevel.empty());
    EXPECT_FALSE(drive.isNetwork());
    EXPECT_FALSE(drive.isFolder());
    EXPECT_EQ(drive.lastIndexed, std::nullopt);

    // top_level holds a JSON array of strings. last_indexed is stored as seconds and decoded
    // through dateFromSeconds, here 12.5.
    update("UPDATE drives SET top_level = ?, remote_url = ?, folder_path = ?, last_indexed = 12.5 WHERE id = ?",
           {"[\"Photos\",\"Video\"]", "smb://nas/share", "/home/me/Pictures", id});
    drive = read("SELECT * FROM drives WHERE id = ?");
    EXPECT_EQ(drive.topLevel, (std::vector<std::string>{"Photos", "Video"}));
    EXPECT_TRUE(drive.isNetwork());
    EXPECT_TRUE(drive.isFolder());
    EXPECT_EQ(drive.lastIndexed, dateFromSeconds(12.5));

    // Malformed JSON and a string that fails URL validation decode to an empty list and a
    // non-network drive rather than failing the row.
    update("UPDATE drives SET top_level = ?, remote_url = ?, faces_enabled = 0 WHERE id = ?",
           {"{not json", "not a url", id});
    drive = read("SELECT * FROM drives WHERE id = ?");
    EXPECT_TRUE(drive.topLevel.empty());
    EXPECT_FALSE(drive.isNetwork());
    EXPECT_FALSE(drive.facesEnabled);

    // A JSON array of numbers also yields an empty list: only strings fill topLevel.
    update("UPDATE drives SET top_level = '[1, 2]' WHERE id = ?", {id});
    EXPECT_TRUE(read("SELECT * FROM drives WHERE id = ?").topLevel.empty());

    // A blob (which column affinity keeps as it is) in a lenient column never fails the row.
    update("UPDATE drives SET top_level = ?, remote_url = ?, faces_enabled = ? WHERE id = ?",
           {Blob{'[', ']'}, Blob{'s', 'm', 'b'}, Blob{0}, id});
    drive = read("SELECT * FROM drives WHERE id = ?");
    EXPECT_TRUE(drive.topLevel.empty());
    EXPECT_FALSE(drive.isNetwork());
    // The single zero byte given as a blob for faces_enabled decodes as true, not as false.
    EXPECT_TRUE(drive.facesEnabled);

    // A query that leaves out faces_enabled gives true.
    drive = read("SELECT id, uuid, fingerprint, top_level, name, color, filesystem, total_bytes, used_bytes, first_seen, "
                 "last_seen, last_indexed, mount_path, is_mounted, file_count, scan_gen, ocr_enabled, tags_enabled, "
                 "paused, remote_url, folder_path FROM drives WHERE id = ?");
    EXPECT_TRUE(drive.facesEnabled);

    // A required column missing fails the row and names the column.
    try {
        read("SELECT id, name FROM drives WHERE id = ?");
        FAIL() << "decoded a row without its required columns";
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.column(), "uuid");  // the first column in field order
    }
}

// The extra reveal column is ignored. The name and the lower-cased ext come from the path
// "Trips/beach.JPG". modified decodes the fixture's 1,700,000,000 seconds.
TEST_F(RecordDecodingTest, FileRowsDecodeWithExtraColumnsAndUnknownKinds) {
    const auto drive = addDrive("D");
    const auto id = addFile(drive, "Trips/beach.JPG", 1234);
    catalog->pool().write([&](Connection& db) {
        db.execute("UPDATE files SET duration = 3.5, width = 640, height = 480 WHERE id = ?", {id});
    });
    auto file = catalog->pool().read([&](Connection& db) {
        return *db.fetchOne<FileRecord>("SELECT f.*, 1 AS reveal FROM files f WHERE id = ?", {id},
                                        [](const Row& row) { return FileRecord(row); });
    });
    EXPECT_EQ(file.name, "beach.JPG");
    EXPECT_EQ(file.ext, "jpg");
    EXPECT_EQ(file.kind, FileKind::image);
    EXPECT_EQ(file.size, 1234);
    EXPECT_EQ(file.duration, 3.5);
    EXPECT_EQ(file.width, 640);
    EXPECT_EQ(file.parentPath(), "Trips");
    EXPECT_EQ(file.modified, dateFromSeconds(1'700'000'000));

    // The unrecognised kind text "picture" decodes as other. Because pkg and pass_faces are left
    // out of this select, both decode as 0.
    catalog->pool().write([&](Connection& db) { db.execute("UPDATE files SET kind = 'picture' WHERE id = ?", {id}); });
    file = catalog->pool().read([&](Connection& db) {
        return *db.fetchOne<FileRecord>("SELECT id, drive_id, path, name, ext, size, modified, created, kind, is_dir, "
                                        "pass_thumb, pass_text, pass_ocr, pass_tags, pass_vec, duration, width, height "
                                        "FROM files WHERE id = ?",
                                        {id}, [](const Row& row) { return FileRecord(row); });
    });
    EXPECT_EQ(file.kind, FileKind::other);
    EXPECT_EQ(file.pkg, 0);
    EXPECT_EQ(file.passFaces, 0);
}

// Each of a plain file, a video with extra columns and an unknown kind set, and a folder is read
// twice: by name through SELECT *, and by position through FileRecord::columns followed by a
// trailing extra column. The two records must be equal.
TEST_F(RecordDecodingTest, FileRowsDecodeTheSameByPositionAsByName) {
    const auto drive = addDrive("D");
    const auto plain = addFile(drive, "notes.txt", 10);
    const auto video = addFile(drive, "Clips/a.mov", 4096);
    const auto folder = addFile(drive, "Clips", 0, true);
    execute("UPDATE files SET duration = 2.5, width = 1920, height = 1080, pass_thumb = 1, pkg = 2, kind = 'odd' "
            "WHERE id = ?",
            {video});
    for (const auto id : {plain, video, folder}) {
        catalog->pool().read([&](Connection& db) {
            const auto byName = db.fetchOne<FileRecord>("SELECT * FROM files WHERE id = ?", {id},
                                                        [](const Row& row) { return FileRecord(row); });
            const auto byPosition = db.fetchOne<FileRecord>(
                "SELECT " + std::string(FileRecord::columns) + ", 'extra' AS more FROM files WHERE id = ?", {id},
                FileRecord::fromColumns);
            ASSERT_TRUE(byName && byPosition);
            EXPECT_EQ(*byPosition, *byName) << byName->path;
        });
    }
    // A value of the wrong type fails by position as it does by name, naming the column's place.
    execute("UPDATE files SET created = 'soon' WHERE id = ?", {plain});
    catalog->pool().read([&](Connection& db) {
        try {
            db.fetchOne<FileRecord>("SELECT " + std::string(FileRecord::columns) + " FROM files WHERE id = ?", {plain},
                                    FileRecord::fromColumns);
            FAIL() << "decoded text as a date";
        } catch (const DecodingError& e) {
            // Decoding by position has no column names, so the error names the place of created in
            // FileRecord::columns.
            EXPECT_EQ(e.column(), "#7");
        }
    });
}

} // namespace
