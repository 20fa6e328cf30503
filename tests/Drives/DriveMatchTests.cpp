#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Drives/Fingerprint.hpp"

#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace pebblenook {
namespace {

using Names = std::vector<std::string>;

Names letters(int count, char first = 'A') {
    Names names;
    for (int i = 0; i < count; ++i) names.push_back(std::string(1, char(first + i)));
    return names;
}

class DriveMatchTest : public test::CatalogFixture {
protected:
    int folders = 0;

    // A volume whose root holds exactly `names`.
    VolumeInfo volume(const Names& names, std::optional<std::string> uuid = {}, std::int64_t total = 1'000'000'000,
                      std::string filesystem = "ext4") {
        const auto root = dir / ("volume" + std::to_string(++folders));
        std::filesystem::create_directories(root);
        for (const auto& name : names) std::filesystem::create_directory(root / name);
        VolumeInfo v;
        v.url = root;
        v.name = root.filename().string();
        v.uuid = std::move(uuid);
        v.filesystem = std::move(filesystem);
        v.totalBytes = total;
        return v;
    }
    // A catalogued drive that is not plugged in now.
    Drive add(const VolumeInfo& v, const std::string& name) {
        const auto drive = catalog->addDrive(v, name, "blue", std::nullopt);
        catalog->markUnmounted(drive.id);
        return *catalog->drive(drive.id);
    }
    using Photos = std::vector<std::pair<std::string, int>>;  // name and size
    // A camera card reporting the identifier "CARD-1", holding the photos in DCIM.
    VolumeInfo card(const Photos& photos) {
        auto v = volume({"DCIM", "MISC"}, "CARD-1", 1'000'000'000, "exFAT");
        for (const auto& [name, size] : photos) std::ofstream(v.url / "DCIM" / name) << std::string(size, 'x');
        return v;
    }
    // The drive's rows, as a walk of such a card would have left them.
    void catalogue(const Drive& drive, const Photos& photos) {
        if (count("SELECT count(*) FROM files WHERE path = 'DCIM' AND drive_id = " + std::to_string(drive.id)) == 0) {
            addFile(drive.id, "DCIM", 0, true);
            addFile(drive.id, "MISC", 0, true);
        }
        for (const auto& [name, size] : photos) addFile(drive.id, "DCIM/" + name, size);
    }
    static std::string kind(const DriveMatch& match) {
        return match.known() ? "known" : match.ambiguous() ? "ambiguous" : "unknown";
    }
};

TEST_F(DriveMatchTest, AKnownUuidWinsWhateverElseChanged) {
    const auto drive = add(volume(letters(5), "UUID-1"), "Photos");
    const auto match = catalog->match(volume({"Other"}, "UUID-1", 5, "NTFS"));
    ASSERT_TRUE(match.known());
    EXPECT_EQ(match.known()->drive.id, drive.id);
}

// Two camera cards of one make and size hold the same folders; each has a serial of its own.
TEST_F(DriveMatchTest, NamesAloneNeverAttachAVolumeToADriveThatDoesNotHoldItsIdentifier) {
    struct Case {
        std::optional<std::string> driveUuid, volumeUuid;
        Names driveNames, volumeNames;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"CARD-1", "CARD-2", {"DCIM", "MISC"}, {"DCIM", "MISC"}, "ambiguous"},  // 100% alike: asked
        {"CARD-1", "CARD-2", letters(8), letters(7), "ambiguous"},
        {"CARD-1", "CARD-2", {"A", "B", "C", "D"}, {"A", "B", "C", "E"}, "ambiguous"},
        {"CARD-1", "CARD-2", {"A"}, {"B"}, "unknown"},
        {std::nullopt, "CARD-2", {"DCIM", "MISC"}, {"DCIM", "MISC"}, "ambiguous"},  // none stored: asked
        {"CARD-1", std::nullopt, {"DCIM", "MISC"}, {"DCIM", "MISC"}, "known"},  // the volume tells none
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driveUuid.value_or("none") + " / " + c.volumeUuid.value_or("none") + " " +
                     testing::PrintToString(c.volumeNames));
        catalog->pool().write([](Connection& db) { db.execute("DELETE FROM drives"); });
        const auto drive = add(volume(c.driveNames, c.driveUuid), "Card 1");
        const auto match = catalog->match(volume(c.volumeNames, c.volumeUuid));
        EXPECT_EQ(kind(match), c.expected);
        if (match.ambiguous()) {
            EXPECT_EQ(match.ambiguous()->candidate.id, drive.id);
            EXPECT_DOUBLE_EQ(match.ambiguous()->similarity, Fingerprint::similarity(c.driveNames, c.volumeNames));
        }
    }
}

