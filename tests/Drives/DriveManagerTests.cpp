/*
 * Exercises DriveManager's handling of mounts and unmounts, its matching of volumes to catalogued
 * drives, folder drives, pending opens, walks and shutdown, plus two helpers of DesktopWorkspace.
 * ScriptedVolumes plays the volume monitor: tests mount and unmount by hand, and gates, a meeting
 * and hooks hold its probes and folder looks so chosen interleavings happen. RecordingLoop counts
 * the manager's loop calls and RecordingWorkspace records its open, reveal and connect requests.
 * The fixture builds one manager over the shared catalogue and these three, turns every event but
 * indexing into a short string through describe, and takeEvents drains that list only after
 * waitUntilIdle returns. relaunch plays the next launch: it stops the manager and builds another
 * on the same catalogue and volumes.
 */
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Drives/DriveManager.hpp"
#include "PebblenookCore/Platform/DesktopWorkspace.hpp"
#include "PebblenookCore/Platform/DirectoryReader.hpp"
#include "Support/CatalogFixture.hpp"
#include "Support/Gate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

using namespace pebblenook;

namespace {

using test::Gate;

// Checks the condition up to 6000 times, sleeping 10 ms after each miss, so it waits about a
// minute at most. It then returns one last check, so a condition that turns true right at the
// limit still passes.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 6000 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
}

// Holds each caller until `count` of them have come, so that they go on side by side.
class Meeting {
public:
    // left_ starts at the number of callers to wait for and drops by one per arrival.
    explicit Meeting(int count) : left_(count) {}
    // The caller that brings left_ to zero or below wakes every waiter and returns at once;
    // earlier callers wait on a predicate, so a spurious wakeup does not release them early. With
    // count 2, the first caller leaves 1 and waits, and the second leaves 0 and notifies.
    void arrive() {
        std::unique_lock held(lock_);
        if (--left_ <= 0) {
            everyone_.notify_all();
            return;
        }
        // The limit only keeps a broken build from hanging.
        everyone_.wait_for(held, std::chrono::seconds(60), [&] { return left_ <= 0; });
    }

private:
    std::mutex lock_;
    std::condition_variable everyone_;
    // Callers beyond the count push this below zero and also return at once.
    int left_;
};

// Volumes the test mounts and unmounts by hand; probes answer from a table.
class ScriptedVolumes : public VolumeSource {
public:
    // Guards only the volumes table. plugIn, unplug and probe call out to callbacks and gates
    // after releasing it, so a callback that probes or lists can take it again without deadlock.
    std::mutex lock;
    std::map<std::filesystem::path, VolumeInfo> volumes;
    // Stored by start. plugIn and unplug call them only while stop has not been called.
    Callback onMount, onUnmount;
    // Atomic because plugIn, unplug and tests read these flags from the test thread and from
    // callbackThread.
    std::atomic<bool> started = false, stopped = false;
    std::shared_ptr<Gate> probeGate;  // when set, every probe waits at it
    std::shared_ptr<Gate> probedGate;  // when set, every probe waits at it with its facts read
    std::function<void(const std::filesystem::path&)> beforeProbe;  // when set, runs as each probe begins
    std::shared_ptr<Meeting> folderMeeting;  // when set, every look at a folder waits at it
    std::function<void()> whenStarted;  // when set, runs as start() returns
    std::function<void()> beforeListing;  // when set, runs before the list of mounted volumes is read
    // Like the system's monitor, callbacks may come from a thread that stop() joins.
    std::thread callbackThread;

    // Stores the callbacks and clears stopped before running whenStarted. A whenStarted hook can
    // therefore report mounts through the callbacks just stored, before the manager lists mounted
    // volumes; the start-up race test relies on this.
    void start(Callback mount, Callback unmount) override {
        onMount = std::move(mount);
        onUnmount = std::move(unmount);
        started = true;
        stopped = false;
        if (whenStarted) whenStarted();
    }
    // stopped is set first, so plugIn and unplug calls from then on report nothing. The join then
    // ensures no callback from unplugOnOwnThread is still running once stop returns.
    void stop() override {
        stopped = true;
        if (callbackThread.joinable()) callbackThread.join();
    }
    // beforeListing runs before the lock is taken, because its hook calls plugInQuietly, which
    // takes the same mutex and would deadlock if called under it.
    std::vector<std::filesystem::path> mountedURLs() override {
        if (beforeListing) beforeListing();
        std::lock_guard guard(lock);
        std::vector<std::filesystem::path> urls;
        for (const auto& [url, volume] : volumes) urls.push_back(url);
        return urls;
    }
    // The order is beforeProbe, probeGate, a lookup under the lock, then probedGate. A test
    // holding probedGate gets a probe that already read the volume's facts. It can then unplug the
    // volume before the probe returns, so the result no longer matches the table.
    std::optional<VolumeInfo> probe(const std::filesystem::path& url) override {
        if (beforeProbe) beforeProbe(url);
        if (probeGate) probeGate->pass();
        std::optional<VolumeInfo> facts;
        {
            std::lock_guard guard(lock);
            if (const auto found = volumes.find(url); found != volumes.end()) facts = found->second;
        }
        if (probedGate) probedGate->pass();
        return facts;
    }
    // folderMeeting lets two looks at folders meet so they go on side by side. A missing directory
    // gives nullopt. A path that is exactly a key of the table gives that volume. Any other
    // directory gives a volume named after its last component: ext4, 1 << 30 = 1,073,741,824 bytes
    // in all.
    std::optional<VolumeInfo> forFolder(const std::filesystem::path& folder) override {
        if (folderMeeting) folderMeeting->arrive();
        if (!std::filesystem::is_directory(folder)) return std::nullopt;
        {
            // A volume's root is that volume, as on the system.
            std::lock_guard guard(lock);
            if (const auto found = volumes.find(folder); found != volumes.end()) return found->second;
        }
        VolumeInfo info;
        info.url = folder;
        info.name = folder.filename().string();
        info.filesystem = "ext4";
        info.totalBytes = 1 << 30;
        return info;
    }
    // Only an exact key of the table counts. A folder inside a mounted volume is not a root.
    bool isVolumeRoot(const std::filesystem::path& url) override {
        std::lock_guard guard(lock);
        return volumes.count(url) > 0;
    }

    // Records the volume, then reports it through onMount after plugInQuietly has released the
    // lock.
    void plugIn(const VolumeInfo& volume) {
        plugInQuietly(volume);
        if (onMount && !stopped) onMount(volume.url);
    }
    // Mounted, and not yet reported.
    void plugInQuietly(const VolumeInfo& volume) {
        std::lock_guard guard(lock);
        volumes[volume.url] = volume;
    }
    // The volume leaves the table before onUnmount runs, so any probe of it during or after the
    // report finds nothing.
    void unplug(const std::filesystem::path& url) {
        {
            std::lock_guard guard(lock);
            volumes.erase(url);
        }
        if (onUnmount && !stopped) onUnmount(url);
    }
    // The thread holds this and the path, and stop joins it. Assigning a new thread while
    // callbackThread is still joinable would end the program through std::terminate, so call this
    // at most once before stop.
    void unplugOnOwnThread(const std::filesystem::path& url) {
        callbackThread = std::thread([this, url] { unplug(url); });
    }
};

// Counts the manager's loop calls. pokesAfterStop counts each poke that came once stop had been
// called at least once, so a test can tell a late wake-up from earlier ones.
class RecordingLoop : public BackgroundLoop {
public:
    std::atomic<int> starts{0}, stops{0}, pokes{0}, pokesAfterStop{0};
    void start() override { ++starts; }
    void stop() override { ++stops; }
    void poke() override {
        ++pokes;
        if (stops > 0) ++pokesAfterStop;
    }
};

// Keeps each request as "verb argument" in arrival order, under the lock. Tests can then compare
// the whole sequence, including how many times a file was opened.
class RecordingWorkspace : public Workspace {
public:
    std::mutex lock;
    std::vector<std::string> requests;
    void open(const std::filesystem::path& file) override { add("open " + file.string()); }
    void reveal(const std::filesystem::path& file) override { add("reveal " + file.string()); }
    void connect(const std::string& url) override { add("connect " + url); }
    void add(std::string request) {
        std::lock_guard guard(lock);
        requests.push_back(std::move(request));
    }
};

