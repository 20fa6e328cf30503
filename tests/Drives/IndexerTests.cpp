#include "PebblenookCore/Catalog/UnreadFolders.hpp"
#include "PebblenookCore/Drives/DriveRows.hpp"
#include "PebblenookCore/Drives/IndexWalk.hpp"
#include "PebblenookCore/Drives/Indexer.hpp"
#include "PebblenookCore/Platform/DirectoryReader.hpp"
#include "PebblenookCore/Platform/MountTable.hpp"
#include "Support/CatalogFixture.hpp"
#include "Support/Gate.hpp"
#include "Support/InjectedFactsFailureReader.hpp"
#include "Support/OrdinaryUser.hpp"
#include "Support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace pebblenook;

namespace {

using ScopedEnv = test::ScopedEnvironment;

// A real reader whose listing of some folders fails with an error of the test's
// choosing (EIO unless named), and whose drive, when the test says so, has gone away.
class InjectedFailureReader : public platform::DirectoryReader {
public:
    InjectedFailureReader(const std::filesystem::path& root, std::map<std::string, std::errc> failing,
                          std::error_code rootProblem = {})
        : DirectoryReader(root), failing_(std::move(failing)), rootProblem_(rootProblem) {}
    InjectedFailureReader(const std::filesystem::path& root, const std::set<std::string>& failing)
        : DirectoryReader(root) {
        for (const auto& path : failing) failing_[path] = std::errc::io_error;
    }
    std::vector<Entry> list(std::string_view relative, std::error_code& error) const override {
        if (const auto found = failing_.find(std::string(relative)); found != failing_.end()) {
            error = std::make_error_code(found->second);
            return {};
        }
        return DirectoryReader::list(relative, error);
    }
    std::error_code probeRoot(const std::filesystem::path& rootPath) const override {
        return rootProblem_ ? rootProblem_ : DirectoryReader::probeRoot(rootPath);
    }

private:
    std::map<std::string, std::errc> failing_;
    std::error_code rootProblem_;
};

// A real reader whose listing of one folder waits until the test lets it go.
class WaitingReader : public platform::DirectoryReader {
public:
    WaitingReader(const std::filesystem::path& root, std::string folder, std::shared_ptr<test::Gate> gate)
        : DirectoryReader(root), folder_(std::move(folder)), gate_(std::move(gate)) {}
    std::vector<Entry> list(std::string_view relative, std::error_code& error) const override {
        if (relative == folder_) gate_->pass();
        return DirectoryReader::list(relative, error);
    }

private:
    std::string folder_;
    std::shared_ptr<test::Gate> gate_;
};

class IndexerTest : public test::CatalogFixture {
protected:
    test::TempDirectory drive{"pebblenook-drive"};
    std::int64_t driveId = addDrive("Drive");
    Indexer indexer{catalog};
    std::vector<IndexProgress> reports;

    void SetUp() override { indexer.walkThreadCount = 3; }

    IndexProgress walk(std::stop_token stop = {}, std::optional<std::uint64_t> rootDevice = std::nullopt) {
        reports.clear();
        return indexer.fastLane(
            driveId, drive.path(), [this](const IndexProgress& p) { reports.push_back(p); }, stop, rootDevice);
    }
    std::set<std::string> paths() {
        std::set<std::string> out;
        catalog->pool().read([&](Connection& db) {
            db.forEach("SELECT path FROM files WHERE drive_id = ?", {driveId},
                       [&](const Row& row) { out.insert(row.get<std::string>("path")); });
        });
        return out;
    }
    std::string passes(const std::string& path) {
        return catalog->pool().read([&](Connection& db) {
            return *db.fetchOne<std::string>(
                "SELECT * FROM files WHERE drive_id = ? AND path = ?", {driveId, path}, [](const Row& row) {
                    std::string s;
                    for (const char* c : {"pass_thumb", "pass_text", "pass_ocr", "pass_tags", "pass_vec", "pass_scene",
                                          "pass_speech", "pass_meta", "pass_faces"}) {
                        s += std::to_string(row.get<int>(c));
                    }
                    return s;
                });
        });
    }
    std::int64_t scalar(const std::string& sql) { return count(sql); }

