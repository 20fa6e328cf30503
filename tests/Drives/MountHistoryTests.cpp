#include "PebblenookCore/Drives/DriveEvent.hpp"
#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace pebblenook;

namespace {

class MountHistory : public pebblenook::test::CatalogFixture {
protected:
    std::vector<DriveEvent> history(std::int64_t driveId) {
        return catalog->pool().read([&](Connection& db) {
            return db.fetchAll<DriveEvent>("SELECT * FROM drive_events WHERE drive_id = ? ORDER BY at", {driveId},
                                           [](const Row& row) { return DriveEvent(row); });
        });
    }
    DiskInfo storedFacts(std::int64_t driveId) {
        return catalog->pool().read([&](Connection& db) {
            return *db.fetchOne<DiskInfo>(
                "SELECT smart_status, media_name, protocol, solid_state FROM drives WHERE id = ?", {driveId},
                [](const Row& row) {
                    return DiskInfo{row.optional<std::string>("smart_status"), row.optional<std::string>("media_name"),
                                    row.optional<std::string>("protocol"), row.optional<bool>("solid_state")};
                });
        });
    }
};

TEST_F(MountHistory, StoresTheFactsAndAppendsAMountEventWithoutScanCounts) {
    const auto id = addDrive("Photos", true, "/media/me/Photos");
    const DiskInfo facts{"Verified", "Portable SSD T7", "USB", true};
    const auto before = currentDate();
    catalog->recordMount(id, facts, 1000, 400);

    EXPECT_EQ(storedFacts(id), facts);
    const auto events = history(id);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, DriveEvent::mount);
    EXPECT_EQ(events[0].usedBytes, 600);
    EXPECT_EQ(events[0].totalBytes, 1000);
    EXPECT_GE(events[0].at, before);
    for (const auto& count : {events[0].files, events[0].added, events[0].changed, events[0].removed, events[0].errors}) {
        EXPECT_EQ(count, std::nullopt);
    }
}

TEST_F(MountHistory, NoFactsKeepTheStoredOnesAndMissingFactsClearThem) {
    const auto id = addDrive("Photos", true, "/media/me/Photos");
    catalog->recordMount(id, DiskInfo{"Failing", "ST2000DM008", "SATA", false}, 1000, 400);

    catalog->recordMount(id, std::nullopt, 1000, 300);
    EXPECT_EQ(storedFacts(id), (DiskInfo{"Failing", "ST2000DM008", "SATA", false}));

    catalog->recordMount(id, DiskInfo{std::nullopt, "ST2000DM008", "", std::nullopt}, 1000, 200);
    EXPECT_EQ(storedFacts(id), (DiskInfo{std::nullopt, "ST2000DM008", "", std::nullopt}));
    EXPECT_EQ(history(id).size(), 3u);
}

TEST_F(MountHistory, MoreAvailableThanTotalRecordsNothingUsed) {
    const auto id = addDrive("Odd", true, "/media/me/Odd");
    catalog->recordMount(id, std::nullopt, 1000, 5000);
    EXPECT_EQ(history(id).at(0).usedBytes, 0);
}

TEST_F(MountHistory, AFailedWriteStoresNothingAndDoesNotThrow) {
    EXPECT_NO_THROW(catalog->recordMount(987654, DiskInfo{"Verified", {}, {}, true}, 10, 5));  // no such drive
    EXPECT_EQ(count("SELECT count(*) FROM drive_events"), 0);
}

TEST_F(MountHistory, RecordsAMountOfARealFolder) {
    const auto id = addDrive("Folder", true, dir.path().string());
    VolumeInfo folder;
    folder.url = dir.path();
    folder.totalBytes = 2000;
    folder.availableBytes = 500;
    catalog->recordMount(id, folder);
    const auto events = history(id);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].usedBytes, 1500);
}

TEST_F(MountHistory, ScanRowsDecodeWithTheirCounts) {
    const auto id = addDrive("Photos");
    catalog->pool().write([&](Connection& db) {
        db.execute("INSERT INTO drive_events(drive_id, at, kind, used_bytes, total_bytes, files, added, changed, removed, "
                   "errors) VALUES (?, 1700000000.5, 'scan', 10, 20, 5, 4, 3, 2, 1)",
                   {id});
    });
    const auto events = history(id);
    ASSERT_EQ(events.size(), 1u);
    DriveEvent expected;
    expected.at = dateFromSeconds(1700000000.5);
    expected.kind = "scan";
    expected.usedBytes = 10;
    expected.totalBytes = 20;
    expected.files = 5;
    expected.added = 4;
    expected.changed = 3;
    expected.removed = 2;
    expected.errors = 1;
    EXPECT_EQ(events[0], expected);
    EXPECT_EQ(std::unordered_set<DriveEvent>({events[0], expected}).size(), 1u);
}

} // namespace