// Maps each event alternative to a short string, adding the drive, volume, candidate or file name
// where the alternative has one. Mounted with drive.name "Photos" gives "mounted Photos". Any
// alternative not named here falls through to "drivesChanged".
std::string describe(const DriveManager::Event& event) {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, DriveManager::NeedsOnboarding>) return "needsOnboarding " + e.volume.name;
            if constexpr (std::is_same_v<T, DriveManager::Ambiguous>) return "ambiguous " + e.candidate.name;
            if constexpr (std::is_same_v<T, DriveManager::Mounted>) return "mounted " + e.drive.name;
            if constexpr (std::is_same_v<T, DriveManager::Unmounted>) return "unmounted " + e.drive.name;
            if constexpr (std::is_same_v<T, DriveManager::Indexing>) return "indexing";
            if constexpr (std::is_same_v<T, DriveManager::Opened>) return "opened " + e.file.name;
            if constexpr (std::is_same_v<T, DriveManager::Withdrawn>) return "withdrawn " + e.volume.name;
            // Reached only for alternatives that matched no branch above, since each matching
            // branch returns first.
            return "drivesChanged";
        },
        event.value);
}

// Members are built in declaration order, so volumes, loop and workspace exist before manager is
// created from them and the fixture's catalog.
class DriveManagerTest : public test::CatalogFixture {
protected:
    test::TempDirectory disks{"pebblenook-volumes"};
    std::shared_ptr<ScriptedVolumes> volumes = std::make_shared<ScriptedVolumes>();
    std::shared_ptr<RecordingLoop> loop = std::make_shared<RecordingLoop>();
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    // Created but not started. Each test calls start itself, some only after putting volumes in
    // place quietly.
    std::shared_ptr<DriveManager> manager = DriveManager::create(catalog, {volumes, loop, workspace});
    std::mutex eventsLock;
    std::vector<std::string> events;

    // Only attaches the listener. Starting is left to the tests, whose set-up before start
    // differs.
    void SetUp() override { listen(); }
    void listen() {
        // Two walk threads let walks of different drives overlap.
        manager->indexer().walkThreadCount = 2;
        manager->onEvent = [this](const DriveManager::Event& event) {
            const auto text = describe(event);
            // Indexing events are dropped so the expected lists name only the events the tests
            // check. The rest are appended under eventsLock because onEvent may run on the
            // manager's own threads.
            if (text == "indexing") return;
            std::lock_guard guard(eventsLock);
            events.push_back(text);
        };
    }
    // manager may be null after a test has reset it. Otherwise it is stopped and waited for, so no
    // work outlives the fixture.
    void TearDown() override {
        if (!manager) return;
        manager->stop();
        manager->waitUntilIdle();
    }
    // Waits for the manager to be idle, then swaps the list out, so the next call starts with an
    // empty one.
    std::vector<std::string> takeEvents() {
        manager->waitUntilIdle();
        std::lock_guard guard(eventsLock);
        return std::exchange(events, {});
    }
    // Creates the folder so walks and forFolder find a real directory. The sizes of 8,000,000,000
    // total and 2,000,000,000 free are what several tests change to make a volume like or unlike a
    // catalogued drive.
    VolumeInfo volume(const std::string& name, const std::string& uuid) {
        VolumeInfo info;
        info.url = disks / name;
        std::filesystem::create_directories(info.url);
        info.name = name;
        info.uuid = uuid;
        info.filesystem = "ext4";
        info.totalBytes = 8'000'000'000;
        info.availableBytes = 2'000'000'000;
        return info;
    }
    // Folders count as rows and the root does not. Photos/2024/a.jpg plus Photos/2024/b.jpg gives
    // 3: the folder 2024 and the two files.
    std::int64_t rows(std::int64_t driveId) {
        return count("SELECT count(*) FROM files WHERE drive_id = " + std::to_string(driveId));
    }
    // Each attach records one mount in the drive's history.
    std::int64_t mounts(std::int64_t driveId) {
        return count("SELECT count(*) FROM drive_events WHERE kind = 'mount' AND drive_id = " + std::to_string(driveId));
    }
    // The next launch: a new manager on the same catalogue and volumes.
    void relaunch() {
        manager->stop();
        manager->waitUntilIdle();
        manager = DriveManager::create(catalog, {volumes, loop, workspace});
        listen();
        std::lock_guard guard(eventsLock);
        events.clear();
    }
    // Counts exact matches only, for checks where other events may come in between in any order.
    static std::int64_t times(const std::vector<std::string>& events, const std::string& event) {
        return std::count(events.begin(), events.end(), event);
    }
};

TEST_F(DriveManagerTest, StartUpWithNoVolumesSendsOneDrivesChanged) {
    // Catalogued as mounted at a folder that no scripted volume holds.
    const auto old = addDrive("Old", true, "/media/gone");
    manager->start(true);
    // The start-up that finds no volumes sends a single drivesChanged and no per-drive event.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"drivesChanged"}));
    EXPECT_FALSE(catalog->drive(old)->isMounted);
    EXPECT_EQ(loop->starts, 1);
}

TEST_F(DriveManagerTest, NewKnownAmbiguousAndSkippedVolumes) {
    manager->start(true);
    // Drops the start-up drivesChanged so the next check sees only the plug-in's events.
    takeEvents();

    auto photos = volume("Photos", "1111-aaaa");
    disks.write("Photos/2024/a.jpg");
    disks.write("Photos/2024/b.jpg");
    volumes->plugIn(photos);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"needsOnboarding Photos"}));
    // A question creates no drive row; only an answer does.
    EXPECT_EQ(count("SELECT count(*) FROM drives"), 0);

    const Drive drive = manager->catalogNewDrive(photos, "Photos", "green");
    // Answering attaches the drive and walks it. The 3 rows are the folder 2024 and its two
    // photos.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"mounted Photos", "drivesChanged", "drivesChanged"}));
    EXPECT_EQ(rows(drive.id), 3);
    // At least one poke, since a walk may poke the loop more than once.
    EXPECT_GE(loop->pokes, 1);

    // Unplugged and plugged in again: known by its identifier.
    volumes->unplug(photos.url);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"unmounted Photos", "drivesChanged"}));
    // Unmounting keeps the drive's rows.
    EXPECT_EQ(rows(drive.id), 3);  // still searchable while unplugged
    volumes->plugIn(photos);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"mounted Photos", "drivesChanged", "drivesChanged"}));

    // The startup volume, internal disks and installer images are left alone.
    auto internal = volume("Internal", "2222");
    // isInternal and isInstallerImage each make the volume skipped. Neither produces any event,
    // not even a question.
    internal.isInternal = true;
    auto installer = volume("Installer", "3333");
    installer.isInstallerImage = true;
    volumes->plugIn(internal);
    volumes->plugIn(installer);
    EXPECT_TRUE(takeEvents().empty());
}