// A block copy catalogued beside its original is stored without the identifier the original holds.
TEST_F(DriveMatchTest, ADriveStoredWithoutIdentifierIsOnlyAskedAboutForAVolumeThatReportsOne) {
    const auto original = volume({"DCIM", "MISC"}, "CARD-1");
    const auto card1 = catalog->addDrive(original, "Card 1", "blue", std::nullopt);  // plugged in
    const auto copy = add(volume({"DCIM", "MISC"}, "CARD-1"), "Card One Copy");
    ASSERT_FALSE(copy.uuid);

    // Another card of the same make: asked about, beside card 1 or alone.
    for (const bool card1PluggedIn : {true, false}) {
        SCOPED_TRACE(card1PluggedIn ? "card 1 plugged in" : "card 1 away");
        if (!card1PluggedIn) catalog->markUnmounted(card1.id);
        const auto match = catalog->match(volume({"DCIM", "MISC"}, "CARD-2"));
        ASSERT_TRUE(match.ambiguous());
        EXPECT_DOUBLE_EQ(match.ambiguous()->similarity, 1.0);
        EXPECT_EQ(match.ambiguous()->candidate.id, card1PluggedIn ? copy.id : card1.id);
    }
}

// Beside the drive that holds its identifier, a volume is a block copy of it: the identifier says
// nothing of which copy it is, and names tell copies apart as they tell volumes without one.
TEST_F(DriveMatchTest, ACopyBesideItsOriginalIsKnownByNamesAmongDrivesWithoutIdentifier) {
    const auto card1 = catalog->addDrive(volume({"DCIM", "MISC"}, "CARD-1"), "Card 1", "blue", std::nullopt);
    add(volume({"DCIM", "MISC"}, "CARD-9"), "Alpha");  // first by name, knows another identifier
    const auto copy = add(volume({"DCIM", "MISC"}, "CARD-1"), "Card One Copy");
    const auto match = catalog->match(volume({"DCIM", "MISC"}, "CARD-1"));
    ASSERT_TRUE(match.known());
    EXPECT_EQ(match.known()->drive.id, copy.id);

    // Alone, it is taken for its original.
    catalog->markUnmounted(card1.id);
    const auto alone = catalog->match(volume({"DCIM", "MISC"}, "CARD-1"));
    ASSERT_TRUE(alone.known());
    EXPECT_EQ(alone.known()->drive.id, card1.id);
}

