#include "PebblenookCore/Catalog/Date.hpp"
#include "PebblenookCore/Catalog/DuplicatePolicy.hpp"
#include "PebblenookCore/Platform/ChildProcess.hpp"
#include "PebblenookCore/Work/HashWorker.hpp"
#include "Support/CatalogFixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <stdexcept>

using namespace pebblenook;

namespace {

// The same seed always gives the same bytes, so two calls with one seed make identical copies and
// different seeds make files that differ.
std::string randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (auto& byte : bytes) byte = char(random());
    return bytes;
}

// The bytes the fingerprint covers, laid out by hand.
std::string sampledMessage(const std::string& contents) {
    const auto size = contents.size();
    std::string message = std::to_string(size) + "|";
    // 196608 is three windows of 65536; a file up to that size is covered whole, so 196608 takes
    // this branch and 196609 the windowed one.
    if (size <= 196608) return message + contents;
    // Start, middle and end windows; for 1000000 bytes the offsets are 0, 467232 and 934464.
    for (const std::size_t offset : {std::size_t(0), size / 2 - 32768, size - 65536}) {
        message += contents.substr(offset, 65536);
    }
    return message;
}

TEST(HashWorkerFingerprint, MatchesOpensslOverTheSampledBytes) {
    test::TempDirectory dir("pebblenook-hash");
    // Sizes on both sides of the 196608 boundary, plus an empty file.
    for (const std::size_t size : {0, 1000, 196608, 196609, 262144, 1000000}) {
        SCOPED_TRACE(size);
        const auto contents = randomBytes(size, unsigned(size));
        const auto file = dir.write("file-" + std::to_string(size), contents);
        const auto message = dir.write("message-" + std::to_string(size), sampledMessage(contents));
        const auto openssl = platform::ChildProcess::run("/usr/bin/openssl", {"dgst", "-sha256", "-r", message.string()},
                                                         std::chrono::seconds(60));
        ASSERT_TRUE(openssl && openssl->exitStatus == 0);

        const auto fingerprint = HashWorker::sampleHash(file, std::int64_t(size));
        // openssl -r prints the hex digest first, so the fingerprint is the first 32 hex digits of
        // the SHA-256 of the sampled message.
        EXPECT_EQ(fingerprint, openssl->standardOutput.substr(0, 32));
        EXPECT_EQ(fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}

TEST(HashWorkerFingerprint, EqualOutsideTheWindowsMeansEqual) {
    test::TempDirectory dir("pebblenook-hash");
    auto contents = randomBytes(1000000, 7);
    const auto first = dir.write("a/first.mov", contents);
    // With 1000000 bytes the first window ends at 65535 and the middle one starts at 467232, so
    // byte 300000 is read by no window.
    contents[300000] ^= 1;  // between the first and the middle window
    const auto second = dir.write("b/second.mov", contents);
    contents[500000] ^= 1;  // inside the middle window
    const auto third = dir.write("third.mov", contents);
    EXPECT_EQ(HashWorker::sampleHash(first, 1000000), HashWorker::sampleHash(second, 1000000));
    EXPECT_NE(HashWorker::sampleHash(first, 1000000), HashWorker::sampleHash(third, 1000000));
    // A missing file gives a system error, while a size larger than the file's length gives a
    // runtime error, because the end window then runs past the end.
    EXPECT_THROW(HashWorker::sampleHash(dir / "absent.mov", 1000000), std::system_error);
    EXPECT_THROW(HashWorker::sampleHash(first, 1000001), std::runtime_error) << "a window past the end";
}

class HashWorkerBatch : public test::CatalogFixture {
protected:
    // Rows of this size and above take part in hashing; big - 1 is the size that must be skipped.
    static constexpr std::int64_t big = DuplicatePolicy::minimumSize;

    test::TempDirectory volume{"pebblenook-hash-volume"};
    std::filesystem::path root = volume / "drive";
    // Declared after volume and root because it is built from them, so it relies on members being
    // initialised in declaration order.
    std::int64_t drive = folderDrive("Folder", root);
    Diagnostics diagnostics;

    std::int64_t folderDrive(const std::string& name, const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        const auto id = addDrive(name, true, folder.string());
        execute("UPDATE drives SET folder_path = ? WHERE id = ?", {folder.string(), id});
        return id;
    }
    // A file on the drive and its row with the size given (the real length unless told).
    std::int64_t place(const std::string& path, const std::string& contents, std::optional<std::int64_t> size = {}) {
        std::ofstream(root / path, std::ios::binary) << contents;
        return addFile(drive, path, size.value_or(std::int64_t(contents.size())));
    }
    // Empty optional when the column is NULL or no row matches; an empty string is what the worker
    // stores for a file it could not fingerprint.
    std::optional<std::string> hashOf(std::int64_t fileId) {
        return catalog->pool().read([&](Connection& db) {
            std::optional<std::string> hash;
            db.forEach("SELECT hash FROM files WHERE id = ?", {fileId},
                       [&](const Row& row) { hash = row.optional<std::string>("hash"); });
            return hash;
        });
    }
    std::int64_t failures(std::int64_t fileId) {
        return count("SELECT count(*) FROM read_failures WHERE file_id = " + std::to_string(fileId));
    }
    // By default the mount table is empty, which suits a folder drive whose folder alone shows it
    // is present.
    HashWorker worker(HashWorker::Sampler sampler = HashWorker::sampleHash,
                      HashWorker::MountReader mounts = [] { return platform::MountTable(); }) {
        return HashWorker(catalog, diagnostics, std::move(mounts), std::move(sampler));
    }
};

TEST_F(HashWorkerBatch, FingerprintsCopiesAndMarksWhatCannotBeRead) {
    const auto contents = randomBytes(3 * big, 1);
    const auto copy1 = place("copy1.mov", contents);
    const auto copy2 = place("copy2.mov", contents);
    // Only 2*big bytes are on disk but the row claims 4*big; partner.mov gives it a same-size
    // twin, so it is sampled with a size past its end.
    const auto shrunk = place("shrunk.mov", contents.substr(0, 2 * big), 4 * big);
    place("partner.mov", randomBytes(4 * big, 2));
    // A row with no file, paired by size with other-deleted.mov.
    const auto deleted = addFile(drive, "deleted.mov", 5 * big);
    addFile(drive, "other-deleted.mov", 5 * big);
    const auto lonely = place("lonely.mov", randomBytes(6 * big, 3));
    const auto small = place("small.mov", randomBytes(big - 1, 4));
    place("small-twin.mov", randomBytes(big - 1, 5));
    execute("INSERT INTO read_failures (file_id, drive_id, at, error) VALUES (?, ?, 0, 'old')", {copy1, drive});

    auto hashes = worker();
    EXPECT_EQ(hashes.name(), "hashes");
    // The six files that share a size with another: both copies, shrunk and partner, and the two
    // deleted rows. lonely.mov and the two small files are left out.
    EXPECT_EQ(hashes.runBatch(16, {}), 6);

    ASSERT_TRUE(hashOf(copy1) && hashOf(copy1)->size() == 32);
    EXPECT_EQ(hashOf(copy1), hashOf(copy2));
    EXPECT_EQ(failures(copy1), 0) << "a file that reads again loses its failure";
    EXPECT_EQ(hashOf(shrunk), "") << "a window past the end of a file that shrank";
    EXPECT_EQ(failures(shrunk), 1);
    EXPECT_EQ(hashOf(deleted), "");
    EXPECT_EQ(failures(deleted), 0);
    EXPECT_EQ(hashOf(lonely), std::nullopt) << "no other file of its size";
    EXPECT_EQ(hashOf(small), std::nullopt) << "below the minimum";
    EXPECT_TRUE(diagnostics.inFlight().empty());
    EXPECT_EQ(hashes.runBatch(16, {}), 0);

    // A stop already requested before the batch starts must leave every reset row untouched.
    std::stop_source stopped;
    stopped.request_stop();
    execute("UPDATE files SET hash = NULL");
    EXPECT_EQ(hashes.runBatch(16, stopped.get_token()), 0);
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE hash IS NOT NULL"), 0);
}

TEST_F(HashWorkerBatch, TakesTheLargestFilesFirst) {
    for (int i = 1; i <= 3; ++i) {
        place("a" + std::to_string(i), randomBytes(std::size_t(i * big), i));
        place("b" + std::to_string(i), randomBytes(std::size_t(i * big), 10 + i));
    }
    std::vector<std::int64_t> sizes;
    auto hashes = worker([&](const std::filesystem::path& url, std::int64_t size) {
        sizes.push_back(size);
        return HashWorker::sampleHash(url, size);
    });
    // A limit of 3 over six files: the first batch takes both 3*big files and one 2*big, the
    // second takes the rest.
    EXPECT_EQ(hashes.runBatch(3, {}), 3);
    EXPECT_EQ(hashes.runBatch(3, {}), 3);
    // The recorded order shows the largest sizes sampled first, across batches and within each
    // one.
    EXPECT_EQ(sizes, (std::vector<std::int64_t>{3 * big, 3 * big, 2 * big, 2 * big, big, big}));
}

// The drive is pulled by a stand-in reader that removes the drive's folder and fails.
TEST_F(HashWorkerBatch, FakeReaderFileOfAPulledDriveStaysToDo) {
    const auto first = place("first.mov", randomBytes(2 * big, 1));
    const auto second = place("second.mov", randomBytes(2 * big, 2));
    // Renaming the root makes the folder drive look pulled by the time the error comes back, so
    // the error is put down to the drive and not the files.
    auto hashes = worker([&](const std::filesystem::path&, std::int64_t) -> std::string {
        std::filesystem::rename(root, volume / "pulled");
        throw std::system_error(EIO, std::generic_category(), "cannot read the file");
    });
    EXPECT_EQ(hashes.runBatch(16, {}), 0);
    EXPECT_EQ(hashOf(first), std::nullopt);
    EXPECT_EQ(hashOf(second), std::nullopt);
    EXPECT_EQ(count("SELECT count(*) FROM read_failures"), 0);
    EXPECT_TRUE(diagnostics.inFlight().empty());
}

// A drive mounted at its path per a mount table given to the worker, with a reader that fails.
TEST_F(HashWorkerBatch, FakeReaderFailureOnAMountedDriveIsRecorded) {
    const auto mountPath = volume / "mounted";
    std::filesystem::create_directories(mountPath);
    const auto disk = addDrive("Disk", true, mountPath.string());
    std::ofstream(mountPath / "a.mov") << "x";
    std::ofstream(mountPath / "b.mov") << "x";
    const auto a = addFile(disk, "a.mov", big);
    const auto b = addFile(disk, "b.mov", big);
    // One line in /proc/self/mountinfo form whose mount point is mountPath, so the worker sees
    // this drive as mounted.
    const auto table = platform::MountTable::parse("36 35 8:17 / " + mountPath.string() +
                                                   " rw,relatime shared:1 - ext4 /dev/sdb1 rw\n");
    auto hashes = worker([](const std::filesystem::path&, std::int64_t) -> std::string {
        throw std::system_error(EIO, std::generic_category(), "cannot read the file");
    }, [&] { return table; });
    // The files exist and the drive is mounted, so each EIO counts as a failure to read the file.
    EXPECT_EQ(hashes.runBatch(16, {}), 2);
    EXPECT_EQ(hashOf(a), "");
    EXPECT_EQ(hashOf(b), "");
    // The stored text is the system_error's message, so it begins with the given text and a colon.
    EXPECT_EQ(count("SELECT count(*) FROM read_failures WHERE error LIKE 'cannot read the file: %' AND drive_id = " +
                    std::to_string(disk)),
              2);

    // Unmounted: the folder outlives the mount, and the files wait.
    execute("UPDATE files SET hash = NULL");
    execute("DELETE FROM read_failures");
    auto unmounted = worker([](const std::filesystem::path&, std::int64_t) -> std::string {
        throw std::system_error(EIO, std::generic_category(), "cannot read the file");
    });
    // With the empty default mount table the still-existing folder does not make the drive
    // present, so nothing is read or recorded.
    EXPECT_EQ(unmounted.runBatch(16, {}), 0);
    EXPECT_EQ(hashOf(a), std::nullopt);
    EXPECT_EQ(count("SELECT count(*) FROM read_failures"), 0);
}

// A loose cable: the files it failed are read again when the drive comes back, not before;
// those that read fine lose their failure, and the warning goes with the last of them.
TEST_F(HashWorkerBatch, FakeReaderFailuresAreReadAgainWhenTheDriveComesBack) {
    const auto first = place("first.mov", randomBytes(2 * big, 1));
    const auto second = place("second.mov", randomBytes(2 * big, 2));
    const auto worn = place("worn.mov", randomBytes(2 * big, 3));
    const auto deleted = addFile(drive, "deleted.mov", 2 * big);
    // Sets first_seen to now so the drive's health shows no backup warning; warnings() can then be
    // checked empty at the end.
    execute("UPDATE drives SET first_seen = ?", {secondsSince1970(currentDate())});  // no backup warning yet
    std::set<std::string> failing = {"first.mov", "second.mov", "worn.mov"};
    auto hashes = worker([&](const std::filesystem::path& url, std::int64_t size) {
        if (failing.contains(url.filename().string())) {
            throw std::system_error(EIO, std::generic_category(), "cannot read the file");
        }
        return HashWorker::sampleHash(url, size);
    });
    // Three failures plus deleted.mov, which gets an empty hash without a failure row.
    EXPECT_EQ(hashes.runBatch(16, {}), 4);
    EXPECT_EQ(catalog->health(drive)->readFailures, 3);

    failing = {"worn.mov"};
    EXPECT_EQ(hashes.runBatch(16, {}), 0) << "not read again while the drive stays";
    // Recording a new mount is what makes failed files due again.
    catalog->recordMount(drive, std::nullopt, 0, 0);
    EXPECT_EQ(hashes.runBatch(16, {}), 3);
    EXPECT_EQ(hashOf(first), HashWorker::sampleHash(root / "first.mov", 2 * big));
    EXPECT_EQ(hashOf(second), HashWorker::sampleHash(root / "second.mov", 2 * big));
    EXPECT_EQ(failures(first) + failures(second), 0);
    EXPECT_EQ(hashOf(worn), "");
    EXPECT_EQ(failures(worn), 1);
    EXPECT_EQ(hashOf(deleted), "") << "a file gone from the drive is no failure to read again";
    EXPECT_EQ(catalog->health(drive)->readFailures, 1);

    failing.clear();
    catalog->recordMount(drive, std::nullopt, 0, 0);
    // Only worn.mov is due, and once it reads its failure goes and takes the drive's last warning
    // with it.
    EXPECT_EQ(hashes.runBatch(16, {}), 1);
    EXPECT_EQ(catalog->health(drive)->warnings(), std::vector<std::string>{});
}

TEST_F(HashWorkerBatch, ReadFailuresKeepOneRowPerFileWithAShortText) {
    const auto file = place("f.mov", "x", big);
    catalog->recordReadFailure(fileRow(file), "first");
    catalog->recordReadFailure(fileRow(file), std::string(400, 'e'));
    EXPECT_EQ(count("SELECT count(*) FROM read_failures"), 1);
    // The 400-character text is cut to 300, and the second record replaces the first instead of
    // adding a row.
    EXPECT_EQ(count("SELECT length(error) FROM read_failures"), 300);
    catalog->recordReadFailure(fileRow(file + 100), "no such file");  // dropped, not thrown
    catalog->clearReadFailure(file);
    EXPECT_EQ(count("SELECT count(*) FROM read_failures"), 0);
}

} // namespace