// Two camera cards of one make and size, each with DCIM and MISC and a serial of its own.
TEST_F(DriveManagerTest, ASecondCardOfTheSameKindIsNeverTakenForTheFirst) {
    manager->start(true);
    takeEvents();
    // Every card is exFAT with 31,000,000,000 bytes and the same MISC file. Card 1 and card 2
    // differ only in serial, folder name and photo count, 18 against 12.
    const auto card = [&](const std::string& name, const std::string& serial, int photos) {
        auto info = volume(name, serial);
        info.filesystem = "exFAT";
        info.totalBytes = 31'000'000'000;
        disks.write(name + "/MISC/AUTPRINT.MRK");
        for (int i = 0; i < photos; ++i) disks.write(name + "/DCIM/100CANON/IMG_" + std::to_string(1000 + i) + ".JPG");
        return info;
    };
    const auto card1 = card("Card 1", "1A2B-3C4D", 18);
    const auto card2 = card("Card 2", "5E6F-7A8B", 12);
    // Counts only IMG_ rows, leaving out folders and the MISC file, so the counts equal the photos
    // written.
    const auto photos = [&](std::int64_t driveId) {
        return count("SELECT count(*) FROM files WHERE name LIKE 'IMG_%' AND drive_id = " + std::to_string(driveId));
    };

    volumes->plugIn(card1);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"needsOnboarding Card 1"}));
    const Drive first = manager->catalogNewDrive(card1, "Card 1", "blue");
    takeEvents();
    EXPECT_EQ(photos(first.id), 18);

    // Plugged in beside card 1: a new drive.
    volumes->plugIn(card2);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"needsOnboarding Card 2"}));
    // The question was still up, so the unplug withdraws it. There is no unmount, since no drive
    // was attached.
    volumes->unplug(card2.url);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"withdrawn Card 2"}));

    // Plugged in alone: the user is asked, since card 1 knows another serial.
    volumes->unplug(card1.url);
    // Card 1 away, so card 2 will be plugged in with no drive of its kind attached.
    takeEvents();
    volumes->plugIn(card2);
    // The question names the candidate drive, card 1, not the new volume.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"ambiguous Card 1"}));
    // Being asked reads nothing into card 1's rows.
    EXPECT_EQ(photos(first.id), 18);
    const Drive second = manager->catalogNewDrive(card2, "Card 2", "green");
    takeEvents();
    EXPECT_EQ(photos(second.id), 12);
    EXPECT_EQ(photos(first.id), 18);

    // Each plugged in again is known at once, alone or beside the other.
    volumes->unplug(card2.url);
    takeEvents();
    volumes->plugIn(card2);
    // Known by its own serial, with no question.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"mounted Card 2", "drivesChanged", "drivesChanged"}));
    volumes->plugIn(card1);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"mounted Card 1", "drivesChanged", "drivesChanged"}));
    EXPECT_EQ(photos(first.id), 18);
    EXPECT_EQ(photos(second.id), 12);
    // Each drive's mount path follows its own volume, not the other card's.
    EXPECT_EQ(catalog->drive(first.id)->mountPath, card1.url.string());
    EXPECT_EQ(catalog->drive(second.id)->mountPath, card2.url.string());
}

// The question about card 2 was asked while card 1 was away; card 1 came back before the answer.
TEST_F(DriveManagerTest, SameDriveAnsweredForADrivePluggedInElsewhereMeanwhileIsAskedAgain) {
    manager->start(true);
    takeEvents();
    auto card1 = volume("Card 1", "1A2B-3C4D");
    auto card2 = volume("Card 2", "5E6F-7A8B");
    for (const char* root : {"Card 1", "Card 2"}) disks.write(std::string(root) + "/DCIM/IMG_0001.JPG");
    // Catalogued without being plugged in; as the next check shows, card 1's drive is then
    // attached at its folder.
    const Drive first = manager->catalogNewDrive(card1, "Card 1", "blue");
    takeEvents();

    // A "same drive" answer naming a drive already attached elsewhere is not applied. Card 2 is
    // asked about again as a new volume, and card 1 keeps its path and serial.
    manager->mergeIntoExisting(card2, first.id);
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"needsOnboarding Card 2"}));
    const auto row = catalog->drive(first.id);
    EXPECT_EQ(row->mountPath, card1.url.string());
    EXPECT_EQ(row->uuid, "1A2B-3C4D");
}

