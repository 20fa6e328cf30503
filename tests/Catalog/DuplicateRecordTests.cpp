#include "PebblenookCore/Catalog/DuplicateSet.hpp"
#include "PebblenookCore/Catalog/DuplicateSummary.hpp"

#include <gtest/gtest.h>

using namespace pebblenook;

namespace {

DuplicateCopy copyOn(std::int64_t driveId, std::int64_t fileId) {
    DuplicateCopy copy;
    copy.drive.id = driveId;
    copy.file.id = fileId;
    copy.file.driveId = driveId;
    return copy;
}

TEST(DuplicateRecords, SetsDeriveTheirIdWasteAndDrives) {
    DuplicateSet set;
    set.size = 1000000;
    set.hash = std::string(32, 'f');
    EXPECT_FALSE(set.reviewed);
    EXPECT_EQ(set.id(), "1000000-" + std::string(32, 'f'));
    EXPECT_EQ(set.wastedBytes(), 0);
    EXPECT_EQ(set.driveCount(), 0);

    set.copies = {copyOn(1, 10), copyOn(1, 11), copyOn(2, 12)};
    EXPECT_EQ(set.wastedBytes(), 2000000);
    EXPECT_EQ(set.driveCount(), 2);
    EXPECT_TRUE(set.crossDrive());
    EXPECT_EQ(set.copies[2].id(), 12);
}

TEST(DuplicateRecords, ANewSummaryCountsNothing) {
    const DuplicateSummary summary;
    EXPECT_EQ(summary.reviewedSets, 0);
    EXPECT_EQ(summary.sameDriveSets, 0);
    EXPECT_EQ(summary.sameDriveBytes, 0);
    EXPECT_EQ(summary.crossDriveBytes, 0);
    EXPECT_EQ(summary, DuplicateSummary{});
}

} // namespace
