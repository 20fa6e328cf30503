/*
 * Checks the catalogue's Find people settings: how the global and per-drive switches are stored
 * and read, and how the "faces_first" setting is parsed, written and turned into SQL. It also
 * checks how progress through that folder is counted and that scene times come back sorted. Each
 * test works on one fresh catalogue from CatalogFixture, which starts with one drive. SQL
 * conditions are checked both as text and by running them against real rows.
 */
#include "PebblenookCore/Catalog/Catalog.hpp"

#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace pebblenook::test {
namespace {

class FacesSwitches : public CatalogFixture {
protected:
    // The drive every test works on. The progress test treats it as plugged in, unlike drives
    // added with only a name.
    std::int64_t drive = addDrive("Photos", true, "/media/photos");

    // Runs the generated folder condition as part of a real query, so the test checks which rows
    // it selects and not only its text. Paths are sorted so results compare as plain vectors.
    std::vector<std::string> pathsInside(const Catalog::FacesFirst& first) {
        return catalog->pool().read([&](Connection& db) {
            std::vector<std::string> paths;
            db.forEach("SELECT f.path FROM files f WHERE " + Catalog::facesFirstSQL(first) + " ORDER BY f.path", {},
                       [&](const Row& row) { paths.push_back(row.get<std::string>("path")); });
            return paths;
        });
    }
    // Sets kind and pass_faces by path alone, so a path present on two drives is changed on both.
    void setKind(const std::string& path, const std::string& kind, int pass) {
        execute("UPDATE files SET kind = ?, pass_faces = ? WHERE path = ?", {kind, pass, path});
    }
};

// Before anything is stored the switch reads as off. After that, only the exact text "1" turns it
// on: "true", "0" and " 1" with a leading space all read as off.
TEST_F(FacesSwitches, FindPeopleIsOnOnlyForExactlyOne) {
    EXPECT_FALSE(catalog->facesEnabled());
    for (const auto& [value, on] : std::vector<std::pair<std::string, bool>>{{"1", true}, {"true", false}, {"0", false}, {" 1", false}}) {
        catalog->setSetting("faces_enabled", value);
        EXPECT_EQ(catalog->facesEnabled(), on) << value;
    }
    catalog->setFacesEnabled(true);
    EXPECT_EQ(catalog->setting("faces_enabled"), "1");
    // Switching on only stores "1"; being ready also needs the models, which this fixture never
    // installs.
    EXPECT_FALSE(catalog->facesReady());  // no models
    catalog->setFacesEnabled(false);
    EXPECT_EQ(catalog->setting("faces_enabled"), "0");

    // The overload taking a drive id changes that drive's own flag and leaves the global setting
    // alone.
    catalog->setFacesEnabled(false, drive);
    EXPECT_FALSE(catalog->drive(drive)->facesEnabled);
    catalog->setFacesEnabled(true, drive);
    EXPECT_TRUE(catalog->drive(drive)->facesEnabled);
}

// The setting is a signed 64-bit drive id, a tab, then the folder. It is split at the first tab
// only, so "-7\tA\tB" keeps "A\tB" as the folder. A leading "+" or "-" is accepted, and INT64_MAX
// parses while one more is rejected. A missing tab, an empty or non-numeric id, a space before the
// tab, or "+-" gives nullopt.
TEST_F(FacesSwitches, TheFolderToLookInFirstIsReadFromItsSetting) {
    using First = std::optional<Catalog::FacesFirst>;
    const std::vector<std::pair<std::string, First>> cases = {
        {"5\tPhotos/2020", Catalog::FacesFirst{5, "Photos/2020"}},
        {"5\t", Catalog::FacesFirst{5, ""}},
        {"-7\tA\tB", Catalog::FacesFirst{-7, "A\tB"}},
        {"+9223372036854775807\tx", Catalog::FacesFirst{9223372036854775807, "x"}},
        {"5", std::nullopt},
        {"\tPhotos", std::nullopt},
        {"x\tPhotos", std::nullopt},
        {"5 \tPhotos", std::nullopt},
        {"+-5\tPhotos", std::nullopt},
        {"9223372036854775808\tPhotos", std::nullopt},
        {"", std::nullopt},
    };
    EXPECT_EQ(catalog->facesFirst(), std::nullopt);
    for (const auto& [value, expected] : cases) {
        catalog->setSetting("faces_first", value);
        EXPECT_EQ(catalog->facesFirst(), expected) << value;
    }
}

// The stored folder loses its leading and trailing slashes. When it matches a catalogued path
// ignoring case and Unicode composition, it takes the catalogue's spelling. For example,
// "/Photos/2020/" becomes "photos/2020", and a decomposed "cafe" plus accent becomes the stored
// precomposed "Café". An unknown folder is kept as given without the slash, and "/" or "" mean the
// drive's root.
TEST_F(FacesSwitches, NamingAFolderTakesTheCataloguesSpellingAndSwitchesTheDriveOn) {
    addFile(drive, "photos", 0, true);
    addFile(drive, "photos/2020", 0, true);
    addFile(drive, "Caf\xC3\xA9", 0, true);  // precomposed é
    catalog->setFacesEnabled(false, drive);

    const struct {
        std::string given;
        std::string stored;
    } cases[] = {
        {"/Photos/2020/", "photos/2020"},
        {"cafe\xCC\x81", "Caf\xC3\xA9"},  // e and a combining acute accent
        {"Not/There/", "Not/There"},
        {"/", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        catalog->setFacesFirst(drive, c.given);
        EXPECT_EQ(catalog->setting("faces_first"), std::to_string(drive) + "\t" + c.stored) << c.given;
    }
    // Naming a folder switches its drive on, even though the loop began with the drive switched
    // off.
    EXPECT_TRUE(catalog->drive(drive)->facesEnabled);
    EXPECT_FALSE(catalog->facesEnabled());  // the global switch stays as it was

    // Clearing stores an empty string, which the first test showed reads back as nullopt.
    catalog->clearFacesFirst();
    EXPECT_EQ(catalog->setting("faces_first"), "");
    EXPECT_EQ(catalog->facesFirst(), std::nullopt);
}

// The folder becomes a half-open range from "folder/" up to "folder0"; '0' is the character right
// after '/', so only paths under the folder fall inside. Single quotes are doubled so the folder
// stays one SQL literal, and an empty folder leaves only the drive condition.
TEST_F(FacesSwitches, TheFolderConditionHoldsExactlyWhatIsInsideTheFolder) {
    EXPECT_EQ(Catalog::facesFirstSQL({5, ""}), "f.drive_id = 5");
    EXPECT_EQ(Catalog::facesFirstSQL({5, "Trips/2019"}),
              "f.drive_id = 5 AND f.path >= 'Trips/2019/' AND f.path < 'Trips/20190'");
    EXPECT_EQ(Catalog::facesFirstSQL({5, "Bob's"}), "f.drive_id = 5 AND f.path >= 'Bob''s/' AND f.path < 'Bob''s0'");

    const auto other = addDrive("Other");
    // The neighbours trace the range for "Bob's". "Bob's" itself and "Bob's.jpg" ('.' sorts before
    // '/') fall below it, while "Bob's0/c.jpg" and "Bob'sy/d.jpg" fall at or above the upper
    // bound.
    for (const auto* path : {"Bob's", "Bob's/a.jpg", "Bob's/deep/b.jpg", "Bob's.jpg", "Bob's0/c.jpg", "Bob'sy/d.jpg",
                             "Bob/e.jpg", "50%_off/f.jpg", "50xyoff/g.jpg", "x' OR 1=1 --/h.jpg"}) {
        addFile(drive, path);
    }
    addFile(other, "Bob's/elsewhere.jpg");

    using Paths = std::vector<std::string>;
    EXPECT_EQ(pathsInside({drive, "Bob's"}), (Paths{"Bob's/a.jpg", "Bob's/deep/b.jpg"}));
    // A range comparison gives '%' and '_' no wildcard meaning, so "50xyoff" stays outside.
    EXPECT_EQ(pathsInside({drive, "50%_off"}), Paths{"50%_off/f.jpg"});
    // The quote inside the folder name is escaped, so the name matches literally and changes
    // nothing in the query.
    EXPECT_EQ(pathsInside({drive, "x' OR 1=1 --"}), Paths{"x' OR 1=1 --/h.jpg"});
    // An empty folder selects the whole other drive, and the drive condition keeps the first
    // drive's "Bob's" files out.
    EXPECT_EQ(pathsInside({other, ""}), Paths{"Bob's/elsewhere.jpg"});
}

// Progress is {done, total} over the folder's images and videos; here the total is 4, from a, b, c
// and d, and notes.txt adds nothing. On the plugged-in drive, a (pass 1) and c (pass 2) are done,
// giving 2. On the unplugged drive, b (pass 3) also counts, giving 3. With no setting, or a folder
// holding nothing, progress is {0, 0}.
TEST_F(FacesSwitches, ProgressCountsTheFoldersImagesAndVideosWhoseFacesAreRead) {
    EXPECT_EQ(catalog->facesFirstProgress(), (Catalog::FolderProgress{0, 0}));
    const auto unplugged = addDrive("Drawer");
    for (const auto* path : {"Trips/a.jpg", "Trips/b.jpg", "Trips/c.mov", "Trips/d.jpg", "Trips/notes.txt", "Other/e.jpg"}) {
        addFile(drive, path);
        addFile(unplugged, path);
    }
    setKind("Trips/a.jpg", "image", 1);
    setKind("Trips/b.jpg", "image", 3);
    setKind("Trips/c.mov", "video", 2);
    setKind("Trips/d.jpg", "image", 0);
    setKind("Other/e.jpg", "image", 1);

    catalog->setFacesFirst(drive, "Trips");
    // Read from a preview while the drive is plugged in waits for its second reading.
    EXPECT_EQ(catalog->facesFirstProgress(), (Catalog::FolderProgress{2, 4}));
    // setKind changed both drives' rows, so the unplugged drive's folder has the same kinds and
    // passes.
    catalog->setFacesFirst(unplugged, "Trips");
    EXPECT_EQ(catalog->facesFirstProgress(), (Catalog::FolderProgress{3, 4}));
    catalog->setFacesFirst(drive, "Empty");
    EXPECT_EQ(catalog->facesFirstProgress(), (Catalog::FolderProgress{0, 0}));
}

// Scenes go in as 12.5, 0.0 and 3.25 and must come back sorted. An id with no scenes gives an
// empty list.
TEST_F(FacesSwitches, SceneTimesComeInAscendingOrder) {
    const auto file = addFile(drive, "clip.mov");
    for (const double t : {12.5, 0.0, 3.25}) {
        execute("INSERT INTO scenes (file_id, t, tags, text) VALUES (?, ?, '', '')", {file, t});
    }
    EXPECT_EQ(catalog->sceneTimes(file), (std::vector<double>{0.0, 3.25, 12.5}));
    EXPECT_TRUE(catalog->sceneTimes(file + 1).empty());
}

} // namespace
} // namespace pebblenook::test