// Ejected while its question was up, then answered: no drive may claim to be plugged in
// where nothing is, and the volume plugged in again at the same folder is asked about again.
TEST_F(DriveManagerTest, AnAnswerAboutAVolumeUnpluggedUnderItsQuestionChangesNothing) {
    manager->start(true);
    takeEvents();
    // Catalogued, then unplugged, so the archive exists only as an unmounted drive with 4 rows.
    const auto archive = volume("Archive", "a4c1-0001");
    disks.write("Archive/2024/plan.txt");
    disks.write("Archive/Taxes/2023.pdf");
    const Drive known = manager->catalogNewDrive(archive, "Archive 2024", "green");
    takeEvents();
    volumes->unplug(archive.url);
    takeEvents();
    // Reads the row again on each call, so each case checks the catalogue as it stands then.
    const auto archiveRow = [&] { return catalog->drive(known.id).value(); };

    auto teal = volume("TEAL", "7ea1-0001");
    teal.totalBytes = 16'000'000'000;  // like no drive: a new one
    disks.write("TEAL/notes.txt");
    auto copy = volume("ARCHIVE COPY", "a4c1-0002");  // alike by size and names: asked about
    disks.write("ARCHIVE COPY/2024/plan.txt");
    disks.write("ARCHIVE COPY/Photos/a.jpg");

    // One round per answer: the volume to plug in, the question it should raise, and the answer to
    // give once it is gone.
    struct Case {
        std::string answer;
        VolumeInfo volume;
        std::string question;
        std::function<void()> answerIt;
    };
    const std::vector<Case> cases = {
        {"Catalog", teal, "needsOnboarding TEAL", [&] { manager->catalogNewDrive(teal, "Teal Stick", "teal"); }},
        {"Same drive", copy, "ambiguous Archive 2024", [&] { manager->mergeIntoExisting(copy, known.id); }},
        {"It's a new drive", copy, "ambiguous Archive 2024", [&] { manager->catalogNewDrive(copy, "Copy", "red"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Plug in, see the question, unplug and see it withdrawn. Answering must then throw
        // VolumeGone and leave everything unchanged: one drive, none mounted, the archive's serial
        // and its 4 rows.
        volumes->plugIn(c.volume);
        EXPECT_EQ(takeEvents(), (std::vector<std::string>{c.question}));
        volumes->unplug(c.volume.url);
        EXPECT_EQ(takeEvents(), (std::vector<std::string>{"withdrawn " + c.volume.name}));
        EXPECT_THROW(c.answerIt(), DriveManager::VolumeGone);
        EXPECT_TRUE(takeEvents().empty());
        EXPECT_EQ(count("SELECT count(*) FROM drives"), 1);
        EXPECT_EQ(count("SELECT count(*) FROM drives WHERE is_mounted = 1"), 0);
        EXPECT_EQ(archiveRow().uuid, "a4c1-0001");
        // 4 rows: 2024, plan.txt, Taxes and 2023.pdf.
        EXPECT_EQ(rows(known.id), 4);
    }

    // Plugged in again at the same folder: asked again, and the answer reads it.
    volumes->plugIn(teal);
    // The withdrawn question does not stop a new one for the same folder.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"needsOnboarding TEAL"}));
    const Drive stick = manager->catalogNewDrive(teal, "Teal Stick", "teal");
    EXPECT_EQ(times(takeEvents(), "mounted Teal Stick"), 1);
    // One row: notes.txt.
    EXPECT_EQ(rows(stick.id), 1);
    EXPECT_EQ(catalog->drive(stick.id)->mountPath, teal.url.string());
}

// Added with "Add Folder or Disk" while its question is up: the volume becomes one drive and its
// question goes, so that an answer given after, before the volume is unplugged or after, changes
// nothing. Without an identifier nothing else could tell the second drive from the first.
TEST_F(DriveManagerTest, AVolumeAddedByHandUnderItsQuestionIsOneDriveAndALaterAnswerChangesNothing) {
    manager->start(true);
    takeEvents();
    const auto archive = volume("Archive", "a4c1-0001");
    disks.write("Archive/2024/plan.txt");
    disks.write("Archive/Taxes/2023.pdf");
    const Drive known = manager->catalogNewDrive(archive, "Archive 2024", "green");
    takeEvents();
    volumes->unplug(archive.url);
    takeEvents();
    // Clears the serial, so only size and names can match the volume to a drive.
    const auto withoutIdentifier = [&](const std::string& name) {
        auto info = volume(name, "");
        info.uuid.reset();
        return info;
    };
    auto teal = withoutIdentifier("TEAL");
    teal.totalBytes = 16'000'000'000;  // like no drive: a new one
    disks.write("TEAL/notes.txt");
    // Alike by size and names to the archive, and to no other drive: asked about.
    const auto copy = [&](const std::string& name, const std::string& folder) {
        disks.write(name + "/2024/plan.txt");
        disks.write(name + "/" + folder + "/a.jpg");
        return withoutIdentifier(name);
    };
    const auto copy1 = copy("COPY 1", "Photos");
    const auto copy2 = copy("COPY 2", "Music");
    // Sized like no other volume here, so it raises a plain question.
    auto lime = withoutIdentifier("LIME");
    lime.totalBytes = 32'000'000'000;
    disks.write("LIME/notes.txt");
    // A directory link to lime's folder, handed to catalogFolder in place of the mount point.
    const auto limeLink = disks / "Links" / "lime";
    std::filesystem::create_directories(limeLink.parent_path());
    std::filesystem::create_directory_symlink(lime.url, limeLink);

    struct Case {
        std::string answer;
        VolumeInfo volume;
        std::string question;
        std::function<void()> answerIt;
        // The path given to catalogFolder: the volume's own folder, or the link for lime.
        std::filesystem::path picked;
    };
    const std::vector<Case> cases = {
        {"Catalog", teal, "needsOnboarding TEAL", [&] { manager->catalogNewDrive(teal, "Teal Stick", "teal"); },
         teal.url},
        {"Same drive", copy1, "ambiguous Archive 2024", [&] { manager->mergeIntoExisting(copy1, known.id); },
         copy1.url},
        {"It's a new drive", copy2, "ambiguous Archive 2024", [&] { manager->catalogNewDrive(copy2, "Copy", "red"); },
         copy2.url},
        // Picked through a link to its mount point: the volume the link leads to.
        {"Catalog, picked through a link", lime, "needsOnboarding LIME",
         [&] { manager->catalogNewDrive(lime, "Lime", "green"); }, limeLink},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // The volume's folder as stored in mount_path. drivesAt counts the drives marked mounted
        // there.
        const std::string at = c.volume.url.string();
        const auto drivesAt = [&] {
            return count("SELECT count(*) FROM drives WHERE is_mounted = 1 AND mount_path = '" + at + "'");
        };
        volumes->plugIn(c.volume);
        EXPECT_EQ(takeEvents(), (std::vector<std::string>{c.question}));

        // Adding the volume's folder by hand withdraws its question and attaches one drive under
        // the picked name.
        const Drive picked = manager->catalogFolder(c.picked, "Picked " + c.volume.name, "blue");
        const auto events = takeEvents();
        EXPECT_EQ(times(events, "withdrawn " + c.volume.name), 1);
        EXPECT_EQ(times(events, "mounted " + picked.name), 1);
        // The question is gone, so even with the volume still plugged in the old answer throws
        // VolumeGone.
        EXPECT_THROW(c.answerIt(), DriveManager::VolumeGone);
        EXPECT_TRUE(takeEvents().empty());
        // Exactly one drive is attached at the folder, and the archive stays unattached.
        EXPECT_EQ(drivesAt(), 1);
        EXPECT_FALSE(catalog->drive(known.id)->isMounted);

        volumes->unplug(c.volume.url);
        // Unplugging detaches the picked drive. An answer given after that still throws and
        // changes nothing.
        EXPECT_EQ(takeEvents(), (std::vector<std::string>{"unmounted " + picked.name, "drivesChanged"}));
        EXPECT_THROW(c.answerIt(), DriveManager::VolumeGone);
        EXPECT_TRUE(takeEvents().empty());
        EXPECT_EQ(count("SELECT count(*) FROM drives WHERE is_mounted = 1"), 0);
        EXPECT_EQ(rows(known.id), 4);
    }
    // Five drives: the archive and the four picked ones. No answer added any.
    EXPECT_EQ(count("SELECT count(*) FROM drives"), 5);
}

// Two drives marked attached at one folder (as the answer above used to leave them): unplugging
// the volume there leaves neither plugged in.
TEST_F(DriveManagerTest, UnpluggingAVolumeDetachesEveryDriveAttachedWhereItWas) {
    manager->start(true);
    takeEvents();
    auto stick = volume("Stick", "");
    stick.uuid.reset();
    disks.write("Stick/notes.txt");
    volumes->plugIn(stick);
    const Drive first = manager->catalogNewDrive(stick, "First", "blue");
    // Added straight to the catalogue, past the manager, so two rows are marked attached at one
    // folder.
    const Drive second = catalog->addDrive(stick, "Second", "red", std::nullopt);
    takeEvents();

    volumes->unplug(stick.url);
    const auto events = takeEvents();
    EXPECT_EQ(times(events, "unmounted First"), 1);
    EXPECT_EQ(times(events, "unmounted Second"), 1);
    // The two unmounts may come in either order; only the final drivesChanged is fixed.
    EXPECT_EQ(events.back(), "drivesChanged");
    EXPECT_FALSE(catalog->drive(first.id)->isMounted);
    EXPECT_FALSE(catalog->drive(second.id)->isMounted);
}

// A card another program mounted for a few seconds: gone before its probe was handled.
TEST_F(DriveManagerTest, AMountThatEndedBeforeItsProbeWasHandledAttachesNothingAndTheNextOneReadsTheDrive) {
    manager->start(true);
    // Known by serial. It is catalogued, then unplugged so the next plug-in is a fresh mount.
    const auto card = volume("Card", "ca4d-0001");
    disks.write("Card/DCIM/IMG_0001.JPG");
    const Drive drive = manager->catalogNewDrive(card, "Card", "blue");
    takeEvents();
    volumes->unplug(card.url);
    takeEvents();

    // Holds every probe after it has read the volume's facts, while the volume is still in the
    // table.
    volumes->probedGate = std::make_shared<Gate>();
    volumes->plugIn(card);
    ASSERT_TRUE(volumes->probedGate->reached());
    // The card goes while its probe holds facts saying it is there.
    volumes->unplug(card.url);
    volumes->probedGate->open();
    // The probe's result is stale, so it attaches nothing and sends nothing.
    EXPECT_TRUE(takeEvents().empty());
    EXPECT_FALSE(catalog->drive(drive.id)->isMounted);
    // Cleared so later probes run straight through.
    volumes->probedGate = nullptr;

    // Plugged in for good, with a photo more: read again.
    disks.write("Card/DCIM/IMG_0002.JPG");
    const auto mountsBefore = mounts(drive.id);
    volumes->plugIn(card);
    EXPECT_EQ(times(takeEvents(), "mounted Card"), 1);
    EXPECT_EQ(mounts(drive.id), mountsBefore + 1);
    // 3 rows: DCIM and two photos, so the mount walked the card again.
    EXPECT_EQ(rows(drive.id), 3);

    // Handed in while no mount of it was seen (as by a road that probed it just before it
    // was ejected): the next mount at its folder reads it all the same.
    volumes->unplug(card.url);
    takeEvents();
    // Called by hand while the card is not in the table; the drive ends up attached all the same.
    manager->handleMount(card);
    takeEvents();
    ASSERT_TRUE(catalog->drive(drive.id)->isMounted);
    disks.write("Card/DCIM/IMG_0003.JPG");
    volumes->plugIn(card);
    EXPECT_EQ(times(takeEvents(), "mounted Card"), 1);
    // The next real mount walks again: DCIM and three photos make 4 rows.
    EXPECT_EQ(rows(drive.id), 4);
}

// Two cards of one kind plugged in at start-up, card 1 known and card 2 not: card 2 matched
// first is asked about card 1, which is plugged in a moment later.
TEST_F(DriveManagerTest, AQuestionWhoseCandidateIsAttachedMeanwhileIsAskedAgain) {
    const auto card = [&](const std::string& name, const std::string& serial) {
        auto info = volume(name, serial);
        info.filesystem = "exFAT";
        // Both cards have the same two files, so only their serials set them apart.
        for (const char* path : {"/DCIM/100CANON/IMG_0001.JPG", "/MISC/AUTPRINT.MRK"}) disks.write(name + path);
        return info;
    };
    const auto card1 = card("Card 1", "1A2B-3C4D");
    const auto card2 = card("Card 2", "5E6F-7A8B");
    manager->start(true);
    const Drive first = manager->catalogNewDrive(card1, "Card 1", "blue");
    // A fresh manager whose start below finds both cards already mounted; nothing reported them.
    relaunch();
    volumes->plugInQuietly(card1);
    volumes->plugInQuietly(card2);

    // Card 1's probe waits until card 2's question is out.
    auto cardOneProbed = std::make_shared<Gate>();
    // Holds card 1's probe until the test opens the gate, so card 2's question, naming card 1, is
    // raised first.
    volumes->beforeProbe = [&, cardOneProbed](const std::filesystem::path& url) {
        if (url == card1.url) cardOneProbed->pass();
    };
    manager->start(false);
    // Polls under eventsLock instead of calling takeEvents, whose wait for idle could not end
    // while card 1's probe is held.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard guard(eventsLock);
        return times(events, "ambiguous Card 1") == 1;
    }));
    // Lets card 1's probe go, which attaches card 1 while its name is still the candidate of card
    // 2's question.
    cardOneProbed->open();
    const auto events = takeEvents();
    volumes->beforeProbe = nullptr;

    EXPECT_EQ(times(events, "mounted Card 1"), 1);
    std::vector<std::string> questions;
    std::copy_if(events.begin(), events.end(), std::back_inserter(questions), [](const std::string& event) {
        return event.starts_with("ambiguous") || event.starts_with("needsOnboarding") || event.starts_with("withdrawn");
    });
    // The stale question is followed by a new one that treats card 2 as a new volume, now that
    // card 1 is attached.
    EXPECT_EQ(questions, (std::vector<std::string>{"ambiguous Card 1", "needsOnboarding Card 2"}));
    EXPECT_EQ(catalog->drive(first.id)->mountPath, card1.url.string());

    const Drive second = manager->catalogNewDrive(card2, "Card 2", "green");
    EXPECT_NE(second.id, first.id);
    // Answering the new question makes a second drive and leaves card 1's serial alone.
    EXPECT_EQ(catalog->drive(first.id)->uuid, "1A2B-3C4D");
}

