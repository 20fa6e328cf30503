#include "PebblenookCore/Catalog/BackgroundPass.hpp"
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/ResumeOnce.hpp"
#include "PebblenookCore/Platform/MountTable.hpp"
#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace pebblenook;

namespace {

class CatalogJobs : public test::CatalogFixture {
protected:
    std::string plan(const std::string& sql) {
        std::string out;
        catalog->pool().read([&](Connection& db) {
            db.forEach("EXPLAIN QUERY PLAN " + sql, {1, 10},
                       [&](const Row& row) { out += row.get<std::string>("detail") + "\n"; });
        });
        return out;
    }
    static std::vector<std::int64_t> ids(const std::vector<Job>& jobs) {
        std::vector<std::int64_t> out;
        for (const auto& job : jobs) out.push_back(job.file.id);
        return out;
    }
};

using Ids = std::vector<std::int64_t>;

// A batch that runs on keeps the file it reads from the next batch of its pass, and
// lets go the ones it has not begun.
TEST_F(CatalogJobs, ABatchHoldsItsFilesUntilItLetsGoThoseNotBegun) {
    const auto drive = addDrive("Drive", true, "/media/drive");
    const Ids all = {addFile(drive, "a.jpg"), addFile(drive, "b.jpg"), addFile(drive, "c.jpg"), addFile(drive, "d.jpg")};
    const auto first = JobHolds::newBatch();
    std::vector<Job> held;
    {
        const JobHolds::BatchScope scope(first);
        held = catalog->jobs("f.pass_thumb = 0", true, 2);
    }
    ASSERT_EQ(ids(held), (Ids{all[0], all[1]}));
    EXPECT_TRUE(held[0].claim()) << "begun";
    {
        const JobHolds::BatchScope scope(JobHolds::newBatch());
        EXPECT_EQ(ids(catalog->jobs("f.pass_thumb = 0", true, 2)), (Ids{all[2], all[3]}));
        EXPECT_EQ(ids(catalog->jobs("f.pass_text = 0", true, 1)), (Ids{all[0]})) << "another pass";
    }
    EXPECT_EQ(ids(catalog->jobs("f.pass_thumb = 0", true, 10)), (Ids{all[2], all[3]})) << "outside a batch too";

    catalog->letGoIdleJobs(first);
    EXPECT_FALSE(held[1].claim()) << "let go: the later batch reads it";
    EXPECT_EQ(ids(catalog->jobs("f.pass_thumb = 0", true, 10)), (Ids{all[1], all[2], all[3]}));
    held.clear();
    EXPECT_EQ(ids(catalog->jobs("f.pass_thumb = 0", true, 10)), all) << "the batch returned";
}

// A batch left before its job query ran (a loaded machine) holds none of the files that
// query then hands it: the next batch of its pass reads them.
TEST_F(CatalogJobs, ABatchLetGoBeforeItsQueryHoldsNothingItIsHandedLater) {
    const auto drive = addDrive("Drive", true, "/media/drive");
    const Ids all = {addFile(drive, "a.jpg"), addFile(drive, "b.jpg")};
    const auto late = JobHolds::newBatch();
    catalog->letGoIdleJobs(late);
    std::vector<Job> handed;
    {
        const JobHolds::BatchScope scope(late);
        handed = catalog->jobs("f.pass_thumb = 0", true, 10);
    }
    ASSERT_EQ(ids(handed), all);
    EXPECT_FALSE(handed[0].claim()) << "let go: the next batch reads it";
    const JobHolds::BatchScope scope(JobHolds::newBatch());
    EXPECT_EQ(ids(catalog->jobs("f.pass_thumb = 0", true, 10)), all);
}

TEST_F(CatalogJobs, JobsComeInFileIdOrderAcrossDrivesAndSetTheWorkingDrive) {
    const auto first = addDrive("First", true, "/media/first");
    const auto second = addDrive("Second", true, "/media/second");
    const auto a = addFile(second, "a.jpg");
    const auto b = addFile(first, "b.jpg");
    addFile(first, "folder", 0, true);
    const auto c = addFile(second, "c.jpg");
    execute("UPDATE files SET pass_thumb = 1 WHERE id = ?", {b});

    EXPECT_FALSE(catalog->workingDriveId());
    EXPECT_TRUE(catalog->jobs("f.pass_thumb = 0", true, 0).empty());
    EXPECT_FALSE(catalog->workingDriveId()) << "an empty result leaves the working drive alone";

    const auto jobs = catalog->jobs("f.pass_thumb = 0", true, 10);
    EXPECT_EQ(ids(jobs), (Ids{a, c}));
    EXPECT_EQ(catalog->workingDriveId(), second);
    EXPECT_EQ(jobs[0].drive.id, second);
    EXPECT_EQ(jobs[0].drive.name, "Second");
    EXPECT_EQ(jobs[0].url(), std::filesystem::path("/media/second/a.jpg"));

    execute("UPDATE files SET pass_text = 1");
    EXPECT_TRUE(catalog->jobs("f.pass_text = 0", true, 10).empty());
    EXPECT_EQ(catalog->workingDriveId(), second);

    execute("UPDATE files SET pass_thumb = 0 WHERE id = ?", {b});
    EXPECT_EQ(ids(catalog->jobs("f.pass_thumb = 0", true, 2)), (Ids{a, b}));
    EXPECT_EQ(catalog->workingDriveId(), second);
}

TEST_F(CatalogJobs, PausedUnmountedAndScanningDrivesAreLeftOutAsTheQueryAsks) {
    const auto mounted = addDrive("Mounted", true, "/media/mounted");
    const auto unplugged = addDrive("Unplugged");
    const auto paused = addDrive("Paused", true, "/media/paused");
    const auto inMounted = addFile(mounted, "a.jpg");
    const auto inUnplugged = addFile(unplugged, "b.jpg");
    addFile(paused, "c.jpg");
    catalog->updateDrive(paused, {.paused = true});

    EXPECT_EQ(ids(catalog->jobs("f.pass_thumb = 0", true, 10)), (Ids{inMounted}));
    const auto anywhere = catalog->jobs("f.pass_thumb = 0", false, 10);
    EXPECT_EQ(ids(anywhere), (Ids{inMounted, inUnplugged}));
    EXPECT_FALSE(anywhere[1].url()) << "a file of an unplugged drive has no location";

    catalog->beginScan(mounted);
    EXPECT_TRUE(catalog->jobs("f.pass_thumb = 0", true, 10).empty());
    EXPECT_EQ(ids(catalog->jobs("f.pass_thumb = 0", false, 10)), (Ids{inMounted, inUnplugged}));
    catalog->endScan(mounted);
    EXPECT_EQ(ids(catalog->jobs("f.pass_thumb = 0", true, 10)), (Ids{inMounted}));
}

TEST_F(CatalogJobs, EachPassFindsItsWorkThroughItsPartialIndex) {
    const auto checkPlans = [&] {
        for (const auto* pass : BackgroundPass::all) {
            if (pass->jobClause.empty()) continue;
            SCOPED_TRACE(std::string(pass->name));
            const auto detail = plan(catalog->jobsSQL(pass->jobClause));
            EXPECT_NE(detail.find("USING INDEX " + std::string(pass->index) + " "), std::string::npos) << detail;
            EXPECT_EQ(detail.find("TEMP B-TREE"), std::string::npos) << detail;
        }
    };
    checkPlans();
    // The same once the database has statistics of a drive with most of its work done.
    const auto drive = addDrive("Disk", true, "/media/disk");
    for (int i = 0; i < 200; ++i) addFile(drive, "file" + std::to_string(i) + (i % 3 ? ".jpg" : ".mov"));
    execute("UPDATE files SET pass_thumb = 1, pass_text = 1, pass_ocr = 1, pass_tags = 1, pass_vec = 1, pass_meta = 1, "
        "pass_scene = 1, pass_speech = 1, pass_faces = 1, pkg = 0 WHERE id % 10 <> 0");
    catalog->pool().write([](Connection& db) { db.execute("ANALYZE"); });
    checkPlans();
}

TEST_F(CatalogJobs, TheLimitTakesTheLowestIdsAcrossDrives) {
    const auto a = addDrive("A", true, "/media/a");
    const auto b = addDrive("B");
    Ids all;
    for (int i = 0; i < 6; ++i) all.push_back(addFile(i % 2 ? b : a, "f" + std::to_string(i) + ".jpg"));
    EXPECT_EQ(ids(catalog->jobs("f.pass_thumb = 0", false, 3)), (Ids{all[0], all[1], all[2]}));
    EXPECT_EQ(ids(catalog->jobs("f.pass_thumb = 0", true, 2)), (Ids{all[0], all[2]}));
    EXPECT_EQ(ids(catalog->jobs("f.pass_thumb = 0", false, 100)), all);
}

TEST_F(CatalogJobs, SetPassWritesOnlyPassColumnsAndThePackageMark) {
    const auto drive = addDrive("Disk", true, "/media/disk");
    const auto file = addFile(drive, "a.jpg");
    catalog->setPass("pass_ocr", 2, fileRow(file));
    catalog->setPass(BackgroundPass::faces.column, 3, fileRow(file));
    catalog->setPass("pkg", 2, fileRow(file));
    EXPECT_EQ(catalog->file(file)->passOCR, 2);
    EXPECT_EQ(catalog->file(file)->passFaces, 3);
    EXPECT_EQ(catalog->file(file)->pkg, 2);
    EXPECT_NO_THROW(catalog->setPass("pass_thumb", 1, fileRow(file + 1000)));
    EXPECT_THROW(catalog->setPass("pass_ocr = 0, name", 1, fileRow(file)), std::invalid_argument);
    EXPECT_THROW(catalog->setPass("size", 1, fileRow(file)), std::invalid_argument);
    EXPECT_EQ(catalog->file(file)->name, "a.jpg");
}

// A pass's outcome is of the file as its job read it: a row changed or moved since then
// is another version, left as it is (and to do).
TEST_F(CatalogJobs, SetPassLandsOnlyOnTheVersionOfTheFileThatWasRead) {
    const auto drive = addDrive("Disk", true, "/media/disk");
    const auto file = addFile(drive, "a.jpg");
    const auto read = fileRow(file);
    // The last: a folder of the file's name, size and time in its place.
    for (const char* change : {"size = size + 1", "modified = modified + 1", "path = 'b.jpg'", "is_dir = 1"}) {
        execute("UPDATE files SET " + std::string(change) + " WHERE id = ?", {file});
        EXPECT_FALSE(catalog->setPass("pass_thumb", 2, read)) << change;
        EXPECT_EQ(catalog->file(file)->passThumb, 0) << change;
        execute("UPDATE files SET size = ?, modified = ?, path = ?, is_dir = 0 WHERE id = ?",
                {read.size, read.modified, read.path, file});
    }
    EXPECT_TRUE(catalog->setPass("pass_thumb", 2, read));
    EXPECT_EQ(catalog->file(file)->passThumb, 2);
}

class JobGone : public ::testing::Test {
protected:
    test::TempDirectory dir{"pebblenook-gone"};

