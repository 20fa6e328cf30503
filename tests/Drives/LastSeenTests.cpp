#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Drives/DriveManager.hpp"
#include "PebblenookCore/Drives/FolderVolumeSource.hpp"
#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>

using namespace pebblenook;

namespace {

// When a drive was last known present: its unmount, or the end of the last run for one
// that went away while the application was closed; never the start-up that finds it gone.
class LastSeenTest : public test::CatalogFixture {
protected:
    // Plugged in seven minutes ago, as the row of an attach then leaves it.
    static constexpr double pluggedInAgo = 7 * 60;

    test::TempDirectory folders{"pebblenook-last-seen"};
    std::shared_ptr<DriveManager> manager = makeManager();

    // Real folders as drives; no background loop.
    static std::shared_ptr<DriveManager> makeManager(const std::shared_ptr<Catalog>& catalog) {
        return DriveManager::create(catalog, {std::make_shared<FolderVolumeSource>(), nullptr, nullptr});
    }
    std::shared_ptr<DriveManager> makeManager() { return makeManager(catalog); }

    void TearDown() override {
        manager->stop();
        manager->waitUntilIdle();
    }
    Drive addFolderDrive(const std::string& name) {
        folders.write(name + "/a.txt");
        const Drive drive = manager->catalogFolder(folders / name, name, "blue");
        manager->waitUntilIdle();  // its walk
        execute("UPDATE drives SET last_seen = ? WHERE id = ?", {now() - pluggedInAgo, drive.id});
        return drive;
    }
    Drive row(std::int64_t driveId) { return *catalog->drive(driveId); }
    double lastSeen(std::int64_t driveId) { return secondsSince1970(row(driveId).lastSeen); }
    static double now() { return secondsSince1970(currentDate()); }
    VolumeInfo disk(const std::string& name) {
        VolumeInfo volume;
        volume.url = folders / name;
        std::filesystem::create_directories(volume.url);
        volume.name = name;
        volume.uuid = "UUID-" + name;
        volume.filesystem = "ext4";
        volume.totalBytes = 2000;
        return volume;
    }
};

TEST_F(LastSeenTest, UnmountingNotesTheSightingOfAMountedDriveOnly) {
    const Drive drive = catalog->addDrive(disk("Card"), "Card", "red", std::nullopt);
    const double plugged = now() - pluggedInAgo;
    execute("UPDATE drives SET last_seen = ? WHERE id = ?", {plugged, drive.id});

    const double before = now();
    catalog->markUnmounted(drive.id);
    const double unplugged = lastSeen(drive.id);
    EXPECT_GE(unplugged, before) << "seen until it was unplugged, not only when it was plugged in";
    EXPECT_LE(unplugged, now());

    // Marked away again (a second unmount report): nothing was seen meanwhile.
    catalog->markUnmounted(drive.id);
    EXPECT_DOUBLE_EQ(lastSeen(drive.id), unplugged);

    // Start-up's clearing of every mount is no sighting.
    const Drive other = catalog->addDrive(disk("Stick"), "Stick", "blue", std::nullopt);
    execute("UPDATE drives SET last_seen = ? WHERE id = ?", {plugged, other.id});
    catalog->markAllUnmounted();
    EXPECT_DOUBLE_EQ(lastSeen(other.id), plugged);
    EXPECT_DOUBLE_EQ(lastSeen(drive.id), unplugged);
}

TEST_F(LastSeenTest, AFolderThatGoesAwayWhileRunningWasLastSeenWhenItWentAway) {
    manager->start(true);
    const Drive drive = addFolderDrive("Projects");

    std::filesystem::remove_all(folders / "Projects");
    const double before = now();
    manager->checkFolders();
    manager->waitUntilIdle();

    EXPECT_FALSE(row(drive.id).isMounted);
    EXPECT_GE(lastSeen(drive.id), before);
    EXPECT_LE(lastSeen(drive.id), now());
}

TEST_F(LastSeenTest, ADriveGoneWhileTheApplicationWasClosedWasLastSeenAtTheLastQuit) {
    manager->start(true);
    const Drive present = addFolderDrive("Present at quit");
    const Drive away = addFolderDrive("Away before quit");
    std::filesystem::remove_all(folders / "Away before quit");
    manager->checkFolders();
    manager->waitUntilIdle();
    execute("UPDATE drives SET last_seen = 1000 WHERE id = ?", {away.id});

    const double quitting = now();
    manager->stop();
    manager->waitUntilIdle();
    const double quit = now();

    // Taken away while the application was closed; the next launch does not find it.
    std::filesystem::remove_all(folders / "Present at quit");
    manager = makeManager();
    manager->start(true);
    manager->waitUntilIdle();

    EXPECT_FALSE(row(present.id).isMounted);
    EXPECT_GE(lastSeen(present.id), quitting) << "present until the quit, not only since it was attached";
    EXPECT_LE(lastSeen(present.id), quit) << "the launch that finds it gone did not see it";
    EXPECT_DOUBLE_EQ(lastSeen(away.id), 1000) << "the quit did not see a drive already away";
}

TEST_F(LastSeenTest, AManagerThatNeverStartedNotesNoSighting) {
    const Drive drive = catalog->addDrive(disk("Card"), "Card", "red", std::nullopt);
    execute("UPDATE drives SET last_seen = 1000 WHERE id = ?", {drive.id});
    manager->stop();
    EXPECT_DOUBLE_EQ(lastSeen(drive.id), 1000);
}

} // namespace