// A disk cloned block by block carries its original's identifier and names.
TEST_F(DriveManagerTest, ACloneBesideItsOriginalIsADriveOfItsOwnAndAloneIsTakenForIt) {
    manager->start(true);
    takeEvents();
    const auto original = volume("Original", "c10e-0001");
    // Same serial as the original, as a block copy would carry.
    const auto clone = volume("Clone", "c10e-0001");
    for (const char* root : {"Original", "Clone"}) disks.write(std::string(root) + "/Projects/plan.txt");

    volumes->plugIn(original);
    takeEvents();
    const Drive first = manager->catalogNewDrive(original, "Original", "blue");
    takeEvents();
    volumes->plugIn(clone);
    // Beside its original, the shared serial yields a question, not an attach to the original's
    // drive.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"needsOnboarding Clone"}));
    const Drive copy = manager->catalogNewDrive(clone, "Clone", "green");
    takeEvents();
    EXPECT_NE(copy.id, first.id);
    // 2 rows each: Projects and plan.txt.
    EXPECT_EQ(rows(copy.id), 2);
    EXPECT_EQ(rows(first.id), 2);

    // Both again, the original first: each is itself.
    volumes->unplug(clone.url);
    volumes->unplug(original.url);
    takeEvents();
    volumes->plugIn(original);
    // Original first, then clone: each attaches to its own drive.
    EXPECT_EQ(times(takeEvents(), "mounted Original"), 1);
    volumes->plugIn(clone);
    EXPECT_EQ(times(takeEvents(), "mounted Clone"), 1);
    EXPECT_EQ(catalog->drive(first.id)->uuid, "c10e-0001");

    // Alone, the copy cannot be told from its original.
    volumes->unplug(clone.url);
    volumes->unplug(original.url);
    takeEvents();
    volumes->plugIn(clone);
    // Alone, the clone attaches as the original's drive.
    EXPECT_EQ(times(takeEvents(), "mounted Original"), 1);
}

// Card 1, a block copy of it catalogued beside it, then card 2 of the same make with a serial of its own.
TEST_F(DriveManagerTest, ANewCardIsNeverTakenForACopyStoredWithoutIdentifier) {
    manager->start(true);
    takeEvents();
    const auto card = [&](const std::string& name, const std::string& serial, int photos) {
        auto info = volume(name, serial);
        info.filesystem = "exFAT";
        disks.write(name + "/MISC/AUTPRINT.MRK");
        for (int i = 0; i < photos; ++i) disks.write(name + "/DCIM/100CANON/IMG_" + std::to_string(1000 + i) + ".JPG");
        return info;
    };
    const auto card1 = card("Card 1", "1A2B-3C4D", 18);
    // Shares card 1's serial, but holds 20 photos, so rows show whose files end up where.
    const auto copy1 = card("Copy", "1A2B-3C4D", 20);
    const auto card2 = card("Card 2", "5E6F-7A8B", 12);
    const auto photos = [&](std::int64_t driveId) {
        return count("SELECT count(*) FROM files WHERE name LIKE 'IMG_%' AND drive_id = " + std::to_string(driveId));
    };
    volumes->plugIn(card1);
    takeEvents();
    const Drive first = manager->catalogNewDrive(card1, "Card 1", "blue");
    takeEvents();
    volumes->plugIn(copy1);
    // Checked with back(), since another event may come first.
    EXPECT_EQ(takeEvents().back(), "needsOnboarding Copy");
    const Drive copy = manager->catalogNewDrive(copy1, "Card One Copy", "green");
    takeEvents();
    volumes->unplug(copy1.url);
    takeEvents();

    volumes->plugIn(card2);
    // Card 2 is asked about the copy, whose row has no serial to rule it out; see the check below.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"ambiguous Card One Copy"}));
    EXPECT_EQ(photos(copy.id), 20);
    // Catalogued beside a volume with the same serial, the copy's row stores none.
    EXPECT_FALSE(catalog->drive(copy.id)->uuid);
    const Drive second = manager->catalogNewDrive(card2, "Card 2", "red");
    takeEvents();
    EXPECT_EQ(photos(second.id), 12);
    EXPECT_EQ(photos(copy.id), 20);
    EXPECT_EQ(photos(first.id), 18);

    // The copy comes back beside its original: itself, without a question.
    volumes->plugIn(copy1);
    // Attaches to its own drive with no question, though its row has no serial.
    EXPECT_EQ(times(takeEvents(), "mounted Card One Copy"), 1);
    EXPECT_EQ(photos(copy.id), 20);
}

// Catalogued where no identifier could be read; it comes back reporting one.
TEST_F(DriveManagerTest, ADriveCataloguedWithoutIdentifierIsAskedAboutOnceWhenItReportsOne) {
    manager->start(true);
    takeEvents();
    auto stick = volume("Stick", "9abc-def0");
    disks.write("Stick/Notes/a.txt");
    // A copy of the volume's facts with the serial cleared, as when none could be read.
    auto unread = stick;
    unread.uuid.reset();
    const Drive drive = manager->catalogNewDrive(unread, "Stick", "blue");
    volumes->unplug(stick.url);
    takeEvents();

    volumes->plugIn(stick);
    // The serial it now reports matches no row, so it is asked about the drive that has none.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"ambiguous Stick"}));
    manager->mergeIntoExisting(stick, drive.id);
    takeEvents();
    // The merge stores the serial on the existing drive.
    EXPECT_EQ(catalog->drive(drive.id)->uuid, "9abc-def0");

    volumes->unplug(stick.url);
    takeEvents();
    volumes->plugIn(stick);
    // Known by serial from now on, and still a single drive.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"mounted Stick", "drivesChanged", "drivesChanged"}));
    EXPECT_EQ(count("SELECT count(*) FROM drives"), 1);
}