    static Drive mountedAt(const std::filesystem::path& root) {
        Drive drive;
        drive.isMounted = true;
        drive.mountPath = root.string();
        return drive;
    }
};

TEST_F(JobGone, ExistingFileIsNotGone) {
    const auto file = dir.write("photo.jpg", "x");
    const auto drive = mountedAt(dir.path());
    EXPECT_FALSE(Job::gone(file, drive));
    std::filesystem::create_symlink(dir / "nowhere", dir / "link");
    EXPECT_FALSE(Job::gone(dir / "link", drive)) << "a dangling link is still something at the path";
}

TEST_F(JobGone, DeletedFileOnAMountedDriveIsGone) {
    // A real mount: the one that holds the temporary folder, with the file's path below it.
    const auto mount = platform::MountTable::read().entryContaining(dir.path());
    ASSERT_TRUE(mount) << "no mount holds " << dir.path();
    const auto file = dir.write("deleted.jpg", "x");
    std::filesystem::remove(file);
    const auto drive = mountedAt(mount->mountPoint);
    const Job job{FileRecord{}, drive};
    EXPECT_TRUE(Job::gone(file, drive));
    EXPECT_FALSE(Job::gone(std::nullopt, drive));
    (void)job;
}

TEST_F(JobGone, AMountFolderWithNothingMountedOnItIsNotAGoneDrive) {
    // The temporary folder exists but is no mount point: an unmounted drive's leftover folder.
    const auto drive = mountedAt(dir.path());
    EXPECT_FALSE(Job::gone(dir / "photo.jpg", drive));

    // The same folder listed in a mount table is a drive still there.
    const auto table = platform::MountTable::parse("36 35 8:17 / " + dir.path().string() +
                                                   " rw,nosuid - ext4 /dev/sdb1 rw\n");
    EXPECT_TRUE(Job::gone(dir / "photo.jpg", drive, table));
}

TEST_F(JobGone, UnpluggedOrUnknownDrivesNeverMakeAFileGone) {
    auto drive = mountedAt(dir.path());
    const auto table = platform::MountTable::parse("36 35 8:17 / " + dir.path().string() + " rw - ext4 /dev/sdb1 rw\n");
    const auto missing = dir / "photo.jpg";

    auto unplugged = drive;
    unplugged.isMounted = false;
    EXPECT_FALSE(Job::gone(missing, unplugged, table));
    auto noPath = drive;
    noPath.mountPath.reset();
    EXPECT_FALSE(Job::gone(missing, noPath, table));
    // Unplugged after the query: the mount root itself is gone.
    auto pulled = mountedAt(dir / "pulled");
    EXPECT_FALSE(Job::gone(dir / "pulled" / "photo.jpg", pulled, table));
}

TEST_F(JobGone, AFolderDriveIsThereWhileItsFolderExists) {
    auto drive = mountedAt(dir.path());
    drive.folderPath = dir.path().string();
    EXPECT_TRUE(Job::gone(dir / "photo.jpg", drive, platform::MountTable()));
    drive.mountPath = (dir / "removed").string();
    EXPECT_FALSE(Job::gone(dir / "removed" / "photo.jpg", drive, platform::MountTable()));
}

TEST(ResumeOnce, TheFirstResultWinsAndLaterOnesAreDropped) {
    std::promise<int> promise;
    auto future = promise.get_future();
    ResumeOnce<int> once(std::move(promise));
    once.resume(1);
    once.resume(2);
    once.resume(std::make_exception_ptr(std::runtime_error("late")));
    EXPECT_EQ(future.get(), 1);

    std::promise<int> failing;
    auto failed = failing.get_future();
    ResumeOnce<int> error(std::move(failing));
    error.resume(std::make_exception_ptr(std::runtime_error("request failed")));
    error.resume(3);
    EXPECT_THROW(failed.get(), std::runtime_error);
}

TEST(ResumeOnce, RacingCompletionsResumeExactlyOnce) {
    for (int round = 0; round < 50; ++round) {
        std::promise<int> promise;
        auto future = promise.get_future();
        ResumeOnce<int> once(std::move(promise));
        std::vector<std::jthread> threads;
        for (int i = 0; i < 4; ++i) threads.emplace_back([&once, i] { once.resume(i); });
        threads.clear();
        const int value = future.get();
        EXPECT_GE(value, 0);
        EXPECT_LT(value, 4);
    }
}

} // namespace
