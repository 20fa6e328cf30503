#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Drives/Fingerprint.hpp"

#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>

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
    Drive add(const VolumeInfo& v, const std::string& name) { return catalog->addDrive(v, name, "blue", std::nullopt); }
};

TEST_F(DriveMatchTest, AKnownUuidWinsWhateverElseChanged) {
    const auto drive = add(volume(letters(5), "UUID-1"), "Photos");
    const auto match = catalog->match(volume({"Other"}, "UUID-1", 5, "NTFS"));
    ASSERT_TRUE(match.known());
    EXPECT_EQ(match.known()->drive.id, drive.id);
}

TEST_F(DriveMatchTest, AnUnknownUuidStillMatchesByNamesSizeAndFormat) {
    const auto drive = add(volume(letters(8), "UUID-1"), "Photos");
    const auto match = catalog->match(volume(letters(8), "UUID-2"));
    ASSERT_TRUE(match.known());
    EXPECT_EQ(match.known()->drive.id, drive.id);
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
        const std::string kind = match.known() ? "known" : match.ambiguous() ? "ambiguous" : "unknown";
        EXPECT_EQ(kind, c.expected) << testing::PrintToString(c.drive) << " / " << testing::PrintToString(c.volume);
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