// A block copy carries its original's identifier: skipping the copy, or removing its drive, must
// leave the original to be attached as ever.
TEST_F(DriveManagerTest, SkippingOrRemovingACopyBesideItsOriginalNeverIgnoresTheOriginal) {
    manager->start(true);
    takeEvents();
    for (const bool removeIt : {false, true}) {
        SCOPED_TRACE(removeIt ? "copy's drive removed" : "copy skipped");
        // The suffix keeps each pass's volumes and serials apart: substr(1) gives "1" or "2", so
        // the serials are "c10e-0001" and "c10e-0002".
        const std::string suffix = removeIt ? " 2" : " 1";
        const auto original = volume("Original" + suffix, "c10e-000" + suffix.substr(1));
        const auto clone = volume("Clone" + suffix, *original.uuid);
        for (const auto& root : {original.name, clone.name}) disks.write(root + "/Projects/plan.txt");
        volumes->plugIn(original);
        takeEvents();
        const Drive first = manager->catalogNewDrive(original, original.name, "blue");
        volumes->plugIn(clone);
        takeEvents();
        if (removeIt) {
            // The clone is catalogued as a drive of its own, then that drive is removed.
            manager->remove(manager->catalogNewDrive(clone, clone.name, "green"));
        } else {
            // The clone's volume is skipped instead of catalogued.
            manager->ignore(clone);
        }

        volumes->unplug(clone.url);
        volumes->unplug(original.url);
        takeEvents();
        volumes->plugIn(original);
        // The original still attaches, though its serial is the one that was skipped or removed.
        EXPECT_EQ(times(takeEvents(), "mounted " + original.name), 1);
        // Beside it, the copy stays skipped.
        volumes->plugIn(clone);
        // The clone stays skipped: no question and no attach.
        EXPECT_TRUE(takeEvents().empty());
        EXPECT_EQ(catalog->drive(first.id)->uuid, original.uuid);
    }
}

TEST_F(DriveManagerTest, UnmountingAVolumeWithFolderDrivesSendsEventsInOrder) {
    auto work = volume("Work", "4444");
    disks.write("Work/Clients/a.txt");
    disks.write("Work/Archive/b.txt");
    // Written without the lock, which is fine because the manager has not started and nothing else
    // reads the table yet.
    volumes->volumes[work.url] = work;  // already mounted at start-up
    manager->start(true);
    // Probes and the folder re-attach run side by side: either order.
    auto startUp = takeEvents();
    // Sorted, since the two start-up events may arrive in either order.
    std::sort(startUp.begin(), startUp.end());
    EXPECT_EQ(startUp, (std::vector<std::string>{"drivesChanged", "needsOnboarding Work"}));
    manager->catalogNewDrive(work, "Work", "blue");
    // Folders inside the volume, catalogued as drives of their own.
    manager->catalogFolder(work.url / "Clients", "Clients", "red");
    manager->catalogFolder(work.url / "Archive", "Archive", "red");
    takeEvents();

    volumes->unplug(work.url);
    // On unplug, both folder drives and the volume's drive are detached, in this order, followed
    // by a single drivesChanged.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"unmounted Archive", "unmounted Clients", "unmounted Work",
                                                      "drivesChanged"}));
    for (const auto& drive : catalog->drives()) EXPECT_FALSE(drive.isMounted) << drive.name;

    // A folder drive comes back with its volume, even before the volume itself is matched.
    volumes->plugIn(work);
    const auto back = takeEvents();
    // Both folder and volume drive attach once each when the volume comes back.
    EXPECT_EQ(std::count(back.begin(), back.end(), std::string("mounted Clients")), 1);
    EXPECT_EQ(std::count(back.begin(), back.end(), std::string("mounted Work")), 1);
}

TEST_F(DriveManagerTest, CataloguingTheSameFolderTwiceLeavesOneDrive) {
    disks.write("Home/Pictures/x.jpg");
    manager->start(true);
    takeEvents();
    // The trailing empty component adds a trailing separator. The two calls still yield one drive,
    // stored without the separator.
    const auto first = manager->catalogFolder(disks / "Home" / "Pictures" / "", "Pictures", "blue");
    const auto second = manager->catalogFolder(disks / "Home" / "Pictures", "Pictures", "blue");
    EXPECT_EQ(first.id, second.id);
    EXPECT_EQ(count("SELECT count(*) FROM drives"), 1);
    EXPECT_EQ(catalog->drive(first.id)->folderPath, (disks / "Home" / "Pictures").string());
    // A folder that does not exist throws, and no drive is added.
    EXPECT_THROW(manager->catalogFolder(disks / "missing", "x", "blue"), std::filesystem::filesystem_error);
}

TEST_F(DriveManagerTest, AFolderMovedAwayAndBackIsNoticedWhenFoldersAreChecked) {
    disks.write("Home/Pictures/x.jpg");
    manager->start(true);
    takeEvents();
    const Drive drive = manager->catalogFolder(disks / "Home" / "Pictures", "Pictures", "blue");
    takeEvents();

    std::filesystem::rename(disks / "Home" / "Pictures", disks / "Home" / "Moved");
    // The check notices the missing folder and detaches the drive.
    manager->checkFolders();
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"unmounted Pictures", "drivesChanged"}));
    EXPECT_FALSE(catalog->drive(drive.id)->isMounted);
    // A second check while it is still away finds nothing new and sends nothing.
    manager->checkFolders();
    EXPECT_TRUE(takeEvents().empty()) << "still away: nothing to tell";

    std::filesystem::rename(disks / "Home" / "Moved", disks / "Home" / "Pictures");
    manager->checkFolders();
    const auto back = takeEvents();
    EXPECT_EQ(std::count(back.begin(), back.end(), std::string("mounted Pictures")), 1);
    EXPECT_TRUE(catalog->drive(drive.id)->isMounted);
    // Back again and reattached, still with its one row, x.jpg.
    EXPECT_EQ(rows(drive.id), 1);
}

TEST_F(DriveManagerTest, AFolderDriveFoundByTwoRoadsAtOnceIsAttachedOnce) {
    disks.write("Home/Pictures/x.jpg");
    manager->start(true);
    const Drive drive = manager->catalogFolder(disks / "Home" / "Pictures", "Pictures", "blue");
    takeEvents();
    // Stopped so the open queued below waits for the next launch.
    manager->stop();
    manager->waitUntilIdle();
    // Queues an open of the first root child, x.jpg. As the workspace check shows, false asks for
    // an open and not a reveal.
    catalog->queueOpen(catalog->children(drive.id, "").at(0).id, false);
    const auto mounts = [&] {
        return count("SELECT count(*) FROM drive_events WHERE kind = 'mount' AND drive_id = " + std::to_string(drive.id));
    };
    const auto mountsBefore = mounts();

    // The next launch: its own re-attach and the application's check of folders, once it is
    // active, both find the folder there and the drive not attached.
    manager = DriveManager::create(catalog, {volumes, loop, workspace});
    listen();
    // Makes start-up's look at the folder and checkFolders' look meet, so both find the drive
    // unattached together.
    volumes->folderMeeting = std::make_shared<Meeting>(2);
    manager->start(false);
    manager->checkFolders();
    const auto events = takeEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), std::string("mounted Pictures")), 1);
    // Only one of the two looks records a mount.
    EXPECT_EQ(mounts(), mountsBefore + 1);
    // The queued open runs once.
    EXPECT_EQ(workspace->requests, (std::vector<std::string>{"open " + (disks / "Home/Pictures/x.jpg").string()}));
    EXPECT_TRUE(catalog->drive(drive.id)->isMounted);
}