    // A walk of the test drive made directly, for what fastLane decides from the host.
    IndexWalk::Setup walkSetup() {
        IndexWalk::Setup setup;
        setup.indexer = &indexer;
        setup.catalog = catalog;
        setup.driveId = driveId;
        setup.gen = 1;
        setup.rootPath = drive.path();
        setup.threads = 3;
        return setup;
    }
    // A rescan of the test drive in generation `gen`, run directly, its rows read in parts
    // of at least `rowsPerPart` ids.
    std::unique_ptr<IndexWalk> rescanWalk(std::int64_t gen, std::int64_t rowsPerPart) {
        auto setup = walkSetup();
        setup.gen = gen;
        setup.rowsPerPart = rowsPerPart;
        auto rescan = std::make_unique<IndexWalk>(std::move(setup), std::make_unique<platform::DirectoryReader>(drive.path()));
        rescan->run();
        return rescan;
    }
};

TEST(IndexerSettings, DefaultsAndFixedLists) {
    test::TempDirectory dir;
    Indexer indexer(std::make_shared<Catalog>(CatalogPaths(dir / "root")));
    EXPECT_EQ(indexer.batchSize, 2000);
    EXPECT_TRUE(indexer.skipWindowsSystem);
    EXPECT_FALSE(indexer.stopAfter);
    EXPECT_FALSE(indexer.walkThreadCount);
    EXPECT_EQ(indexer.excludedFolderNames.size(), 35u);
    EXPECT_EQ(indexer.excludedWindowsTopLevel.size(), 21u);
    EXPECT_EQ(indexer.excludedSystemTopLevel,
              (std::set<std::string, std::less<>>{"Library", "System", "private", "usr", "bin", "sbin", "etc", "var",
                                                  "tmp", "cores", "opt", "dev", "Volumes", "Applications"}));
    for (const char* name : {"proc", "sys", "run", "boot", "lib", "media", "mnt"}) {
        EXPECT_TRUE(indexer.excludedLinuxRootTopLevel.count(name)) << name;
    }
    EXPECT_TRUE(indexer.excludedFolderNames.count("Caches"));
    EXPECT_FALSE(indexer.excludedFolderNames.count("caches"));
    EXPECT_EQ(Indexer::junkFileNames().size(), 5u);
    EXPECT_EQ(Indexer::junkFileExts().size(), 3u);
    EXPECT_EQ(Indexer::unityCacheFolders().size(), 4u);
    EXPECT_EQ(Indexer::resumeWindow, 604800);
}

TEST(IndexerSettings, WalkThreadsFromTheEnvironment) {
    const std::vector<std::pair<const char*, std::optional<int>>> cases = {
        {"12", 12}, {"+5", 5}, {"0", std::nullopt},  {"-3", std::nullopt}, {" 8", std::nullopt},
        {"x", std::nullopt}, {"", std::nullopt}, {"8x", std::nullopt},
        // A huge value is capped rather than starting thousands of threads.
        {"100000", Indexer::maximumWalkThreads}, {"99999999999999999999999", std::nullopt}};
    for (const auto& [value, expected] : cases) {
        ScopedEnv env("PEBBLENOOK_WALK_THREADS", value);
        EXPECT_EQ(Indexer::walkThreadsFromEnvironment(), expected) << '"' << value << '"';
    }
    ScopedEnv env("PEBBLENOOK_WALK_THREADS", nullptr);
    EXPECT_EQ(Indexer::walkThreadsFromEnvironment(), std::nullopt);
}

TEST_F(IndexerTest, WalksATreeWithSkipRulesLinksAndPackages) {
    drive.write("Photos/beach.JPG", "jpeg");
    drive.write("Photos/scan.psd", "psd");
    drive.write("Video/clip.mov", "mov");
    drive.write("Music/song.mp3", "mp3");
    drive.write("Docs/report.pdf", "pdf");
    drive.write("Docs/notes.txt", "txt");
    drive.write("Docs/deck.pptx", "pptx");
    drive.write("misc.zip", "zip");
    drive.write("Docs/Ärzte.ÜBER", "unicode extension");
    drive.write("Code/node_modules/lib/index.js", "js");
    drive.write("Code/app/node_modules/x.js", "js");
    drive.write("Code/app/main.pyc", "pyc");
    drive.write("Code/.git/config", "git");
    drive.write(".hidden/file.txt", "hidden");
    drive.write("Photos/Thumbs.DB", "junk");
    drive.write("Caches/a.txt", "skipped");
    drive.write("caches/b.txt", "walked");
    drive.write("Game/ProjectSettings/p.asset", "p");
    drive.write("Game/Library/cache.bin", "c");
    drive.write("Game/Assets/hero.png", "png");
    drive.write("Library/kept.txt", "external disks keep their Library");
    drive.write("Demo.app/Contents/Info.plist", "plist");
    std::filesystem::create_directory_symlink(drive / "Photos", drive / "PhotoLink");
    std::filesystem::create_symlink(drive / "misc.zip", drive / "misc-link.zip");

    const auto report = walk();
    EXPECT_TRUE(report.finished);
    EXPECT_EQ(paths(), (std::set<std::string>{"Photos", "Photos/beach.JPG", "Photos/scan.psd", "Video", "Video/clip.mov",
                                              "Music", "Music/song.mp3", "Docs", "Docs/report.pdf", "Docs/notes.txt",
                                              "Docs/deck.pptx", "Docs/Ärzte.ÜBER", "misc.zip", "Code", "Code/app", "caches",
                                              "caches/b.txt", "Game", "Game/ProjectSettings",
                                              "Game/ProjectSettings/p.asset", "Game/Assets", "Game/Assets/hero.png",
                                              "Library", "Library/kept.txt", "Demo.app"}));
    EXPECT_EQ(report.added, 25);
    EXPECT_EQ(report.scanned, 25);
    EXPECT_EQ(scalar("SELECT count(*) FROM files WHERE ext = 'über'"), 1);

    // Initial background passes by kind: thumb text ocr tags vec scene speech meta faces.
    EXPECT_EQ(passes("Photos/beach.JPG"), "020002200");
    EXPECT_EQ(passes("Photos/scan.psd"), "022002200");
    EXPECT_EQ(passes("Video/clip.mov"), "022000000");
    EXPECT_EQ(passes("Music/song.mp3"), "222202022");
    EXPECT_EQ(passes("Docs/report.pdf"), "000202222");
    EXPECT_EQ(passes("Docs/notes.txt"), "202202222");
    EXPECT_EQ(passes("Docs/deck.pptx"), "022202222");
    EXPECT_EQ(passes("Photos"), "222202222");
    EXPECT_EQ(scalar("SELECT pkg FROM files WHERE path = 'Demo.app'"), 1);
    EXPECT_EQ(scalar("SELECT is_dir FROM files WHERE path = 'Demo.app'"), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM files WHERE ext = 'jpg' AND kind = 'image'"), 1);

    // Names are searchable at once, and the walk left its record.
    EXPECT_EQ(scalar("SELECT count(*) FROM fts WHERE fts MATCH 'beach'"), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM fts"), 25);
    EXPECT_EQ(scalar("SELECT scan_open FROM drives"), 0);
    EXPECT_EQ(scalar("SELECT file_count FROM drives"), 14);
    EXPECT_EQ(scalar("SELECT files FROM drive_events WHERE kind = 'scan'"), 14);
    EXPECT_EQ(scalar("SELECT count(*) FROM scan_done"), 0);
    EXPECT_FALSE(catalog->notScanningSQL("d.id").size());

    // A second walk of the unchanged drive changes nothing.
    const auto again = walk();
    EXPECT_EQ(again.added, 0);
    EXPECT_EQ(again.changed, 0);
    EXPECT_EQ(again.removed, 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM drive_events WHERE kind = 'scan' AND files = 14"), 2);
}

TEST_F(IndexerTest, ALargeFolderIsWrittenInFewTransactions) {
    for (int i = 0; i < 4500; ++i) drive.write("big/file" + std::to_string(i) + ".txt");
    const auto report = walk();
    EXPECT_EQ(report.added, 4501);
    // One batch for the folder's 4500 entries, one for its finished mark, and the final report.
    ASSERT_LE(reports.size(), 3u);
    EXPECT_GE(reports.front().added, 4500);
    EXPECT_EQ(scalar("SELECT count(*) FROM fts"), 4501);
}

// A first walk writes most of its entries many to a statement and the rest one by one:
// both ways give a file the same row, and a group holding a path the drive has already
// falls back to the entry-by-entry way.
TEST_F(IndexerTest, AFirstWalkWritesTheSameRowsManyToAStatementAsOneByOne) {
    const std::vector<std::string> exts = {"jpg", "mov", "pdf", "txt", "wav", "zip", "docx", "heic", "mp3", ""};
    const auto name = [&](int i) {
        return std::string(i < 10 ? "0" : "") + std::to_string(i) + (exts[i % 10].empty() ? "" : "." + exts[i % 10]);
    };
    for (int i = 0; i < 8; ++i) drive.write("few/" + name(i));
    for (int i = 0; i < 70; ++i) drive.write("many/" + name(i));
    drive.write("many/sub/x.jpg");
    indexer.walkThreadCount = 1;
    EXPECT_EQ(walk().added, 82);
    EXPECT_EQ(scalar("SELECT count(*) FROM fts"), 82);
    for (const auto& ext : exts) {
        const auto rows = catalog->pool().read([&](Connection& db) {
            std::set<std::string> out;
            db.forEach("SELECT printf('%s %d %d %d %d %d%d%d%d%d%d%d%d%d', kind, is_dir, size, pkg, scan_gen, pass_thumb, "
                       "pass_text, pass_ocr, pass_tags, pass_vec, pass_scene, pass_speech, pass_meta, pass_faces) "
                       "FROM files WHERE ext = ? AND is_dir = 0",
                       {ext}, [&](const Row& row) { out.insert(row.at<std::string>(0)); });
            return out;
        });
        EXPECT_EQ(rows.size(), 1u) << "." << ext;
    }
    EXPECT_EQ(passes("many/sub"), passes("few"));

    // A rescan's upsert gives a new file the same row.
    const auto rowsByPath = [&] {
        return catalog->pool().read([&](Connection& db) {
            std::map<std::string, std::string> out;
            db.forEach("SELECT path, printf('%s %s %d %d %d %d %d%d%d%d%d%d%d%d%d', name, kind, is_dir, size, pkg, "
                       "scan_gen, pass_thumb, pass_text, pass_ocr, pass_tags, pass_vec, pass_scene, pass_speech, "
                       "pass_meta, pass_faces) FROM files WHERE path <> 'other.txt'",
                       {}, [&](const Row& row) { out[row.at<std::string>(0)] = row.at<std::string>(1); });
            return out;
        });
    };
    const auto firstWalkRows = rowsByPath();
    const auto talliesOf = [&] {
        return catalog->pool().read([&](Connection& db) {
            std::map<std::string, std::int64_t> out;
            db.forEach("SELECT printf('%d %s %d', is_dir, kind, todo), files FROM file_tally WHERE files > 0", {},
                       [&](const Row& row) { out[row.at<std::string>(0)] = row.at<std::int64_t>(1); });
            return out;
        });
    };
    const auto firstWalkTallies = talliesOf();
    execute("DELETE FROM files");
    addFile(driveId, "other.txt");
    {
        auto setup = walkSetup();
        setup.gen = 1;
        IndexWalk rescan(std::move(setup), std::make_unique<platform::DirectoryReader>(drive.path()));
        rescan.run();
        EXPECT_EQ(rescan.report().added, 82);
    }
    EXPECT_EQ(rowsByPath(), firstWalkRows);
    execute("DELETE FROM files WHERE path = 'other.txt'");
    EXPECT_EQ(talliesOf(), firstWalkTallies);

    // The drive holds one path of the first group already.
    execute("DELETE FROM files");
    addFile(driveId, "few/" + name(3));
    auto setup = walkSetup();
    setup.hadRows = false;
    setup.gen = 2;
    IndexWalk again(std::move(setup), std::make_unique<platform::DirectoryReader>(drive.path()));
    again.run();
    EXPECT_EQ(again.report().added, 81);
    EXPECT_EQ(scalar("SELECT count(*) FROM files WHERE scan_gen = 2"), 82);
}

TEST_F(IndexerTest, ChangedRemovedAndRenamedFiles) {
    drive.write("a.jpg", "a");
    drive.write("b.jpg", "b");
    drive.write("c.jpg", "c");
    walk();
    const auto idOf = [&](const std::string& path) {
        return scalar("SELECT id FROM files WHERE path = '" + path + "'");
    };
    catalog->pool().write([](Connection& db) {
        db.execute("UPDATE files SET pass_thumb = 1, pass_vec = 1, hash = 'abc' WHERE path IN ('a.jpg', 'b.jpg')");
    });
    const auto preview = catalog->paths().thumbURL(driveId, idOf("b.jpg"));
    std::filesystem::create_directories(preview.parent_path());
    std::ofstream(preview) << "jpeg";

    std::filesystem::last_write_time(drive / "a.jpg", std::filesystem::last_write_time(drive / "a.jpg") - std::chrono::hours(1));
    std::filesystem::remove(drive / "b.jpg");
    std::filesystem::rename(drive / "c.jpg", drive / "d.jpg");

    const auto report = walk();
    EXPECT_EQ(report.changed, 1);
    EXPECT_EQ(report.removed, 2);  // b deleted, c renamed away
    EXPECT_EQ(report.added, 1);    // d
    EXPECT_EQ(paths(), (std::set<std::string>{"a.jpg", "d.jpg"}));
    EXPECT_EQ(passes("a.jpg"), "020002200");
    EXPECT_EQ(scalar("SELECT hash IS NULL FROM files WHERE path = 'a.jpg'"), 1);
    EXPECT_FALSE(std::filesystem::exists(preview));
    EXPECT_EQ(scalar("SELECT count(*) FROM fts WHERE fts MATCH 'b'"), 0);
}

TEST_F(IndexerTest, AStoppedWalkResumesItsScan) {
    for (int i = 0; i < 30; ++i) drive.write("f" + std::to_string(i / 10) + "/x" + std::to_string(i) + ".txt");
    indexer.stopAfter = 10;
    const auto first = walk();
    EXPECT_FALSE(first.finished);
    EXPECT_EQ(first.scanned, 10);
    EXPECT_EQ(scalar("SELECT scan_open FROM drives"), 1);
    const auto gen = scalar("SELECT scan_gen FROM drives");

    indexer.stopAfter.reset();
    const auto second = walk();
    EXPECT_TRUE(second.finished);
    EXPECT_EQ(scalar("SELECT scan_gen FROM drives"), gen);
    EXPECT_EQ(paths().size(), 33u);
    EXPECT_EQ(second.removed, 0);
    EXPECT_EQ(scalar("SELECT scan_open FROM drives"), 0);
}

TEST_F(IndexerTest, ResumeWindowAndStopRequests) {
    drive.write("a.txt");
    const auto now = secondsSince1970(currentDate());
    const auto setOpen = [&](std::optional<double> startedAgo) {
        catalog->pool().write([&](Connection& db) {
            db.execute("UPDATE drives SET scan_gen = 5, scan_open = 1, scan_started = ?",
                       {startedAgo ? std::optional<double>(now - *startedAgo) : std::nullopt});
        });
    };
    std::stop_source stopped;
    stopped.request_stop();

    setOpen(604800 - 3600);
    walk(stopped.get_token());
    EXPECT_EQ(scalar("SELECT scan_gen FROM drives"), 5);
    setOpen(604800 + 1);
    walk(stopped.get_token());
    EXPECT_EQ(scalar("SELECT scan_gen FROM drives"), 6);
    setOpen(std::nullopt);
    const auto report = walk(stopped.get_token());
    EXPECT_EQ(scalar("SELECT scan_gen FROM drives"), 6);
    EXPECT_FALSE(report.finished);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(scalar("SELECT scan_open FROM drives"), 1);
}

TEST_F(IndexerTest, AFolderThatCannotBeListedKeepsEverythingBelowItAndTheWalkCompletes) {
    drive.write("A/B/deep/one.jpg");
    drive.write("A/B/two.jpg");
    drive.write("A/three.jpg");
    drive.write("C/four.jpg");
    walk();
    ASSERT_EQ(paths().size(), 8u);
    const auto gen = scalar("SELECT scan_gen FROM drives");
    execute("UPDATE drives SET last_indexed = NULL");

    indexer.openReader = [](const std::filesystem::path& root) {
        return std::make_unique<InjectedFailureReader>(root, std::set<std::string>{"A/B"});
    };
    std::filesystem::remove(drive / "C/four.jpg");
    std::filesystem::remove(drive / "A/B/two.jpg");
    const auto report = walk();
    // The walk completes without the folder and says so in its count of errors.
    EXPECT_TRUE(report.finished);
    EXPECT_TRUE(reports.back().finished);
    EXPECT_EQ(scalar("SELECT scan_open FROM drives"), 0);
    EXPECT_EQ(scalar("SELECT last_indexed IS NOT NULL FROM drives"), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM scan_done"), 0);
    // What could not be read is kept; what was read and is gone goes.
    EXPECT_EQ(report.removed, 1);
    EXPECT_EQ(paths(), (std::set<std::string>{"A", "A/B", "A/B/deep", "A/B/deep/one.jpg", "A/B/two.jpg",
                                              "A/three.jpg", "C"}));
    EXPECT_EQ(scalar("SELECT file_count FROM drives"), 3);
    EXPECT_EQ(scalar("SELECT errors FROM drive_events WHERE kind = 'scan' ORDER BY id DESC LIMIT 1"), 1);
    EXPECT_EQ(scalar("SELECT removed FROM drive_events WHERE kind = 'scan' ORDER BY id DESC LIMIT 1"), 1);
    EXPECT_EQ(UnreadFolders::of(*catalog, driveId), std::vector<std::string>{"A/B"});

    // Once the folder can be read again, what is gone from it goes too.
    indexer.openReader = [](const std::filesystem::path& root) { return std::make_unique<platform::DirectoryReader>(root); };
    drive.write("A/B/five.jpg");
    const auto next = walk();
    EXPECT_TRUE(next.finished);
    EXPECT_EQ(scalar("SELECT scan_gen FROM drives"), gen + 2);
    EXPECT_EQ(next.removed, 1);  // A/B/two.jpg
    EXPECT_EQ(paths(), (std::set<std::string>{"A", "A/B", "A/B/deep", "A/B/deep/one.jpg", "A/B/five.jpg",
                                              "A/three.jpg", "C"}));
    EXPECT_EQ(scalar("SELECT errors FROM drive_events WHERE kind = 'scan' ORDER BY id DESC LIMIT 1"), 0);
    EXPECT_TRUE(UnreadFolders::of(*catalog, driveId).empty());
}

TEST_F(IndexerTest, AFolderThatVanishedMidWalkGoesWithEverythingBeneathIt) {
    drive.write("Gone/old/a.jpg");
    drive.write("Gone/b.jpg");
    drive.write("Stays/c.jpg");
    walk();
    ASSERT_EQ(paths().size(), 6u);
    // Listed by its parent, gone (or no folder any more) by the time it is read itself.
    for (const auto error : {std::errc::no_such_file_or_directory, std::errc::not_a_directory}) {
        SCOPED_TRACE(int(error));
        indexer.openReader = [error](const std::filesystem::path& root) {
            return std::make_unique<InjectedFailureReader>(root, std::map<std::string, std::errc>{{"Gone", error}});
        };
        const auto report = walk();
        EXPECT_TRUE(report.finished);
        EXPECT_EQ(paths(), (std::set<std::string>{"Stays", "Stays/c.jpg"}));
        EXPECT_EQ(scalar("SELECT errors FROM drive_events WHERE kind = 'scan' ORDER BY id DESC LIMIT 1"), 1);
        EXPECT_EQ(scalar("SELECT file_count FROM drives"), 1);
        indexer.openReader = [](const std::filesystem::path& root) { return std::make_unique<platform::DirectoryReader>(root); };
        walk();
    }
}

TEST_F(IndexerTest, AWalkWhoseDriveWentAwayEndsUnfinishedSweepsNothingAndIsResumed) {
    drive.write("A/one.jpg");
    drive.write("B/two.jpg");
    drive.write("C/three.jpg");
    walk();
    const auto gen = scalar("SELECT scan_gen FROM drives");
    const auto events = scalar("SELECT count(*) FROM drive_events");
    std::filesystem::remove(drive / "A/one.jpg");

    // Folders fail, and the root itself says the disk is gone (or another file system stands there now).
    for (const auto gone : {std::errc::no_such_device, std::errc::io_error, std::errc::no_such_device_or_address}) {
        SCOPED_TRACE(int(gone));
        indexer.openReader = [gone](const std::filesystem::path& root) {
            return std::make_unique<InjectedFailureReader>(root, std::map<std::string, std::errc>{{"B", gone}, {"C", gone}},
                                                           std::make_error_code(gone));
        };
        const auto report = walk();
        EXPECT_FALSE(report.finished);
        EXPECT_FALSE(reports.back().finished);
        EXPECT_EQ(report.removed, 0);
        EXPECT_EQ(paths().size(), 6u);  // not even the file seen gone from A
        EXPECT_EQ(scalar("SELECT scan_open FROM drives"), 1);
        EXPECT_EQ(scalar("SELECT scan_gen FROM drives"), gen + 1);
        EXPECT_EQ(scalar("SELECT count(*) FROM drive_events"), events);
        EXPECT_EQ(catalog->notScanningSQL("d.id"), "");
    }

    // Back again: the next walk resumes the open scan and completes it.
    indexer.openReader = [](const std::filesystem::path& root) { return std::make_unique<platform::DirectoryReader>(root); };
    const auto next = walk();
    EXPECT_TRUE(next.finished);
    EXPECT_EQ(scalar("SELECT scan_gen FROM drives"), gen + 1);
    EXPECT_EQ(scalar("SELECT scan_open FROM drives"), 0);
    EXPECT_EQ(next.removed, 1);
    EXPECT_EQ(paths(), (std::set<std::string>{"A", "B", "B/two.jpg", "C", "C/three.jpg"}));
}

// The folder a mount left behind, or another file system mounted there since, is not the drive: a
// walk of it lists what it finds there, keeps every row and leaves the scan open.
TEST_F(IndexerTest, AWalkWhoseRootIsNotOnTheDrivesDeviceKeepsEveryRowAndIsResumed) {
    drive.write("A/one.jpg");
    drive.write("B/two.jpg");
    walk();
    const auto gen = scalar("SELECT scan_gen FROM drives");
    const auto events = scalar("SELECT count(*) FROM drive_events");
    struct stat facts {};
    ASSERT_EQ(::stat(drive.path().c_str(), &facts), 0);
    const std::uint64_t device = facts.st_dev;
    std::filesystem::remove_all(drive / "A");

    const auto report = walk({}, device + 1);
    EXPECT_FALSE(report.finished);
    EXPECT_FALSE(reports.back().finished);
    EXPECT_EQ(report.removed, 0);
    EXPECT_EQ(paths().size(), 4u);
    EXPECT_EQ(scalar("SELECT scan_open FROM drives"), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM drive_events"), events);
    EXPECT_EQ(catalog->notScanningSQL("d.id"), "");

    // On the drive's device: the walk resumes the scan, completes it and removes what went.
    const auto next = walk({}, device);
    EXPECT_TRUE(next.finished);
    EXPECT_EQ(scalar("SELECT scan_gen FROM drives"), gen + 1);
    EXPECT_EQ(next.removed, 2);
    EXPECT_EQ(paths(), (std::set<std::string>{"B", "B/two.jpg"}));
}

// A root that leads to another folder of its file system than the drive is read through (a bind
// mount at it ended, leaving the folder beneath) is read not at all and loses nothing.
TEST_F(IndexerTest, AWalkWhoseRootLeadsToAnotherFolderOfItsFileSystemKeepsEveryRow) {
    drive.write("A/one.jpg");
    walk();
    std::filesystem::remove_all(drive / "A");
    const auto here = platform::MountTable::read().entryContaining(std::filesystem::canonical(drive.path()));
    ASSERT_TRUE(here);
    const auto folder = here->folderOf(std::filesystem::canonical(drive.path()));
    ASSERT_TRUE(folder);

    reports.clear();
    const auto report = indexer.fastLane(driveId, drive.path(), [this](const IndexProgress& p) { reports.push_back(p); },
                                         {}, std::nullopt, *folder + "/elsewhere");
    EXPECT_FALSE(report.finished);
    EXPECT_EQ(report.removed, 0);
    EXPECT_EQ(paths(), (std::set<std::string>{"A", "A/one.jpg"}));
    EXPECT_EQ(scalar("SELECT scan_open FROM drives"), 1);

    // Through the folder it was read through, the walk completes and removes what went.
    const auto next = indexer.fastLane(driveId, drive.path(), {}, {}, std::nullopt, *folder);
    EXPECT_TRUE(next.finished);
    EXPECT_EQ(next.removed, 2);
    EXPECT_TRUE(paths().empty());
}

TEST_F(IndexerTest, AnOrdinaryUsersWalkPastAFolderItMayNotReadCompletes) {
    drive.write("Shared/a.jpg");
    drive.write("Private/b.jpg");
    drive.write("Private/inner/c.jpg");
    drive.write("top.txt");
    walk();
    ASSERT_EQ(paths().size(), 7u);
    execute("UPDATE files SET pass_thumb = 1, hash = 'kept' WHERE path LIKE 'Private/%'");
    execute("UPDATE drives SET last_indexed = NULL");
    std::filesystem::remove(drive / "top.txt");

    // The folder is truly closed to the walking user: no permission bits, and no root to override them.
    test::OrdinaryUser::own(drive.path());
    test::OrdinaryUser::own(dir.path());
    std::filesystem::permissions(drive / "Private", std::filesystem::perms::none);
    struct Reopen {
        std::filesystem::path folder;
        ~Reopen() { std::filesystem::permissions(folder, std::filesystem::perms::owner_all); }
    } reopen{drive / "Private"};
    indexer.openReader = [](const std::filesystem::path& root) { return std::make_unique<platform::DirectoryReader>(root); };
    IndexProgress report;
    test::OrdinaryUser::run([&] { report = walk(); });

    EXPECT_TRUE(report.finished);
    EXPECT_EQ(report.removed, 1);  // top.txt
    EXPECT_EQ(scalar("SELECT scan_open FROM drives"), 0);
    EXPECT_EQ(scalar("SELECT last_indexed IS NOT NULL FROM drives"), 1);
    EXPECT_EQ(scalar("SELECT errors FROM drive_events WHERE kind = 'scan' ORDER BY id DESC LIMIT 1"), 1);
    EXPECT_EQ(paths(), (std::set<std::string>{"Shared", "Shared/a.jpg", "Private", "Private/b.jpg", "Private/inner",
                                              "Private/inner/c.jpg"}));
    EXPECT_EQ(scalar("SELECT count(*) FROM files WHERE path LIKE 'Private/%' AND pass_thumb = 1 AND hash = 'kept'"), 3);
}

TEST_F(IndexerTest, AChildWhoseFactsCannotBeReadKeepsItsRows) {
    drive.write("Photos/2019/a.jpg");
    drive.write("Photos/2019/b.jpg");
    drive.write("Photos/2019/trip/c.jpg");
    drive.write("Photos/single.jpg");
    drive.write("Photos/gone.jpg");
    drive.write("Photos/node_modules/x.js");
    std::filesystem::create_symlink(drive / "Photos/single.jpg", drive / "Photos/link.jpg");
    walk();
    ASSERT_EQ(paths().size(), 8u);
    execute("UPDATE files SET pass_thumb = 1, hash = 'kept'");

    indexer.openReader = [](const std::filesystem::path& root) {
        return std::make_unique<test::InjectedFactsFailureReader>(
            root, std::map<std::string, int>{{"2019", EIO}, {"single.jpg", ESTALE}, {"link.jpg", EIO}, {"node_modules", EIO}});
    };
    std::filesystem::remove(drive / "Photos/gone.jpg");
    const auto report = walk();
    EXPECT_TRUE(report.finished);
    EXPECT_EQ(report.removed, 1);
    EXPECT_EQ(paths(), (std::set<std::string>{"Photos", "Photos/2019", "Photos/2019/a.jpg", "Photos/2019/b.jpg",
                                              "Photos/2019/trip", "Photos/2019/trip/c.jpg", "Photos/single.jpg"}));
    EXPECT_EQ(scalar("SELECT count(*) FROM files WHERE path LIKE 'Photos/%' AND pass_thumb = 1 AND hash = 'kept'"), 6);
    // The folder that could not be looked at counts; the file, the link and the skipped folder do not.
    EXPECT_EQ(scalar("SELECT errors FROM drive_events WHERE kind = 'scan' ORDER BY id DESC LIMIT 1"), 1);

    indexer.openReader = [](const std::filesystem::path& root) { return std::make_unique<platform::DirectoryReader>(root); };
    EXPECT_TRUE(walk().finished);
    EXPECT_EQ(paths().size(), 7u);
}

TEST_F(IndexerTest, ARescanLeavesUnchangedRowsAndResetsChangedOnes) {
    drive.write("same.jpg", "same");
    drive.write("touched.jpg", "touched");
    drive.write("resized.txt", "resized");
    drive.write("created.jpg", "created");
    drive.write("was-package.zip", "zip");
    drive.write("flagged.zip", "zip");
    drive.write("Demo.app/Contents/Info.plist", "plist");
    walk();
    ASSERT_EQ(paths().size(), 7u);
    const auto fts = scalar("SELECT count(*) FROM fts");
    // Background passes have been at work on every row.
    execute("UPDATE files SET pass_thumb = 1, pass_text = 1, pass_vec = 1, pass_meta = 1, hash = 'h'");
    // What the catalogue holds but the drive no longer says.
    execute("UPDATE files SET size = 999 WHERE path = 'resized.txt'");
    execute("UPDATE files SET created = 5 WHERE path = 'created.jpg'");
    execute("UPDATE files SET pkg = 1 WHERE path = 'was-package.zip'");
    execute("UPDATE files SET pkg = 3 WHERE path = 'flagged.zip'");
    // The package-size pass added up the package.
    execute("UPDATE files SET size = 12345, pkg = 2 WHERE path = 'Demo.app'");
    std::filesystem::last_write_time(drive / "touched.jpg",
                                     std::filesystem::last_write_time(drive / "touched.jpg") - std::chrono::hours(1));

    const auto report = walk();
    EXPECT_TRUE(report.finished);
    EXPECT_EQ(report.added, 0);
    EXPECT_EQ(report.removed, 0);
    // The touched and resized files, and the package whose listed size differs from its added-up one.
    EXPECT_EQ(report.changed, 3);
    // Only the rows that changed were written; the others keep the generation they had.
    EXPECT_EQ(scalar("SELECT count(*) FROM files WHERE scan_gen = (SELECT scan_gen FROM drives)"), 5);
    EXPECT_EQ(scalar("SELECT count(*) FROM fts"), fts);

    const std::string kept = "110012210";
    EXPECT_EQ(passes("same.jpg"), kept);
    EXPECT_EQ(passes("created.jpg"), kept);
    EXPECT_EQ(passes("Demo.app"), "112212212");
    EXPECT_EQ(passes("touched.jpg"), "020002200");
    EXPECT_EQ(passes("resized.txt"), "202202222");
    EXPECT_EQ(scalar("SELECT count(*) FROM files WHERE hash IS NULL"), 2);
    EXPECT_EQ(scalar("SELECT hash IS NULL FROM files WHERE path = 'touched.jpg'"), 1);
    EXPECT_EQ(scalar("SELECT size FROM files WHERE path = 'resized.txt'"), 7);
    EXPECT_EQ(scalar("SELECT created <> 5 FROM files WHERE path = 'created.jpg'"), 1);
    EXPECT_EQ(scalar("SELECT pkg FROM files WHERE path = 'was-package.zip'"), 0);
    EXPECT_EQ(scalar("SELECT pkg FROM files WHERE path = 'flagged.zip'"), 3);
    EXPECT_EQ(scalar("SELECT size FROM files WHERE path = 'Demo.app'"), 12345);
    EXPECT_EQ(scalar("SELECT pkg FROM files WHERE path = 'Demo.app'"), 2);
}

TEST_F(IndexerTest, ARescanComparesEveryFolderWithItsRowsAtEveryDepth) {
    drive.write("top.jpg", "top");
    drive.write("A/a.jpg", "a");
    drive.write("A/B/b.jpg", "b");
    drive.write("A/B/C/c.txt", "c");
    drive.write("A/B/C/gone.txt", "gone");
    drive.write("A/B/C/D/d.jpg", "d");
    drive.write("A/Removed/x.jpg", "x");
    drive.write("A/Removed/Deeper/y.jpg", "y");
    drive.write("Folder/inside.jpg", "becomes a file");
    drive.write("Later", "becomes a folder");
    walk();
    ASSERT_EQ(paths().size(), 17u);
    execute("UPDATE files SET pass_thumb = 1, hash = 'h'");
    const auto firstGen = scalar("SELECT scan_gen FROM drives");

    // Changed at the top and two folders down, added and removed four down, a folder
    // removed with what it held, a folder that became a file and a file that became a folder.
    drive.write("top.jpg", "top, longer now");
    std::filesystem::last_write_time(drive / "A/B/b.jpg",
                                     std::filesystem::last_write_time(drive / "A/B/b.jpg") - std::chrono::hours(1));
    std::map<std::string, std::filesystem::file_time_type> folderTimes;
    for (const char* folder : {"A", "A/B/C", "A/B/C/D"}) folderTimes[folder] = std::filesystem::last_write_time(drive / folder);
    drive.write("A/B/C/D/new.txt", "new");
    std::filesystem::remove(drive / "A/B/C/gone.txt");
    std::filesystem::remove_all(drive / "A/Removed");
    std::filesystem::remove_all(drive / "Folder");
    drive.write("Folder", "a file now");
    std::filesystem::remove(drive / "Later");
    drive.write("Later/inside.jpg", "in a folder now");
    // The folders' own times as they were, so that only the files above count as changed.
    for (const auto& [folder, time] : folderTimes) std::filesystem::last_write_time(drive / folder, time);

    const auto report = walk();
    EXPECT_TRUE(report.finished);
    EXPECT_EQ(report.added, 2);
    EXPECT_EQ(report.changed, 4);
    EXPECT_EQ(report.removed, 6);
    EXPECT_EQ(report.scanned, 13);
    EXPECT_EQ(paths(), (std::set<std::string>{"top.jpg", "A", "A/a.jpg", "A/B", "A/B/b.jpg", "A/B/C", "A/B/C/c.txt",
                                              "A/B/C/D", "A/B/C/D/d.jpg", "A/B/C/D/new.txt", "Folder", "Later",
                                              "Later/inside.jpg"}));
    // Each row says what its entry is now.
    EXPECT_EQ(scalar("SELECT is_dir FROM files WHERE path = 'Folder'"), 0);
    EXPECT_EQ(scalar("SELECT is_dir FROM files WHERE path = 'Later'"), 1);
    // The changed and the new rows start their background work afresh; the others keep theirs, unwritten.
    EXPECT_EQ(scalar("SELECT count(*) FROM files WHERE hash IS NULL"), 6);
    EXPECT_EQ(scalar("SELECT hash IS NULL FROM files WHERE path = 'Folder'"), 1);
    EXPECT_EQ(scalar("SELECT count(*) FROM files WHERE hash = 'h' AND pass_thumb = 1 AND scan_gen = " +
                     std::to_string(firstGen)),
              7);
    EXPECT_EQ(scalar("SELECT count(*) FROM fts"), 13);

    // Nothing changed since: no row is written, and nothing is added, changed or removed.
    const auto again = walk();
    EXPECT_TRUE(again.finished);
    EXPECT_EQ(again.added + again.changed + again.removed, 0);
    EXPECT_EQ(again.scanned, 13);
    EXPECT_EQ(scalar("SELECT count(*) FROM files WHERE scan_gen = (SELECT scan_gen FROM drives)"), 0);
    EXPECT_EQ(paths().size(), 13u);
}

TEST_F(IndexerTest, AStoppedRescanIsResumedFromTheTopAndRemovesWhatWentAway) {
    for (int i = 0; i < 12; ++i) drive.write("f" + std::to_string(i / 4) + "/x" + std::to_string(i) + ".txt");
    walk();
    std::filesystem::remove(drive / "f0/x1.txt");
    drive.write("f2/x8.txt", "changed");

    indexer.stopAfter = 9;
    const auto first = walk();
    EXPECT_FALSE(first.finished);
    EXPECT_EQ(first.removed, 0);
    EXPECT_EQ(scalar("SELECT scan_open FROM drives"), 1);
    // Unchanged rows are not written, so no folder can count as done.
    EXPECT_EQ(scalar("SELECT count(*) FROM scan_done"), 0);
    EXPECT_EQ(paths().size(), 15u);

    indexer.stopAfter.reset();
    const auto second = walk();
    EXPECT_TRUE(second.finished);
    EXPECT_EQ(second.removed, 1);
    EXPECT_FALSE(paths().count("f0/x1.txt"));
    EXPECT_EQ(paths().size(), 14u);
    EXPECT_EQ(scalar("SELECT size FROM files WHERE path = 'f2/x8.txt'"), 7);
    EXPECT_EQ(scalar("SELECT scan_open FROM drives"), 0);
}

TEST_F(IndexerTest, ARescanReadsTheDrivesRowsInPartsAndComparesFoldersSplitBetweenThem) {
    for (int i = 0; i < 12; ++i) drive.write("f" + std::to_string(i / 4) + "/x" + std::to_string(i) + ".txt");
    walk();
    // A later file in the first folder: its row lies apart from its folder's others.
    drive.write("f0/late.txt");
    walk();
    ASSERT_EQ(paths().size(), 16u);

    std::filesystem::remove(drive / "f1/x5.txt");
    drive.write("f2/x9.txt", "changed");
    drive.write("f2/new.txt");
    const auto gen = scalar("SELECT scan_gen FROM drives") + 1;
    std::set<std::int64_t> unseen;
    IndexProgress report;
    for (const std::int64_t rowsPerPart : {1000, 3}) {
        // Three parts of about five ids: folders are split between them.
        const auto rescan = rescanWalk(gen, rowsPerPart);
        std::set<std::int64_t> ids;
        rescan->forEachUnseen([&](std::int64_t id, std::string_view path) {
            EXPECT_EQ(path, "f1/x5.txt");
            ids.insert(id);
        });
        EXPECT_EQ(ids.size(), 1u);
        if (rowsPerPart == 1000) {
            unseen = ids;
            report = rescan->report();
            EXPECT_EQ(report.added, 1);
        } else {
            EXPECT_EQ(ids, unseen);
            // The first read wrote the new file: both saw the same changes, the new file unchanged now.
            EXPECT_EQ(rescan->report().added, 0);
        }
        EXPECT_EQ(rescan->report().scanned, 16);
    }
    // Written: the two folders whose listings changed, the changed file and the new one.
    EXPECT_EQ(scalar("SELECT count(*) FROM files WHERE scan_gen = " + std::to_string(gen)), 4);
}

// A rescan removes the rows it did not list again by what it read when it began. Meanwhile
// the newest of them may go (another walk of the drive, a prune); its id is not given again,
// and a row that holds it all the same (of another drive, given the id by hand) stays, as
// does a new row of the same drive.
TEST_F(IndexerTest, ARescanRemovesNoRowThatTookTheIdOfOneItRead) {
    for (const bool sameDrive : {true, false}) {
        SCOPED_TRACE(sameDrive ? "a new file of the same drive" : "a file of another drive");
        const test::TempDirectory tree{"pebblenook-drive"}, otherTree{"pebblenook-drive"};
        const auto id = addDrive("A"), otherId = addDrive("B");
        tree.write("keep.txt");
        tree.write("later/b.txt");
        indexer.fastLane(id, tree.path());
        tree.write("old.txt");
        indexer.fastLane(id, tree.path());
        const auto oldId = scalar("SELECT id FROM files WHERE path = 'old.txt' AND drive_id = " + std::to_string(id));
        ASSERT_EQ(oldId, scalar("SELECT max(id) FROM files"));
        std::filesystem::remove(tree / "old.txt");
        tree.write("keep.txt", "changed");

        // The rescan reads the drive's rows, writes the changed file and waits in "later".
        Indexer rescanning(catalog);
        rescanning.walkThreadCount = 2;
        rescanning.batchSize = 1;
        const auto gate = std::make_shared<test::Gate>();
        rescanning.openReader = [gate](const std::filesystem::path& root) {
            return std::make_unique<WaitingReader>(root, "later", gate);
        };
        std::mutex lock;
        std::condition_variable written;
        std::int64_t changed = 0;
        IndexProgress report;
        std::thread rescan([&] {
            report = rescanning.fastLane(id, tree.path(), [&](const IndexProgress& progress) {
                std::lock_guard held(lock);
                changed = progress.changed;
                written.notify_all();
            });
        });
        struct Release {
            test::Gate& gate;
            std::thread& rescan;
            ~Release() {
                gate.open();
                if (rescan.joinable()) rescan.join();
            }
        } release{*gate, rescan};
        ASSERT_TRUE(gate->reached());
        {
            std::unique_lock held(lock);
            ASSERT_TRUE(written.wait_for(held, std::chrono::seconds(60), [&] { return changed > 0; }));
        }

        // Another walk removes the row of the file gone, and its id goes to the next row.
        EXPECT_EQ(indexer.fastLane(id, tree.path()).removed, 1);
        if (sameDrive) {
            tree.write("later/new.txt");
        } else {
            otherTree.write("photo.jpg");
            indexer.fastLane(otherId, otherTree.path());
            EXPECT_GT(scalar("SELECT id FROM files WHERE path = 'photo.jpg'"), oldId);
            execute("UPDATE files SET id = ? WHERE path = 'photo.jpg'", {oldId});
        }
        gate->open();
        rescan.join();

        EXPECT_TRUE(report.finished);
        EXPECT_EQ(report.removed, 0);
        if (sameDrive) {
            EXPECT_GT(scalar("SELECT id FROM files WHERE path = 'later/new.txt'"), oldId);
        } else {
            EXPECT_EQ(scalar("SELECT count(*) FROM files WHERE drive_id = " + std::to_string(otherId)), 1);
        }
        EXPECT_EQ(scalar("SELECT count(*) FROM files WHERE drive_id = " + std::to_string(id)), sameDrive ? 4 : 3);
    }
}

// A drive whose rows lie far apart among another drive's is read through its index, in one
// part or several: its rescan compares every folder as any other, and leaves the other's rows be.
TEST_F(IndexerTest, ARescanOfADriveWhoseRowsLieFarApartComparesThemAll) {
    for (int i = 0; i < 6; ++i) drive.write("f" + std::to_string(i / 3) + "/x" + std::to_string(i) + ".txt");
    walk();
    const auto other = addDrive("Other");
    execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300)\n"
            "INSERT INTO files(drive_id, path, name) SELECT ?, 'o' || i, 'o' || i FROM n",
            {other});
    drive.write("f1/late.txt");
    walk();
    const auto span = catalog->pool().read([&](Connection& db) { return DriveRows::span(db, driveId); });
    ASSERT_TRUE(span && span->sparse());

    std::filesystem::remove(drive / "f0/x1.txt");
    drive.write("f1/x4.txt", "changed");
    drive.write("f0/new.txt");
    const auto gen = scalar("SELECT scan_gen FROM drives WHERE id = " + std::to_string(driveId)) + 1;
    for (const std::int64_t rowsPerPart : {1000, 2}) {
        SCOPED_TRACE(rowsPerPart);
        const auto rescan = rescanWalk(gen, rowsPerPart);
        std::vector<std::string> unseen;
        rescan->forEachUnseen([&](std::int64_t, std::string_view path) { unseen.emplace_back(path); });
        EXPECT_EQ(unseen, std::vector<std::string>{"f0/x1.txt"});
        EXPECT_EQ(rescan->report().scanned, 9);
        // The first read wrote the new file; the second finds it unchanged.
        EXPECT_EQ(rescan->report().added, rowsPerPart == 1000 ? 1 : 0);
    }
    // Written: the folder whose listing changed, the changed file and the new one.
    EXPECT_EQ(scalar("SELECT count(*) FROM files WHERE scan_gen = " + std::to_string(gen)), 3);

    EXPECT_EQ(walk().removed, 1);
    EXPECT_EQ(paths(), (std::set<std::string>{"f0", "f0/x0.txt", "f0/x2.txt", "f0/new.txt", "f1", "f1/x3.txt",
                                              "f1/x4.txt", "f1/x5.txt", "f1/late.txt"}));
    EXPECT_EQ(scalar("SELECT count(*) FROM files WHERE drive_id = " + std::to_string(other)), 300);
}

TEST_F(IndexerTest, LinuxSystemFoldersAreSkippedAtTheTopOfTheSystemVolumeOnly) {
    for (const char* name : {"media/a.jpg", "lib/b.txt", "boot/c.txt", "usr/d.txt", "Library/e.txt", "Music/f.mp3"}) {
        drive.write(name);
    }
    // The walk's own view: the computer's "/" itself, or a home folder on it.
    const std::vector<std::pair<std::filesystem::path, std::set<std::string>>> cases = {
        {"/", {"Music", "Music/f.mp3"}},
        {drive.path(), {"media", "media/a.jpg", "lib", "lib/b.txt", "boot", "boot/c.txt", "Music", "Music/f.mp3"}},
    };
    for (const auto& [root, expected] : cases) {
        execute("DELETE FROM files");
        auto setup = walkSetup();
        setup.rootPath = root;
        setup.isSystemRoot = true;
        IndexWalk walk(std::move(setup), std::make_unique<platform::DirectoryReader>(drive.path()));
        walk.run();
        EXPECT_EQ(paths(), expected) << root;
    }
}

TEST_F(IndexerTest, ReaderThreadsThatCannotStart) {
    for (int i = 0; i < 40; ++i) drive.write("f" + std::to_string(i % 4) + "/x" + std::to_string(i) + ".txt");
    const auto startingOnly = [](int allowed) {
        return [allowed, started = 0](std::function<void()> body) mutable {
            if (started++ == allowed) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            return std::thread(std::move(body));
        };
    };
    // The saver and one reader start: that reader walks the drive alone.
    auto setup = walkSetup();
    setup.startThread = startingOnly(2);
    IndexWalk some(std::move(setup), std::make_unique<platform::DirectoryReader>(drive.path()));
    some.run();
    EXPECT_EQ(paths().size(), 44u);

    // Only the saver starts: the walk fails, and ends cleanly.
    execute("DELETE FROM files");
    setup = walkSetup();
    setup.startThread = startingOnly(1);
    IndexWalk none(std::move(setup), std::make_unique<platform::DirectoryReader>(drive.path()));
    EXPECT_THROW(none.run(), std::system_error);
    EXPECT_TRUE(none.stopped());
    EXPECT_TRUE(paths().empty());
}

TEST_F(IndexerTest, AFolderAboveAFailedListingIsNeverMarkedDone) {
    drive.write("A/B/one.jpg");
    drive.write("Z/two.jpg");
    indexer.openReader = [](const std::filesystem::path& root) {
        return std::make_unique<InjectedFailureReader>(root, std::set<std::string>{"A/B"});
    };
    // One reader goes deep first: A, then A/B (fails), then Z, where the fourth entry stops the walk
    // and leaves the scan open with its finished folders recorded.
    indexer.stopAfter = 4;
    const auto report = walk();
    EXPECT_FALSE(report.finished);
    EXPECT_EQ(scalar("SELECT count(*) FROM scan_done WHERE path IN ('A', 'A/B')"), 0);

    // The resumed walk therefore reads A again.
    indexer.openReader = [](const std::filesystem::path& root) { return std::make_unique<platform::DirectoryReader>(root); };
    indexer.stopAfter.reset();
    EXPECT_TRUE(walk().finished);
    EXPECT_TRUE(paths().count("A/B/one.jpg"));
}

TEST_F(IndexerTest, ARootThatCannotBeListedFailsTheWalkAndDeletesNothing) {
    drive.write("keep/me.jpg");
    walk();
    indexer.openReader = [](const std::filesystem::path& root) {
        return std::make_unique<InjectedFailureReader>(root, std::set<std::string>{""});
    };
    EXPECT_THROW(walk(), std::filesystem::filesystem_error);
    EXPECT_EQ(paths().size(), 2u);
    EXPECT_EQ(scalar("SELECT scan_open FROM drives"), 1);
    EXPECT_EQ(catalog->notScanningSQL("d.id"), "");
}

// A first walk into an empty catalogue writes its rows without the folder index of files
// and builds it when it ends, however it ends; with other drives' rows there, the
// indexes stay all along.
TEST_F(IndexerTest, OnlyAFirstWalkIntoAnEmptyCatalogueBuildsTheFileIndexesAtItsEnd) {
    for (int i = 0; i < 12; ++i) drive.write("f" + std::to_string(i % 3) + "/x" + std::to_string(i) + ".jpg");
    indexer.batchSize = 4;
    const auto indexCount = [this] {
        return scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'files'");
    };
    const std::int64_t all = indexCount();
    std::vector<std::int64_t> during;
    const auto walkNoting = [&](std::int64_t id) {
        during.clear();
        return indexer.fastLane(id, drive.path(), [&](const IndexProgress& p) {
            if (!p.finished) during.push_back(indexCount());
        });
    };

    EXPECT_TRUE(walkNoting(driveId).finished);
    ASSERT_FALSE(during.empty());
    EXPECT_EQ(during, std::vector<std::int64_t>(during.size(), all - 1)) << "all but the folder index stay";
    EXPECT_EQ(indexCount(), all);
    EXPECT_EQ(scalar("SELECT count(*) FROM files WHERE drive_id = " + std::to_string(driveId)), 15);
    EXPECT_EQ(scalar("SELECT count(*) FROM deferred_indexes"), 0);

    const auto second = addDrive("Second");
    EXPECT_TRUE(walkNoting(second).finished);
    EXPECT_EQ(during, std::vector<std::int64_t>(during.size(), all));

    // A first walk that fails builds them too.
    execute("DELETE FROM files");
    indexer.openReader = [](const std::filesystem::path& root) {
        return std::make_unique<InjectedFailureReader>(root, std::set<std::string>{""});
    };
    EXPECT_THROW(walk(), std::filesystem::filesystem_error);
    EXPECT_EQ(indexCount(), all);
    EXPECT_EQ(scalar("SELECT count(*) FROM deferred_indexes"), 0);
}

// An index that cannot be built at a first walk's end costs only that index: the walk
// has read the drive, closes its scan and reports itself finished.
TEST_F(IndexerTest, AFirstWalkWhoseIndexesFailToBuildStillFinishes) {
    for (int i = 0; i < 12; ++i) drive.write("f" + std::to_string(i % 3) + "/x" + std::to_string(i) + ".jpg");
    indexer.batchSize = 4;
    bool planted = false;
    const auto report = indexer.fastLane(driveId, drive.path(), [&](const IndexProgress& p) {
        if (p.finished || planted) return;
        planted = true;
        execute("INSERT INTO deferred_indexes(name, sql) VALUES ('broken', 'CREATE INDEX broken ON gone(x)')");
    });
    ASSERT_TRUE(planted);
    EXPECT_TRUE(report.finished);
    EXPECT_EQ(scalar("SELECT scan_open FROM drives"), 0);
    EXPECT_EQ(scalar("SELECT count(*) FROM files WHERE drive_id = " + std::to_string(driveId)), 15);
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name = 'files_folder_order'"), 1);
    EXPECT_EQ(scalar("SELECT v FROM fts_config WHERE k = 'automerge'"), 4);
    EXPECT_EQ(scalar("SELECT count(*) FROM deferred_indexes WHERE name = 'broken'"), 1) << "left for a later try";
}

// A first walk holds back the merging of the full-text segments its batches make, and
// merges them when it ends, however it ends; searches find the same rows all along.
TEST_F(IndexerTest, AFirstWalkMergesItsFullTextSegmentsWhenItEnds) {
    for (int i = 0; i < 40; ++i) drive.write("f" + std::to_string(i % 10) + "/shot" + std::to_string(i) + ".jpg");
    indexer.batchSize = 4;
    const auto segments = [this] { return scalar("SELECT count(DISTINCT segid) FROM fts_idx"); };
    const auto automerge = [this] { return scalar("SELECT v FROM fts_config WHERE k = 'automerge'"); };
    std::vector<std::int64_t> held, found;
    std::int64_t most = 0;
    const auto walkNoting = [&](std::int64_t id) {
        held.clear();
        return indexer.fastLane(id, drive.path(), [&](const IndexProgress& p) {
            if (p.finished) return;
            held.push_back(automerge());
            most = std::max(most, segments());
            found.push_back(scalar("SELECT count(*) FROM fts WHERE fts MATCH 'shot*'"));
        });
    };

    EXPECT_TRUE(walkNoting(driveId).finished);
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(held, std::vector<std::int64_t>(held.size(), 0));
    EXPECT_GE(most, 8) << "a segment a batch";
    EXPECT_EQ(automerge(), 4);
    EXPECT_EQ(segments(), 1);
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
    EXPECT_EQ(scalar("SELECT count(*) FROM fts WHERE fts MATCH 'shot*'"), 40);

    // Beside another drive's rows too, and a walk that fails merges as well.
    const auto second = addDrive("Second");
    EXPECT_TRUE(walkNoting(second).finished);
    EXPECT_EQ(held, std::vector<std::int64_t>(held.size(), 0));
    EXPECT_EQ(automerge(), 4);
    EXPECT_EQ(scalar("SELECT count(*) FROM fts WHERE fts MATCH 'shot*'"), 80);
    const auto third = addDrive("Third");
    indexer.openReader = [](const std::filesystem::path& root) {
        return std::make_unique<InjectedFailureReader>(root, std::set<std::string>{""});
    };
    EXPECT_THROW(indexer.fastLane(third, drive.path()), std::filesystem::filesystem_error);
    EXPECT_EQ(automerge(), 4);
}

TEST_F(IndexerTest, AMissingRootFailsAfterOpeningTheScan) {
    indexer.openReader = nullptr;
    try {
        indexer.fastLane(driveId, drive / "gone");
        FAIL() << "walked a missing root";
    } catch (const std::filesystem::filesystem_error& e) {
        EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
    }
    EXPECT_EQ(scalar("SELECT scan_gen FROM drives"), 1);
    EXPECT_EQ(scalar("SELECT scan_open FROM drives"), 1);
    EXPECT_EQ(catalog->notScanningSQL("d.id"), "");
}

} // namespace

namespace {

TEST(IndexerSettings, ReaderThreadsPerSpeedClass) {
    EXPECT_EQ(Indexer::walkThreads(DriveSpeed::Kind::solidState), 8);
    EXPECT_EQ(Indexer::walkThreads(DriveSpeed::Kind::network), 8);
    EXPECT_EQ(Indexer::walkThreads(DriveSpeed::Kind::spinning), 2);
    EXPECT_EQ(Indexer::walkThreads(DriveSpeed::Kind::unknown), 4);
}

} // namespace