// A card and a block copy of it share an identifier and top-level names; since the copy was made,
// each gained, lost or changed photos of its own. Either plugged in alone is the drive it fits.
TEST_F(DriveMatchTest, AVolumeSharingItsIdentifierWithACopyIsTheDriveWhoseOwnFilesItHolds) {
    const Photos original = {{"IMG_1.JPG", 10}, {"IMG_2.JPG", 10}, {"IMG_3.JPG", 10}, {"IMG_4.JPG", 10}};
    const Photos copied = {{"IMG_1.JPG", 10}, {"IMG_2.JPG", 10}, {"IMG_3.JPG", 30}, {"IMG_5.JPG", 10}};
    const auto card1 = add(card({}), "Card 1");
    const auto copy = add(card({}), "Card 1 Copy");
    ASSERT_FALSE(copy.uuid);
    catalogue(card1, original);
    catalogue(copy, copied);

    struct Case {
        const char* what;
        Photos photos;
        const Drive& expected;
    };
    const std::vector<Case> cases = {
        {"the card as catalogued", original, card1},
        {"the copy as catalogued", copied, copy},
        {"the copy without its own photo", {{"IMG_1.JPG", 10}, {"IMG_2.JPG", 10}, {"IMG_3.JPG", 30}}, copy},
        {"the card with a photo more", {{"IMG_1.JPG", 10}, {"IMG_2.JPG", 10}, {"IMG_3.JPG", 10}, {"IMG_4.JPG", 10},
                                        {"IMG_9.JPG", 10}}, card1},
        // Nothing tells them apart: the identifier's drive, as for a copy that fits no better.
        {"neither's own photos", {{"IMG_1.JPG", 10}, {"IMG_2.JPG", 10}}, card1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto match = catalog->match(card(c.photos));
        ASSERT_TRUE(match.known());
        EXPECT_EQ(match.known()->drive.id, c.expected.id);
    }

    // Beside the card, of two copies the one whose photos it holds, not the one first by name.
    const auto alpha = add(card({}), "Alpha Copy");
    catalogue(alpha, {{"IMG_1.JPG", 10}, {"IMG_6.JPG", 10}});
    catalog->markMounted(card1.id, card(original));
    const auto match = catalog->match(card(copied));
    ASSERT_TRUE(match.known());
    EXPECT_EQ(match.known()->drive.id, copy.id);
}

// The card's first walk stopped early: photos of the card that only its copy's rows hold say nothing.
TEST_F(DriveMatchTest, FilesAWalkNeverGotToDoNotTellACardFromItsCopy) {
    const Photos photos = {{"IMG_1.JPG", 10}, {"IMG_2.JPG", 10}, {"IMG_3.JPG", 10}};
    const auto card1 = add(card({}), "Card 1");
    const auto copy = add(card({}), "Card 1 Copy");
    catalogue(card1, {{"IMG_1.JPG", 10}});
    catalogue(copy, photos);
    execute("UPDATE drives SET scan_open = 1 WHERE id = ?", {card1.id});
    const auto match = catalog->match(card(photos));
    ASSERT_TRUE(match.known());
    EXPECT_EQ(match.known()->drive.id, card1.id);

    // Its copy's walk stopped early instead: the card's own photos, missing on a volume, still tell.
    execute("UPDATE drives SET scan_open = 0 WHERE id = ?", {card1.id});
    execute("UPDATE drives SET scan_open = 1 WHERE id = ?", {copy.id});
    catalogue(card1, {{"IMG_2.JPG", 10}, {"IMG_7.JPG", 10}});
    const auto copied = catalog->match(card(photos));
    ASSERT_TRUE(copied.known());
    EXPECT_EQ(copied.known()->drive.id, copy.id);
}

// A drive plugged in right now is the volume at its own path: another volume is never it, even
// a block-by-block copy that carries its identifier and names.
TEST_F(DriveMatchTest, ADriveAttachedAtAnotherPathIsNeverACandidate) {
    struct Case {
        const char* what;
        std::optional<std::string> uuid;
        Names names;
    };
    const std::vector<Case> cases = {
        {"a copy with its identifier", "UUID-1", letters(5)},
        {"a look-alike without identifier", std::nullopt, letters(5)},
        {"a look-alike with one name changed", std::nullopt, {"A", "B", "C", "D", "Z"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        catalog->pool().write([](Connection& db) { db.execute("DELETE FROM drives"); });
        const auto original = volume(letters(5), "UUID-1");
        const auto drive = catalog->addDrive(original, "Original", "blue", std::nullopt);  // plugged in
        const auto other = volume(c.names, c.uuid);
        EXPECT_TRUE(catalog->match(other).isUnknown());

        // The same volume probed again at its own path is still that drive.
        const auto again = catalog->match(original);
        ASSERT_TRUE(again.known());
        EXPECT_EQ(again.known()->drive.id, drive.id);

        // Alone, the look-alike is taken for the original as before.
        catalog->markUnmounted(drive.id);
        EXPECT_EQ(kind(catalog->match(other)), c.names == letters(5) ? "known" : "ambiguous");
    }
}

// ext4 makes lost+found on every volume: two sticks that share nothing else are not alike.
TEST_F(DriveMatchTest, NamesEveryVolumeGetsShareNothing) {
    add(volume({"blue.txt", "lost+found"}), "Blue Stick");
    EXPECT_TRUE(catalog->match(volume({"green.txt", "lost+found"})).isUnknown());
    // One real name in common of three.
    add(volume({"a.txt", "blue.txt", "lost+found"}), "Blue Stick 2");
    const auto match = catalog->match(volume({"a.txt", "green.txt", "lost+found"}));
    ASSERT_TRUE(match.ambiguous());
    EXPECT_DOUBLE_EQ(match.ambiguous()->similarity, 1.0 / 3);
}

TEST_F(DriveMatchTest, SizeMustBeWithinTheTolerance) {
    const std::int64_t size = 500'000'000'000;
    add(volume(letters(4), std::nullopt, size), "Disk");
    for (const auto& [difference, candidate] : std::vector<std::pair<std::int64_t, bool>>{
             {999'999, true}, {-999'999, true}, {1'000'000, false}, {-1'000'000, false}}) {
        SCOPED_TRACE(difference);
        const auto match = catalog->match(volume(letters(4), std::nullopt, size + difference));
        EXPECT_EQ(match.known() != nullptr, candidate);
        EXPECT_EQ(match.isUnknown(), !candidate);
    }
}

TEST_F(DriveMatchTest, SimilarityThresholds) {
    struct Case {
        Names drive, volume;
        const char* expected;
    };
    const Names ten = letters(10);
    const std::vector<Case> cases = {
        {letters(7), ten, "known"},                               // 7/10 = 0.7
        {letters(3), ten, "ambiguous"},                           // 3/10 = 0.3
        {letters(2), ten, "unknown"},                             // 0.2
        {{"A", "B", "C", "D"}, {"A", "B", "C", "E"}, "ambiguous"},  // 0.6
        {{"A", "B"}, {"B", "C"}, "ambiguous"},                    // 1/3
        {{"A"}, {"B"}, "unknown"},
        {{}, {}, "known"},                                        // both empty: 1.0
    };
    for (const auto& c : cases) {
        catalog->pool().write([](Connection& db) { db.execute("DELETE FROM drives"); });
        const auto drive = add(volume(c.drive), "Disk");
        const auto match = catalog->match(volume(c.volume));
        EXPECT_EQ(kind(match), c.expected) << testing::PrintToString(c.drive) << " / " << testing::PrintToString(c.volume);
        if (match.ambiguous()) {
            EXPECT_EQ(match.ambiguous()->candidate.id, drive.id);
            EXPECT_DOUBLE_EQ(match.ambiguous()->similarity, Fingerprint::similarity(c.drive, c.volume));
        }
    }
}

TEST_F(DriveMatchTest, AnotherFormatTextIsNeverACandidate) {
    add(volume(letters(5), std::nullopt, 1000, "NTFS"), "Disk");
    EXPECT_TRUE(catalog->match(volume(letters(5), std::nullopt, 1000, "ntfs")).isUnknown());
}

TEST_F(DriveMatchTest, TiesGoToTheDriveFirstByName) {
    add(volume({"A", "B", "C"}, "U1"), "zeta");
    const auto alpha = add(volume({"A", "B", "D"}, "U2"), "Alpha");
    add(volume({"A", "B", "E"}, "U3"), "beta");
    const auto match = catalog->match(volume({"A", "B"}));
    ASSERT_TRUE(match.ambiguous());
    EXPECT_EQ(match.ambiguous()->candidate.id, alpha.id);
}

TEST_F(DriveMatchTest, TheBestCandidateWins) {
    add(volume({"A", "B", "C", "D"}, "U1"), "Alpha");
    const auto better = add(volume({"A", "B", "C", "D", "E"}, "U2"), "Beta");
    const auto match = catalog->match(volume({"A", "B", "C", "D", "E"}));
    ASSERT_TRUE(match.known());
    EXPECT_EQ(match.known()->drive.id, better.id);
}

TEST_F(DriveMatchTest, FolderDrivesNeverMatchAVolume) {
    auto folder = volume(letters(5), "UUID-1");
    catalog->addDrive(folder, "Folder", "blue", folder.url.string());
    EXPECT_TRUE(catalog->match(volume(letters(5), "UUID-1")).isUnknown());
}

TEST_F(DriveMatchTest, AnUnlistableRootMatchesOnlyDrivesWithoutNames) {
    add(volume({"A"}, "U1"), "Named");
    const auto empty = add(volume({}, "U2"), "Empty");
    auto gone = volume({});
    gone.url = dir / "missing";
    const auto match = catalog->match(gone);
    ASSERT_TRUE(match.known());
    EXPECT_EQ(match.known()->drive.id, empty.id);
}

} // namespace
} // namespace pebblenook