TEST_F(DriveManagerTest, AVolumeMountedWhileTheManagerStartsIsHandledOnce) {
    // Mounted after the source began to report and before start-up reads the list of mounted
    // volumes: the source reports it and the list holds it. Its report comes either before the
    // list is read or after.
    for (const bool reportedFirst : {true, false}) {
        SCOPED_TRACE(reportedFirst ? "reported before the list is read" : "reported after the list is read");
        const std::string tag = reportedFirst ? "A" : "B";
        const auto known = volume("Known" + tag, "known-" + tag);
        auto fresh = volume("Fresh" + tag, "fresh-" + tag);
        fresh.totalBytes = 500'000'000'000;  // like no drive of the catalogue
        // Added straight to the catalogue; relaunch then gives a manager that has not seen it.
        const std::int64_t drive = catalog->addDrive(known, "Known" + tag, "blue", std::nullopt).id;
        relaunch();
        const auto mountsBefore = mounts(drive);

        // Case A: both volumes are reported from inside start, after the callbacks are stored and
        // before the list is read, so the list holds them too.
        volumes->whenStarted = [&] {
            if (!reportedFirst) return;
            volumes->plugIn(known);
            volumes->plugIn(fresh);
        };
        // Case B: both are mounted quietly just before the list is read, and reported only after
        // start returns.
        volumes->beforeListing = [&] {
            if (reportedFirst) return;
            volumes->plugInQuietly(known);
            volumes->plugInQuietly(fresh);
        };
        manager->start(true);
        if (!reportedFirst) {
            // The late reports of volumes the start-up list already held.
            volumes->onMount(known.url);
            volumes->onMount(fresh.url);
        }
        volumes->whenStarted = nullptr;
        volumes->beforeListing = nullptr;
        const auto events = takeEvents();
        EXPECT_EQ(times(events, "mounted Known" + tag), 1);
        EXPECT_EQ(times(events, "needsOnboarding Fresh" + tag), 1);
        // One mount recorded, though the volume came in by both routes.
        EXPECT_EQ(mounts(drive), mountsBefore + 1);

        // Unplugged and plugged in again: a mount of its own.
        volumes->unplug(known.url);
        volumes->plugIn(known);
        EXPECT_EQ(times(takeEvents(), "mounted Known" + tag), 1);
        // A real second mount records a second entry.
        EXPECT_EQ(mounts(drive), mountsBefore + 2);
        volumes->unplug(known.url);
        // Both unplugged, so the next pass starts with no volumes in the table.
        volumes->unplug(fresh.url);
    }
}

TEST_F(DriveManagerTest, CataloguingADriveAgainThatAnotherRoadAttachedReadsItAgainWithoutAttachingIt) {
    disks.write("Home/Pictures/x.jpg");
    auto disk = volume("Disk", "d15c");
    disks.write("Disk/a.jpg");
    manager->start(true);
    const Drive folder = manager->catalogFolder(disks / "Home" / "Pictures", "Pictures", "blue");
    volumes->plugIn(disk);
    // Catalogued while mounted, so this drive has a volume to be reattached through.
    const Drive whole = manager->catalogNewDrive(disk, "Disk", "green");
    takeEvents();

    struct Case {
        std::string road;
        std::function<void()> attachedBy;
        std::int64_t driveId;
        std::filesystem::path picked;
        std::string newFile;
    };
    // Three ways a drive gets reattached without the user picking it: a new launch, the folder
    // check, and the volume's own mount.
    const std::vector<Case> cases = {
        {"the next launch's own look at folders", [&] {
             // The new manager's start re-attaches the folder drive.
             relaunch();
             manager->start(true);
         }, folder.id,
         disks / "Home" / "Pictures", "Home/Pictures/y.jpg"},
        {"the check of folders", [&] {
             // Away and back, with the events of the first check dropped.
             std::filesystem::rename(disks / "Home" / "Pictures", disks / "Home" / "Away");
             manager->checkFolders();
             takeEvents();
             std::filesystem::rename(disks / "Home" / "Away", disks / "Home" / "Pictures");
             manager->checkFolders();
         }, folder.id, disks / "Home" / "Pictures", "Home/Pictures/z.jpg"},
        {"the volume's mount", [&] {
             volumes->unplug(disk.url);
             volumes->plugIn(disk);
         }, whole.id, disk.url, "Disk/b.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("attached by " + c.road);
        c.attachedBy();
        const auto attached = takeEvents();
        // Asserted, because the checks below need the drive attached first.
        ASSERT_EQ(times(attached, "mounted " + catalog->drive(c.driveId)->name), 1);
        ASSERT_TRUE(catalog->drive(c.driveId)->isMounted);
        const auto mountsBefore = mounts(c.driveId);
        const auto rowsBefore = rows(c.driveId);

        disks.write(c.newFile);
        // Picking the attached drive again gives back the same drive. It is not attached again,
        // but it is walked again: the new file adds one row.
        const Drive again = manager->catalogFolder(c.picked, "Again", "red");
        const auto events = takeEvents();
        EXPECT_EQ(again.id, c.driveId);
        EXPECT_EQ(times(events, "mounted " + again.name), 0);
        EXPECT_EQ(mounts(c.driveId), mountsBefore);
        // Picking it again reads it again.
        EXPECT_EQ(rows(c.driveId), rowsBefore + 1);
        EXPECT_TRUE(catalog->drive(c.driveId)->isMounted);
    }
    // No case added a drive.
    EXPECT_EQ(count("SELECT count(*) FROM drives"), 2);
}

TEST_F(DriveManagerTest, PendingOpensFireOnceWhenTheirDriveMounts) {
    auto archive = volume("Archive", "5555");
    disks.write("Archive/letter.pdf");
    disks.write("Archive/gone.pdf");
    manager->start(true);
    const Drive drive = manager->catalogNewDrive(archive, "Archive", "blue");
    takeEvents();
    volumes->unplug(archive.url);
    takeEvents();

    // Looks only among the drive's root children and throws if the name is not there.
    const auto fileNamed = [&](const std::string& name) {
        for (const auto& file : catalog->children(drive.id, "")) {
            if (file.name == name) return file;
        }
        throw std::runtime_error("no " + name);
    };
    // The drive is unmounted, so each call returns false and queues the open. As the workspace
    // check shows, true asks for a reveal and false for an open.
    EXPECT_FALSE(manager->open(fileNamed("letter.pdf"), true));
    EXPECT_FALSE(manager->open(fileNamed("gone.pdf"), false));
    EXPECT_EQ(count("SELECT count(*) FROM pending_opens"), 2);
    // Removed before the mount, so its queued open finds no file when the drive comes back.
    std::filesystem::remove(disks / "Archive/gone.pdf");

    volumes->plugIn(archive);
    const auto events = takeEvents();
    EXPECT_EQ(std::count(events.begin(), events.end(), std::string("opened letter.pdf")), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), std::string("opened gone.pdf")), 0);
    // Only the file still present is handed on, as a reveal. Both queued opens are cleared all the
    // same.
    EXPECT_EQ(workspace->requests, (std::vector<std::string>{"reveal " + (archive.url / "letter.pdf").string()}));
    EXPECT_EQ(count("SELECT count(*) FROM pending_opens"), 0);

    volumes->unplug(archive.url);
    volumes->plugIn(archive);
    const auto again = takeEvents();
    // A fired open does not fire again on the next mount.
    EXPECT_EQ(std::count(again.begin(), again.end(), std::string("opened letter.pdf")), 0);

    // A mounted file opens at once.
    EXPECT_TRUE(manager->open(fileNamed("letter.pdf"), false));
}

TEST_F(DriveManagerTest, ARemovedDrivesVolumeIsIgnoredOnItsNextMount) {
    auto old = volume("Old", "6666");
    manager->start(true);
    const Drive drive = manager->catalogNewDrive(old, "Old", "blue");
    takeEvents();
    // Removing the drive sends one drivesChanged and deletes its row.
    manager->remove(*catalog->drive(drive.id));
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"drivesChanged"}));
    EXPECT_EQ(count("SELECT count(*) FROM drives"), 0);

    volumes->unplug(old.url);
    volumes->plugIn(old);
    // The removed drive's volume is skipped when it mounts again.
    EXPECT_TRUE(takeEvents().empty());

    // Choosing it by hand undoes the removal.
    manager->catalogFolder(old.url, "Old", "blue");
    // One drive with no folder path, so picking the volume's root by hand makes a whole-volume
    // drive.
    EXPECT_EQ(count("SELECT count(*) FROM drives WHERE folder_path IS NULL"), 1);
}

