#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Database/DatabaseError.hpp"
#include "PebblenookCore/Drives/Fingerprint.hpp"

#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace pebblenook {
namespace {

class DriveRegistryTest : public test::CatalogFixture {
protected:
    VolumeInfo volume(const std::string& folder, std::optional<std::string> uuid = {}) {
        const auto root = dir / folder;
        std::filesystem::create_directories(root);
        VolumeInfo v;
        v.url = root;
        v.name = folder;
        v.uuid = std::move(uuid);
        v.filesystem = "ext4";
        v.totalBytes = 2000;
        v.availableBytes = 500;
        return v;
    }
    std::string text(const std::string& sql) {
        return catalog->pool().read([&](Connection& db) { return db.fetchScalar<std::string>(sql).value_or("<null>"); });
    }
    std::string storedIgnoreList() { return catalog->setting(Catalog::ignoredVolumesKey).value_or("<none>"); }
};

TEST_F(DriveRegistryTest, AddDriveStoresTheVolumeMountedWithItsNames) {
    auto v = volume("Disk", "UUID-1");
    v.remoteURL = "smb://nas/photos";
    const auto drive = catalog->addDrive(v, "My Disk", "green", std::nullopt);
    EXPECT_EQ(drive.uuid, "UUID-1");
    EXPECT_EQ(drive.name, "My Disk");
    EXPECT_EQ(drive.color, "green");
    EXPECT_TRUE(drive.isMounted);
    EXPECT_EQ(drive.mountPath, v.url.string());
    EXPECT_EQ(drive.firstSeen, drive.lastSeen);
    EXPECT_EQ(drive.usedBytes, 1500);
    EXPECT_EQ(drive.remoteURL, "smb://nas/photos");
    EXPECT_FALSE(drive.folderPath);
    EXPECT_EQ(drive.fingerprint, Fingerprint::make("ext4", 2000, {}));
    EXPECT_EQ(text("SELECT top_level FROM drives"), "[]");

    auto named = volume("Named", "UUID-2");
    std::filesystem::create_directory(named.url / "b");
    std::filesystem::create_directory(named.url / "A");
    const auto second = catalog->addDrive(named, "Named", "blue", std::nullopt);
    EXPECT_EQ(text("SELECT top_level FROM drives WHERE id = " + std::to_string(second.id)), R"(["A","b"])");
    EXPECT_EQ(second.topLevel, (std::vector<std::string>{"A", "b"}));
}

TEST_F(DriveRegistryTest, AFolderDriveKeepsItsPathTwice) {
    const auto v = volume("Projects");
    const auto drive = catalog->addDrive(v, "Projects", "blue", v.url.string());
    EXPECT_EQ(drive.folderPath, v.url.string());
    EXPECT_EQ(drive.mountPath, v.url.string());
    EXPECT_FALSE(drive.uuid);
    EXPECT_FALSE(drive.remoteURL);
}

// A disk cloned block by block carries its original's identifier; catalogued beside it, the copy
// is a drive of its own, and the identifier stays with the drive that had it first.
TEST_F(DriveRegistryTest, AUuidHeldByAnotherDriveStaysWithThatDrive) {
    const auto first = catalog->addDrive(volume("One", "UUID-1"), "One", "blue", std::nullopt);
    const auto copy = catalog->addDrive(volume("Copy", "UUID-1"), "Copy", "green", std::nullopt);
    EXPECT_NE(copy.id, first.id);
    EXPECT_FALSE(copy.uuid);
    EXPECT_EQ(copy.mountPath, volume("Copy").url.string());
    const auto other = catalog->addDrive(volume("Three", "UUID-3"), "Three", "blue", std::nullopt);
    catalog->markMounted(other.id, volume("One", "UUID-1"));
    catalog->markMounted(copy.id, volume("Copy", "UUID-1"));
    EXPECT_EQ(count("SELECT count(*) FROM drives"), 3);
    EXPECT_EQ(text("SELECT uuid FROM drives WHERE id = " + std::to_string(other.id)), "UUID-3");
    EXPECT_EQ(text("SELECT uuid FROM drives WHERE id = " + std::to_string(copy.id)), "<null>");
    EXPECT_EQ(text("SELECT uuid FROM drives WHERE id = " + std::to_string(first.id)), "UUID-1");
    EXPECT_TRUE(catalog->drive(copy.id)->isMounted);
    // The drive that holds it is refreshed as ever.
    catalog->markMounted(first.id, volume("One", "UUID-1"));
    EXPECT_EQ(text("SELECT uuid FROM drives WHERE id = " + std::to_string(first.id)), "UUID-1");
}

TEST_F(DriveRegistryTest, MarkMountedRefreshesIdentityButKeepsWhatTheProbeLacks) {
    auto v = volume("Share", "UUID-1");
    v.remoteURL = "smb://nas/photos";
    const auto drive = catalog->addDrive(v, "Share", "red", std::nullopt);
    catalog->markUnmounted(drive.id);

    auto again = volume("Elsewhere");
    std::filesystem::create_directory(again.url / "New");
    again.totalBytes = 4000;
    catalog->markMounted(drive.id, again);
    auto row = *catalog->driveForMountPath(again.url.string());
    EXPECT_EQ(row.uuid, "UUID-1");
    EXPECT_EQ(row.remoteURL, "smb://nas/photos");
    EXPECT_EQ(row.totalBytes, 4000);
    EXPECT_EQ(row.topLevel, std::vector<std::string>{"New"});
    EXPECT_EQ(row.name, "Share");
    EXPECT_EQ(row.color, "red");
    EXPECT_EQ(row.firstSeen, drive.firstSeen);

    catalog->markMounted(drive.id, volume("Elsewhere", "UUID-2"));
    EXPECT_EQ(catalog->driveForMountPath(again.url.string())->uuid, "UUID-2");
    EXPECT_NO_THROW(catalog->markMounted(9999, again));
}

TEST_F(DriveRegistryTest, UnmountingClearsMountPaths) {
    const auto a = catalog->addDrive(volume("A", "U1"), "A", "blue", std::nullopt);
    const auto b = catalog->addDrive(volume("B", "U2"), "B", "blue", std::nullopt);
    catalog->markUnmounted(a.id);
    EXPECT_FALSE(catalog->driveForMountPath(*a.mountPath));
    EXPECT_EQ(catalog->driveForMountPath(*b.mountPath)->id, b.id);
    catalog->markAllUnmounted();
    EXPECT_EQ(count("SELECT count(*) FROM drives WHERE is_mounted = 1 OR mount_path IS NOT NULL"), 0);
    EXPECT_FALSE(catalog->driveForMountPath(*b.mountPath));
    catalog->markMounted(b.id, volume("B"));
    EXPECT_EQ(catalog->driveForMountPath(*b.mountPath)->id, b.id);
}

TEST_F(DriveRegistryTest, IgnoreListKeepsOrderWithoutDuplicates) {
    catalog->setIgnored("K1", true);
    catalog->setIgnored("K2", true);
    catalog->setIgnored("K1", true);
    EXPECT_EQ(storedIgnoreList(), "K2\nK1");
    catalog->setIgnored("K3", false);
    EXPECT_EQ(storedIgnoreList(), "K2\nK1");
    catalog->setIgnored("K2", false);
    catalog->setIgnored("K1", false);
    EXPECT_EQ(storedIgnoreList(), "");

    catalog->setSetting(Catalog::ignoredVolumesKey, "A\n\nB\n");
    catalog->setIgnored("C", true);
    EXPECT_EQ(storedIgnoreList(), "A\nB\nC");
    catalog->setIgnored("bad\nkey", true);
    EXPECT_EQ(storedIgnoreList(), "A\nB\nC");
}

TEST_F(DriveRegistryTest, IgnoreKeysAreTheUuidOrTheFingerprintAsProbedNow) {
    const auto withUuid = volume("Disk", "UUID-1");
    EXPECT_EQ(catalog->ignoreKey(withUuid), "UUID-1");
    catalog->setIgnored("fp:" + Fingerprint::make("ext4", 2000, {}), true);
    EXPECT_FALSE(catalog->isIgnored(withUuid));
    catalog->setIgnored("UUID-1", true);
    EXPECT_TRUE(catalog->isIgnored(withUuid));

    auto plain = volume("Plain");
    catalog->setIgnored(catalog->ignoreKey(plain), true);
    EXPECT_TRUE(catalog->isIgnored(plain));
    std::filesystem::create_directory(plain.url / "Added");
    EXPECT_FALSE(catalog->isIgnored(plain));
    std::filesystem::remove(plain.url / "Added");
    EXPECT_TRUE(catalog->isIgnored(plain));
    plain.totalBytes += 1;
    EXPECT_FALSE(catalog->isIgnored(plain));
}

// A block copy carries its original's identifier: skipping or removing the copy never ignores the original.
TEST_F(DriveRegistryTest, ACopyIsIgnoredByItsNamesAndItsOriginalNeverIs) {
    const auto original = volume("Card", "UUID-1");
    std::filesystem::create_directory(original.url / "DCIM");
    const auto card = catalog->addDrive(original, "Card", "blue", std::nullopt);  // plugged in
    auto copy = volume("Copy", "UUID-1");
    std::filesystem::create_directory(copy.url / "DCIM");
    const auto copyKey = "fp:" + Fingerprint::make("ext4", 2000, {"DCIM"});

    EXPECT_EQ(catalog->ignoreKey(copy), copyKey);
    EXPECT_EQ(catalog->ignoreKey(original, card.id), "UUID-1");  // its own identifier
    EXPECT_EQ(catalog->ignoreKey(volume("Other", "UUID-2")), "UUID-2");

    catalog->setIgnored(catalog->ignoreKey(copy), true);
    EXPECT_TRUE(catalog->isIgnored(copy));
    EXPECT_FALSE(catalog->isIgnored(original));
    catalog->markUnmounted(card.id);
    EXPECT_FALSE(catalog->isIgnored(original));

    // Lists written before: the original's identifier ignored by its copy.
    catalog->setSetting(Catalog::ignoredVolumesKey, "UUID-1");
    EXPECT_FALSE(catalog->isIgnored(original));
    // Once no drive holds it, the identifier is ignored as ever.
    catalog->removeDrive(card.id);
    EXPECT_TRUE(catalog->isIgnored(original));
}

// Keys stored by earlier versions were made over every top-level name, lost+found among them:
// the names the match now leaves out must stay in the key.
TEST_F(DriveRegistryTest, AnIgnoreKeyMadeOverLostAndFoundStillIgnoresItsStick) {
    auto stick = volume("Stick");
    std::filesystem::create_directory(stick.url / "lost+found");
    std::filesystem::create_directory(stick.url / "a.txt");
    catalog->setIgnored("fp:" + Fingerprint::make("ext4", 2000, {"a.txt", "lost+found"}), true);
    EXPECT_TRUE(catalog->isIgnored(stick));
}

TEST_F(DriveRegistryTest, QuickIgnoresFromManyThreadsAreAllKept) {
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 10; ++i) catalog->setIgnored("K" + std::to_string(t * 10 + i), true);
            });
        }
    }
    const auto stored = storedIgnoreList();
    EXPECT_EQ(std::count(stored.begin(), stored.end(), '\n'), 79);
    for (int k = 0; k < 80; ++k) {
        auto v = volume("V", "K" + std::to_string(k));
        EXPECT_TRUE(catalog->isIgnored(v)) << k;
    }
}

} // namespace
} // namespace pebblenook