TEST_F(DriveManagerTest, AVolumeThatVanishesLeavesTheCatalogueConsistent) {
    auto flaky = volume("Flaky", "7777");
    // 50 files, giving the walk below something to be in the middle of.
    for (int i = 0; i < 50; ++i) disks.write("Flaky/f" + std::to_string(i) + ".jpg");
    manager->start(true);
    const Drive drive = manager->catalogNewDrive(flaky, "Flaky", "blue");
    takeEvents();
    const auto before = rows(drive.id);

    // Gone while being probed: nothing happens.
    {
        // Taken out of the table without a report, so the probe that onMount sets off finds
        // nothing.
        std::lock_guard guard(volumes->lock);
        volumes->volumes.erase(flaky.url);
    }
    volumes->onMount(flaky.url);
    EXPECT_TRUE(takeEvents().empty());

    // Gone under a new walk: the drive ends unmounted and keeps its rows.
    std::filesystem::remove_all(flaky.url);
    // The folder is gone, so this walk fails partway through; the unplug below then detaches the
    // drive.
    manager->reindex(*catalog->drive(drive.id));
    volumes->unplug(flaky.url);
    takeEvents();
    EXPECT_FALSE(catalog->drive(drive.id)->isMounted);
    // A failed walk leaves the rows from the last good one.
    EXPECT_EQ(rows(drive.id), before);
    EXPECT_EQ(catalog->notScanningSQL("d.id"), "");
}

TEST_F(DriveManagerTest, AWalkAskedForDuringAnotherOfTheSameDriveWaitsForItsEnd) {
    auto disk = volume("Disk", "d00d");
    disks.write("Disk/a.jpg");
    disks.write("Disk/b/c.jpg");
    manager->start(true);
    const Drive drive = manager->catalogNewDrive(disk, "Disk", "blue");
    takeEvents();

    // Real readers that count the walks holding one; the first to open its reader waits a
    // while for another walk of the drive to open one too.
    struct Walks {
        // opened counts readers ever opened, open counts readers alive now, and most is the peak
        // of open.
        std::mutex lock;
        std::condition_variable changed;
        int opened = 0, open = 0, most = 0;
    };
    // A real DirectoryReader that lowers the open count when a walk drops it.
    class CountedReader : public platform::DirectoryReader {
    public:
        CountedReader(const std::filesystem::path& root, std::shared_ptr<Walks> walks)
            : DirectoryReader(root), walks_(std::move(walks)) {}
        ~CountedReader() override {
            std::lock_guard held(walks_->lock);
            --walks_->open;
        }

    private:
        std::shared_ptr<Walks> walks_;
    };
    auto walks = std::make_shared<Walks>();
    // Each opening raises open and most. The first opener then waits up to 2 seconds for a second,
    // so two overlapping walks of the drive would both be open at once and most would reach 2.
    manager->indexer().openReader = [walks](const std::filesystem::path& root) {
        std::unique_lock held(walks->lock);
        walks->most = std::max(walks->most, ++walks->open);
        if (++walks->opened == 1) {
            walks->changed.wait_for(held, std::chrono::seconds(2), [&] { return walks->opened > 1; });
        }
        // Wakes the first opener when a second reader is opened.
        walks->changed.notify_all();
        return std::make_unique<CountedReader>(root, walks);
    };

    manager->reindex(*catalog->drive(drive.id));
    // Asked for while the first may still be walking.
    manager->reindex(*catalog->drive(drive.id));
    takeEvents();
    EXPECT_EQ(walks->opened, 2);
    // most stays 1: the second walk opened its reader only after the first had dropped its own.
    EXPECT_EQ(walks->most, 1) << "two walks of one drive at once";
    EXPECT_FALSE(manager->walking(drive.id));
    // 3 rows: a.jpg, b and c.jpg.
    EXPECT_EQ(rows(drive.id), 3);
    EXPECT_EQ(catalog->notScanningSQL("d.id"), "");
}

TEST_F(DriveManagerTest, StopSilencesTheVolumesAndCancelsWalks) {
    auto busy = volume("Busy", "9999");
    // 3000 files in 30 folders, so the walk is still going when stop is called.
    for (int i = 0; i < 3000; ++i) disks.write("Busy/d" + std::to_string(i % 30) + "/f" + std::to_string(i));
    manager->start(true);
    manager->catalogNewDrive(busy, "Busy", "blue");
    manager->stop();
    manager->waitUntilIdle();
    // The cancelled walk ends without waking the loop that stop() just ended.
    EXPECT_EQ(loop->pokesAfterStop, 0);
    EXPECT_TRUE(volumes->stopped);
    EXPECT_EQ(loop->stops, 1);
    takeEvents();
    volumes->plugIn(volume("Late", "8888"));
    // The source is stopped, so this mount is not reported.
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(DriveManagerTest, QuittingNeedsNoStuckProbeToReturnAndTheProbeMayHoldTheLastReference) {
    manager->start(true);
    takeEvents();
    volumes->probeGate = std::make_shared<Gate>();
    // Its probe stops at probeGate and stays there until opened.
    volumes->plugIn(volume("Dead Share", "net:smb://nas/dead"));
    ASSERT_TRUE(volumes->probeGate->reached());

    // What the application does when it quits, with the probe still stuck.
    manager->stop();
    manager.reset();
    // The test's own reference is gone, so the higher count shows the stuck probe still holds the
    // catalogue.
    EXPECT_GT(catalog.use_count(), 1);  // still alive, held by the probe

    // The probe comes back and lets go of the last reference on its own thread.
    volumes->probeGate->open();
    EXPECT_TRUE(eventually([&] { return catalog.use_count() == 1; }));
    // Nothing from the stuck probe reached the listener.
    EXPECT_TRUE(events.empty());
}

TEST_F(DriveManagerTest, AMonitorCallbackMayHoldTheLastReference) {
    auto disk = volume("Disk", "cafe");
    manager->start(true);
    manager->catalogNewDrive(disk, "Disk", "blue");
    takeEvents();
    auto gate = std::make_shared<Gate>();
    // The new listener stops the callback thread inside onEvent on the Unmounted event, so the
    // callback is mid-flight when the manager is dropped.
    manager->onEvent = [gate](const DriveManager::Event& event) {
        if (std::holds_alternative<DriveManager::Unmounted>(event.value)) gate->pass();
    };
    volumes->unplugOnOwnThread(disk.url);
    ASSERT_TRUE(gate->reached());
    // The test drops its reference while the callback still runs on the source's thread.
    manager.reset();
    gate->open();
    EXPECT_TRUE(eventually([&] { return catalog.use_count() == 1; }));
    // stop was called on the source, though the test never called it.
    EXPECT_TRUE(volumes->stopped);
}

TEST_F(DriveManagerTest, AfterStopNoWalkStartsAndNoWalkWakesTheLoop) {
    auto disk = volume("Late", "beef");
    disks.write("Late/a.txt");
    manager->start(true);
    const Drive drive = manager->catalogNewDrive(disk, "Late", "blue");
    takeEvents();
    // Pokes so far, to compare with after stop.
    const auto pokes = loop->pokes.load();

    manager->stop();
    manager->reindex(*catalog->drive(drive.id));
    manager->catalogFolder(disks / "Late", "Late", "blue");
    // After stop, catalogFolder still attaches the drive and sends its events.
    EXPECT_EQ(takeEvents(), (std::vector<std::string>{"mounted Late", "drivesChanged"}));
    // No new pokes, so neither call started a walk that woke the loop.
    EXPECT_EQ(loop->pokes, pokes);
    EXPECT_EQ(loop->pokesAfterStop, 0);
}

} // namespace

namespace {

TEST(DesktopWorkspace, OnlyShareAddressesAreHandedOnAndFileURLsAreEscaped) {
    // Share addresses with a known scheme and a host are accepted.
    for (const char* good : {"smb://nas/photos", "nfs://host/export", "sftp://me@host/home"}) {
        EXPECT_TRUE(platform::DesktopWorkspace::isShareURL(good)) << good;
    }
    for (const char* bad : {"", "smb://", "file:///etc/passwd", "http://example.com/x.sh", "javascript:alert(1)",
                            "-o smb://x", "SMB://nas"}) {
        // An empty string, a scheme with no host, a file or web address, a leading option, another
        // scheme and an uppercase scheme are all turned down.
        EXPECT_FALSE(platform::DesktopWorkspace::isShareURL(bad)) << bad;
    }
    // The space becomes %20 and the comma %2C, while the slashes of the path are kept.
    EXPECT_EQ(platform::DesktopWorkspace::fileURL("/media/a b/c,d.jpg"), "file:///media/a%20b/c%2Cd.jpg");
}

} // namespace
