// The whole road of a plugged-in disk on a real loop-mounted ext4 image: noticed,
// offered, catalogued, read, unplugged and still searchable; and of a real sftp
// share that Connect mounts again. Needs root.
#include "PebblenookCore/Catalog/Catalog.hpp"
#include "PebblenookCore/Catalog/Diagnostics.hpp"
#include "PebblenookCore/Drives/DriveManager.hpp"
#include "PebblenookCore/Drives/SystemVolumeSource.hpp"
#include "PebblenookCore/Platform/DesktopWorkspace.hpp"
#include "Support/FuseCard.hpp"
#include "Support/RealMount.hpp"
#include "Support/SftpServer.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <sys/mount.h>

namespace pebblenook {
namespace {

class NoLoop : public BackgroundLoop {
public:
    void start() override {}
    void stop() override {}
    void poke() override {}
};

class EventLog {
public:
    void add(std::string event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        changed_.notify_all();
    }
    // The limit only keeps a broken build from hanging.
    bool waitFor(const std::string& event) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60),
                                 [&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
    }
    bool waitUntil(const std::string& event, std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, deadline,
                                   [&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
    }
    bool waitFor(const std::string& event, long times) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60),
                                 [&] { return std::count(events_.begin(), events_.end(), event) >= times; });
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
};

// Stops the manager on every way out of a test, a failed assertion's too, before the things its
// events reach go: declare it after them.
class StopsOnExit {
public:
    explicit StopsOnExit(std::shared_ptr<DriveManager> manager) : manager_(std::move(manager)) {}
    ~StopsOnExit() {
        manager_->stop();
        manager_->waitUntilIdle();
    }
    StopsOnExit(const StopsOnExit&) = delete;
    StopsOnExit& operator=(const StopsOnExit&) = delete;

private:
    std::shared_ptr<DriveManager> manager_;
};

// Polls `seen` until it holds, then waits for the manager's walks to end: a walk saves the rows it
// read before it lets go of the drive (its root stays open while the catalogue builds its indexes),
// and a drive that a walk still reads cannot be unmounted. `seen` must look at what the walk wrote,
// so that the walk has begun once it holds; a user pulls a card once it was read. The bound only
// keeps a broken build from hanging.
template <class Seen>
bool awaitRead(DriveManager& manager, Seen seen) {
    for (int tries = 0; tries < 600 && !seen(); ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    manager.waitUntilIdle();
    return seen();
}

std::string describe(const DriveManager::Event& event) {
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, DriveManager::NeedsOnboarding>) return "needsOnboarding " + e.volume.name;
            if constexpr (std::is_same_v<T, DriveManager::Ambiguous>) return "ambiguous " + e.candidate.name;
            if constexpr (std::is_same_v<T, DriveManager::Mounted>) return "mounted " + e.drive.name;
            if constexpr (std::is_same_v<T, DriveManager::Unmounted>) return "unmounted " + e.drive.name;
            if constexpr (std::is_same_v<T, DriveManager::DrivesChanged>) return "drivesChanged";
            if constexpr (std::is_same_v<T, DriveManager::Opened>) return "opened " + e.file.name;
            if constexpr (std::is_same_v<T, DriveManager::Withdrawn>) return "withdrawn " + e.volume.name;
            return "other";
        },
        event.value);
}

// Logs the questions, withdrawals and drive events about the volume at one folder, and keeps the
// last question asked about it for a test to answer. Other disks plugged into the machine meanwhile
// are none of a test's business.
class QuestionsAt {
public:
    explicit QuestionsAt(std::filesystem::path point) : point_(std::move(point)) {}
    EventLog log;

    std::function<void(const DriveManager::Event&)> listener() {
        return [this](const DriveManager::Event& event) {
            const auto* offered = std::get_if<DriveManager::NeedsOnboarding>(&event.value);
            const auto* withdrawn = std::get_if<DriveManager::Withdrawn>(&event.value);
            if ((offered && offered->volume.url != point_) || (withdrawn && withdrawn->volume.url != point_)) return;
            if (offered) {
                std::lock_guard held(lock_);
                asked_ = offered->volume;
            }
            log.add(describe(event));
        };
    }
    VolumeInfo question() {
        std::lock_guard held(lock_);
        return asked_.value();
    }

private:
    std::filesystem::path point_;
    std::mutex lock_;
    std::optional<VolumeInfo> asked_;
};

TEST(RealMount, DriveManagerReadsALoopMountedDiskAndKeepsItSearchableAfterUnmount) {
    test::inPrivateNamespace([](const std::filesystem::path& work) {
        test::LoopImage image(work, "3a1e3c4d-5a6b-4c7d-8e9f-0a1b2c3d4e60", "Field Disk", 64 << 20);
        if (image.device().empty()) return test::skipInside(work, "no free loop device");

        // Fill the disk first, then plug it in again under the manager's eyes.
        const auto point = work / "Field Disk";
        std::filesystem::create_directory(point);
        ASSERT_EQ(mount(image.device().c_str(), point.c_str(), "ext4", 0, nullptr), 0) << strerror(errno);
        for (int i = 0; i < 1000; ++i) {
            const auto folder = point / ("Shoot " + std::to_string(i / 100));
            std::filesystem::create_directories(folder);
            std::ofstream(folder / ("IMG_" + std::to_string(i) + ".jpg")) << "x";
        }
        ASSERT_EQ(umount2(point.c_str(), 0), 0) << strerror(errno);

        auto catalog = std::make_shared<Catalog>(CatalogPaths(work / "catalog"));
        Diagnostics::shared().attach(catalog->paths().root(), "test");
        auto manager = DriveManager::create(catalog, {std::make_shared<SystemVolumeSource>(), std::make_shared<NoLoop>(), nullptr});
        EventLog log;
        manager->onEvent = [&](const DriveManager::Event& event) {
            const auto* offered = std::get_if<DriveManager::NeedsOnboarding>(&event.value);
            // Other disks plugged into the machine meanwhile are none of this test's business.
            if (offered && offered->volume.url != point) return;
            log.add(describe(event));
            if (offered) {
                // Answer the prompt as the user would, off the volume thread.
                std::thread([manager, volume = offered->volume] {
                    manager->catalogNewDrive(volume, "Field Disk", "green");
                }).detach();
            }
        };
        manager->start(true);

        ASSERT_EQ(mount(image.device().c_str(), point.c_str(), "ext4", 0, nullptr), 0) << strerror(errno);
        ASSERT_TRUE(log.waitFor("needsOnboarding Field Disk"));
        ASSERT_TRUE(log.waitFor("mounted Field Disk"));
        const auto files = [&] {
            return catalog->pool().read([](Connection& db) {
                return db.fetchScalar<std::int64_t>("SELECT count(*) FROM files WHERE is_dir = 0").value_or(0);
            });
        };
        EXPECT_TRUE(awaitRead(*manager, [&] { return files() == 1000; })) << files();

        ASSERT_EQ(umount2(point.c_str(), 0), 0) << strerror(errno);
        ASSERT_TRUE(log.waitFor("unmounted Field Disk"));
        manager->stop();
        manager->waitUntilIdle();

        const auto drives = catalog->drives();
        ASSERT_EQ(drives.size(), 1u);
        EXPECT_FALSE(drives[0].isMounted);
        EXPECT_EQ(drives[0].uuid, "3a1e3c4d-5a6b-4c7d-8e9f-0a1b2c3d4e60");
        EXPECT_EQ(catalog->pool().read([](Connection& db) {
            return db.fetchScalar<std::int64_t>("SELECT count(*) FROM fts WHERE fts MATCH ?", {"IMG_999"}).value_or(0);
        }), 1);

        std::ifstream in(catalog->paths().root() / "diagnostics.log");
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("reading file names: Field Disk"), std::string::npos) << text;
        EXPECT_NE(text.find("file names read: Field Disk"), std::string::npos) << text;
    });
}

// A stick ejected while its question is up, answered anyway, then plugged in again at the same folder.
TEST(RealMount, AnAnswerForAnEjectedStickChangesNothingAndTheStickPluggedInAgainIsAskedAndRead) {
    test::inPrivateNamespace([](const std::filesystem::path& work) {
        test::LoopImage image(work, "7ea1e5a1-0b0c-4d0e-8f10-111213141516", "TEAL", 32 << 20);
        if (image.device().empty()) return test::skipInside(work, "no free loop device");
        const auto point = work / "TEAL";
        std::filesystem::create_directory(point);
        const auto plugIn = [&] { return mount(image.device().c_str(), point.c_str(), "ext4", 0, nullptr) == 0; };
        ASSERT_TRUE(plugIn()) << strerror(errno);
        for (const char* name : {"notes.txt", "plan.txt"}) std::ofstream(point / name) << "x";
        ASSERT_EQ(umount2(point.c_str(), 0), 0) << strerror(errno);

        auto catalog = std::make_shared<Catalog>(CatalogPaths(work / "catalog"));
        auto manager = DriveManager::create(catalog, {std::make_shared<SystemVolumeSource>(), std::make_shared<NoLoop>(), nullptr});
        QuestionsAt teal(point);
        EventLog& log = teal.log;
        manager->onEvent = teal.listener();
        manager->start(true);

        ASSERT_TRUE(plugIn()) << strerror(errno);
        ASSERT_TRUE(log.waitFor("needsOnboarding TEAL"));
        ASSERT_EQ(umount2(point.c_str(), 0), 0) << strerror(errno);
        ASSERT_TRUE(log.waitFor("withdrawn TEAL"));
        EXPECT_THROW(manager->catalogNewDrive(teal.question(), "Teal Stick", "teal"), DriveManager::VolumeGone);
        EXPECT_TRUE(catalog->drives().empty());

        ASSERT_TRUE(plugIn()) << strerror(errno);
        ASSERT_TRUE(log.waitFor("needsOnboarding TEAL", 2));
        const Drive stick = manager->catalogNewDrive(teal.question(), "Teal Stick", "teal");
        ASSERT_TRUE(log.waitFor("mounted Teal Stick"));
        std::int64_t files = 0;
        for (int tries = 0; tries < 600 && files < 2; ++tries) {
            manager->waitUntilIdle();
            files = catalog->pool().read([](Connection& db) {
                return db.fetchScalar<std::int64_t>("SELECT count(*) FROM files WHERE is_dir = 0").value_or(0);
            });
            if (files < 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_EQ(files, 2);
        EXPECT_EQ(catalog->drive(stick.id)->mountPath, point.string());
        EXPECT_EQ(catalog->drives().size(), 1u);

        manager->stop();
        manager->waitUntilIdle();
        umount2(point.c_str(), 0);
    });
}

// "Add Folder or Disk" given a link to a stick's mount point while the stick's question is up: the
// stick is one drive at its mount point, its question goes, a later answer changes nothing, and its
// unplug detaches it.
TEST(RealMount, AStickPickedThroughALinkWhileItsQuestionIsUpIsOneDriveThatItsUnplugDetaches) {
    test::inPrivateNamespace([](const std::filesystem::path& work) {
        test::LoopImage image(work, "2c3d4e5f-6a7b-4c8d-9e0f-a1b2c3d4e5f6", "LIME", 32 << 20);
        if (image.device().empty()) return test::skipInside(work, "no free loop device");
        const auto point = work / "media" / "LIME";
        const auto link = work / "Desktop" / "lime";
        std::filesystem::create_directories(point);
        std::filesystem::create_directories(link.parent_path());
        std::filesystem::create_directory_symlink(point, link);

        auto catalog = std::make_shared<Catalog>(CatalogPaths(work / "catalog"));
        auto manager = DriveManager::create(catalog, {std::make_shared<SystemVolumeSource>(), std::make_shared<NoLoop>(), nullptr});
        QuestionsAt lime(point);
        EventLog& log = lime.log;
        const StopsOnExit stops(manager);
        manager->onEvent = lime.listener();
        manager->start(true);

        ASSERT_EQ(mount(image.device().c_str(), point.c_str(), "ext4", 0, nullptr), 0) << strerror(errno);
        ASSERT_TRUE(log.waitFor("needsOnboarding LIME"));
        const Drive drive = manager->catalogFolder(link, "Lime", "blue");
        manager->waitUntilIdle();
        const auto events = log.events();
        EXPECT_EQ(std::count(events.begin(), events.end(), "withdrawn LIME"), 1) << testing::PrintToString(events);
        EXPECT_EQ(catalog->drive(drive.id)->mountPath, point.string());
        EXPECT_THROW(manager->catalogNewDrive(lime.question(), "Lime Again", "green"), DriveManager::VolumeGone);
        EXPECT_EQ(catalog->drives().size(), 1u);

        ASSERT_EQ(umount2(point.c_str(), 0), 0) << strerror(errno);
        ASSERT_TRUE(log.waitFor("unmounted Lime"));
        EXPECT_FALSE(catalog->drive(drive.id)->isMounted);
        EXPECT_EQ(catalog->drives().size(), 1u);
    });
}

// A stick unplugged after its attach read its row back and before its walk began, its mount folder
// left in place (a mount made by hand or by an fstab line): the walk lists that empty folder, which
// is not the stick, and deletes nothing; the next walk of the stick plugged in finishes the scan.
TEST(RealMount, AWalkOfAStickUnpluggedBeforeItBeganKeepsEveryRowAndTheNextWalkFinishes) {
    test::inPrivateNamespace([](const std::filesystem::path& work) {
        test::LoopImage image(work, "6b0e5a1c-7d2e-4f3a-9b4c-5d6e7f808182", "KEEP", 32 << 20);
        if (image.device().empty()) return test::skipInside(work, "no free loop device");
        const auto point = work / "KEEP";
        std::filesystem::create_directory(point);
        const auto plugIn = [&] { return mount(image.device().c_str(), point.c_str(), "ext4", 0, nullptr) == 0; };
        ASSERT_TRUE(plugIn()) << strerror(errno);
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) std::ofstream(point / name) << "x";
        ASSERT_EQ(umount2(point.c_str(), 0), 0) << strerror(errno);

        auto catalog = std::make_shared<Catalog>(CatalogPaths(work / "catalog"));
        auto manager = DriveManager::create(catalog, {std::make_shared<SystemVolumeSource>(), std::make_shared<NoLoop>(), nullptr});
        EventLog log;
        std::atomic<bool> unplugOnAttach = false;
        const StopsOnExit stops(manager);
        manager->onEvent = [&](const DriveManager::Event& event) {
            const auto* offered = std::get_if<DriveManager::NeedsOnboarding>(&event.value);
            if (offered && offered->volume.url != point) return;
            log.add(describe(event));
            if (offered) {
                std::thread([manager, volume = offered->volume] { manager->catalogNewDrive(volume, "Keep", "green"); })
                    .detach();
            }
            // The attach has read its row back and told it; its walk starts when this returns.
            if (std::holds_alternative<DriveManager::Mounted>(event.value) && unplugOnAttach.exchange(false)) {
                ASSERT_EQ(umount2(point.c_str(), 0), 0) << strerror(errno);
                ASSERT_TRUE(log.waitFor("unmounted Keep", 2));
            }
        };
        manager->start(true);
        const auto scalar = [&](const std::string& sql) {
            return catalog->pool().read([&](Connection& db) { return db.fetchScalar<std::int64_t>(sql).value_or(-1); });
        };
        const auto files = [&] { return scalar("SELECT count(*) FROM files WHERE is_dir = 0"); };
        // Waits for a walk to close the drive's scan with this many files.
        const auto readToTheEnd = [&](std::int64_t expected) {
            for (int tries = 0; tries < 600 && (scalar("SELECT scan_open FROM drives") != 0 || files() != expected);
                 ++tries) {
                if (tries > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                manager->waitUntilIdle();
            }
            return files();
        };

        ASSERT_TRUE(plugIn()) << strerror(errno);
        ASSERT_TRUE(log.waitFor("mounted Keep"));
        ASSERT_EQ(readToTheEnd(3), 3);
        ASSERT_EQ(umount2(point.c_str(), 0), 0) << strerror(errno);
        ASSERT_TRUE(log.waitFor("unmounted Keep"));

        unplugOnAttach = true;
        ASSERT_TRUE(plugIn()) << strerror(errno);
        ASSERT_TRUE(log.waitFor("unmounted Keep", 2));
        manager->waitUntilIdle();
        EXPECT_FALSE(unplugOnAttach);
        EXPECT_EQ(files(), 3);
        EXPECT_EQ(scalar("SELECT scan_open FROM drives"), 1);
        EXPECT_EQ(scalar("SELECT is_mounted FROM drives"), 0);

        // Plugged in for good: its walk finishes the scan, and a file deleted then goes at the next one.
        ASSERT_TRUE(plugIn()) << strerror(errno);
        ASSERT_TRUE(log.waitFor("mounted Keep", 3));
        EXPECT_EQ(readToTheEnd(3), 3);
        std::filesystem::remove(point / "b.txt");
        manager->reindex(catalog->drives().at(0));
        EXPECT_EQ(readToTheEnd(2), 2);
        manager->stop();
        manager->waitUntilIdle();
        umount2(point.c_str(), 0);
    });
}

// Camera cards as Debian mounts them: exFAT images with the label a camera writes, mounted through
// FUSE, before a catalogue whose drive manager watches the system's volumes. Every question about a
// card at one of the test's mount points is answered "new drive", under the name given for that point.
class CardDesk {
    std::filesystem::path work_;  // first: the catalogue is made in it

public:
    explicit CardDesk(std::filesystem::path work,
                      std::shared_ptr<VolumeSource> volumes = std::make_shared<SystemVolumeSource>())
        : work_(std::move(work)), manager(launch(std::move(volumes))) {}
    ~CardDesk() {
        if (!manager) return;
        manager->stop();
        manager->waitUntilIdle();
    }
    CardDesk(const CardDesk&) = delete;
    CardDesk& operator=(const CardDesk&) = delete;

    static std::optional<std::string> missingProgram() {
        for (const auto* program : {"mkfs.exfat", "tune.exfat", "mount.exfat-fuse", "dd"}) {
            if (!test::available(program)) return std::string(program) + " is not installed";
        }
        return std::nullopt;
    }
    std::unique_ptr<test::LoopImage> card(const std::string& file, const std::string& serial) const {
        auto image = std::make_unique<test::LoopImage>(work_ / file, std::vector<std::string>{"mkfs.exfat", "-L", "EOS_DIGITAL"},
                                                       std::uintmax_t(48) << 20);
        EXPECT_EQ(test::run({"tune.exfat", "-I", serial, image->device()}).status, 0);
        return image;
    }
    // A block-by-block copy of an unplugged card, made with dd.
    std::unique_ptr<test::LoopImage> copy(const test::LoopImage& original, const std::string& file) const {
        return std::make_unique<test::LoopImage>(
            work_ / file,
            std::vector<std::string>{"sh", "-c", "dd if=\"$1\" of=\"$2\" bs=1M conv=notrunc status=none", "dd",
                                     original.device()},
            std::uintmax_t(48) << 20);
    }
    static bool plugIn(const test::LoopImage& image, const std::filesystem::path& point) {
        std::filesystem::create_directories(point);
        return test::run({"mount.exfat-fuse", image.device(), point.string()}).status == 0;
    }
    static bool unplug(const std::filesystem::path& point) { return umount2(point.c_str(), 0) == 0; }
    // The names the camera writes: MISC and photos numbered from `first`.
    void shoot(const test::LoopImage& image, int photos, int first = 4000) const {
        const auto point = work_ / "camera";
        ASSERT_TRUE(plugIn(image, point));
        std::filesystem::create_directories(point / "MISC");
        std::filesystem::create_directories(point / "DCIM" / "100CANON");
        for (int i = 0; i < photos; ++i) {
            std::ofstream(point / "DCIM" / "100CANON" / ("IMG_" + std::to_string(first + i) + ".JPG")) << "jpeg";
        }
        ASSERT_TRUE(unplug(point));
    }

    // Starts the manager; questions about cards at `points` are answered, other disks are left alone.
    void start(std::vector<std::filesystem::path> points) {
        points_ = std::move(points);
        manager->onEvent = [this](const DriveManager::Event& event) {
            const VolumeInfo* asked = nullptr;
            if (const auto* offered = std::get_if<DriveManager::NeedsOnboarding>(&event.value)) asked = &offered->volume;
            if (const auto* alike = std::get_if<DriveManager::Ambiguous>(&event.value)) asked = &alike->volume;
            if (asked && std::find(points_.begin(), points_.end(), asked->url) == points_.end()) return;
            if (const auto* mounted = std::get_if<DriveManager::Mounted>(&event.value)) {
                log.add("mounted at " + mounted->drive.mountPath.value_or(""));
            }
            std::string name;
            if (asked) {
                std::lock_guard held(namesLock_);
                if (const auto kept = held_.find(asked->url); kept != held_.end()) {
                    kept->second = *asked;
                    log.add(describe(event));
                    return;
                }
                name = names_[asked->url];
            }
            log.add(describe(event));
            if (!asked) return;
            // Answered as the user would, off the volume thread: a new drive.
            std::thread([manager = manager, volume = *asked, name] {
                try {
                    manager->catalogNewDrive(volume, name, "green");
                } catch (const DriveManager::VolumeGone&) {
                    // Unplugged before the answer: that question has none.
                }
            }).detach();
        };
        manager->start(true);
    }
    // What the user calls the card that is asked about at this path.
    void named(const std::filesystem::path& point, const std::string& name) {
        std::lock_guard held(namesLock_);
        names_[point] = name;
    }
    // Questions about the card at this path are kept for the test to answer.
    void hold(const std::filesystem::path& point) {
        std::lock_guard held(namesLock_);
        held_[point];
    }
    std::optional<VolumeInfo> asked(const std::filesystem::path& point) {
        std::lock_guard held(namesLock_);
        const auto kept = held_.find(point);
        return kept != held_.end() ? kept->second : std::nullopt;
    }
    // The next launch: a new manager on the same catalogue, not yet started.
    void relaunch(std::shared_ptr<VolumeSource> volumes) {
        manager->stop();
        manager->waitUntilIdle();
        manager = launch(std::move(volumes));
    }
    std::int64_t photos(const std::string& drive) const {
        return catalog->pool().read([&](Connection& db) {
            return db.fetchScalar<std::int64_t>("SELECT count(*) FROM files f JOIN drives d ON d.id = f.drive_id "
                                                "WHERE d.name = ? AND f.name LIKE 'IMG_%.JPG'",
                                                {drive})
                .value_or(0);
        });
    }
    // Waits for the drive's rows and for the walk that saved them to let go of the card.
    std::int64_t read(const std::string& drive, std::int64_t expected) const {
        awaitRead(*manager, [&] { return photos(drive) == expected; });
        return photos(drive);
    }
    std::optional<Drive> drive(const std::string& name) const {
        for (auto& drive : catalog->drives()) {
            if (drive.name == name) return drive;
        }
        return std::nullopt;
    }

    std::shared_ptr<Catalog> catalog = std::make_shared<Catalog>(CatalogPaths(work_ / "catalog"));
    std::shared_ptr<DriveManager> manager;
    EventLog log;

private:
    std::shared_ptr<DriveManager> launch(std::shared_ptr<VolumeSource> volumes) const {
        return DriveManager::create(catalog, {std::move(volumes), std::make_shared<NoLoop>(), nullptr});
    }

    std::vector<std::filesystem::path> points_;
    std::mutex namesLock_;
    std::map<std::filesystem::path, std::string> names_;
    std::map<std::filesystem::path, std::optional<VolumeInfo>> held_;
};

// Two camera cards of one make and size: the same label, DCIM and MISC, and serials of their own.
// Card 2 comes first beside card 1, or alone after card 1 was unplugged; either way it becomes a
// drive of its own, and each card plugged in again is known at once, whatever the path it mounts at.
void twoCardsOfOneKind(const std::filesystem::path& work, bool secondBesideFirst) {
    if (const auto why = CardDesk::missingProgram()) return test::skipInside(work, *why);
    CardDesk desk(work);
    const auto card1 = desk.card("card1.img", "0x1a2b3c4d");
    const auto card2 = desk.card("card2.img", "0x5e6f7a8b");
    if (card1->device().empty() || card2->device().empty()) return test::skipInside(work, "no free loop devices");
    desk.shoot(*card1, 18);
    desk.shoot(*card2, 12);
    const auto first = work / "media" / "EOS_DIGITAL";
    const auto second = work / "media" / "EOS_DIGITAL1";
    const auto& plugIn = CardDesk::plugIn;
    const auto& unplug = CardDesk::unplug;
    auto& log = desk.log;
    const auto read = [&](const std::string& drive, std::int64_t expected) { return desk.read(drive, expected); };
    desk.start({first, second});

    desk.named(first, "Card 1");
    ASSERT_TRUE(plugIn(*card1, first));
    ASSERT_TRUE(log.waitFor("needsOnboarding EOS_DIGITAL"));
    ASSERT_TRUE(log.waitFor("mounted Card 1"));
    EXPECT_EQ(read("Card 1", 18), 18);

    if (secondBesideFirst) {
        desk.named(second, "Card 2");
        ASSERT_TRUE(plugIn(*card2, second));
        ASSERT_TRUE(log.waitFor("needsOnboarding EOS_DIGITAL", 2));
    } else {
        ASSERT_TRUE(unplug(first));
        ASSERT_TRUE(log.waitFor("unmounted Card 1"));
        desk.named(first, "Card 2");
        ASSERT_TRUE(plugIn(*card2, first));
        ASSERT_TRUE(log.waitFor("ambiguous Card 1"));
    }
    ASSERT_TRUE(log.waitFor("mounted Card 2"));
    EXPECT_EQ(read("Card 2", 12), 12);
    EXPECT_EQ(read("Card 1", 18), 18);

    // Both unplugged, then plugged in again the other way round: each is known at once.
    for (const auto& point : {first, second}) {
        if (desk.catalog->driveForMountPath(point.string())) {
            ASSERT_TRUE(unplug(point));
        }
    }
    // Each unmount seen before a card mounts at its path again.
    ASSERT_TRUE(log.waitFor("unmounted Card 1"));
    ASSERT_TRUE(log.waitFor("unmounted Card 2"));
    ASSERT_TRUE(plugIn(*card2, first));
    ASSERT_TRUE(log.waitFor("mounted Card 2", 2));
    ASSERT_TRUE(plugIn(*card1, second));
    ASSERT_TRUE(log.waitFor("mounted Card 1", 2));
    EXPECT_EQ(read("Card 2", 12), 12);
    EXPECT_EQ(read("Card 1", 18), 18);
    EXPECT_EQ(desk.catalog->drives().size(), 2u);
    for (const auto& drive : desk.catalog->drives()) {
        EXPECT_EQ(drive.filesystem, "exFAT");
        EXPECT_EQ(drive.uuid, drive.name == "Card 1" ? "1A2B-3C4D" : "5E6F-7A8B");
    }
    const auto events = log.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "needsOnboarding EOS_DIGITAL"), secondBesideFirst ? 2 : 1)
        << testing::PrintToString(events);
    EXPECT_EQ(std::count(events.begin(), events.end(), "ambiguous Card 1"), secondBesideFirst ? 0 : 1);

    desk.manager->stop();
    desk.manager->waitUntilIdle();
    for (const auto& point : {first, second}) unplug(point);
}

TEST(RealMount, ASecondCameraCardBesideTheFirstIsADriveOfItsOwn) {
    test::inPrivateNamespace([](const std::filesystem::path& work) { twoCardsOfOneKind(work, true); });
}

TEST(RealMount, ASecondCameraCardAfterTheFirstWasUnpluggedIsAskedAbout) {
    test::inPrivateNamespace([](const std::filesystem::path& work) { twoCardsOfOneKind(work, false); });
}

// Card 1, a dd copy of it catalogued beside it (stored without the serial card 1 holds), then card 2
// of the same make: card 2 is asked about and each keeps its own files. Removing the copy's drive
// while it is plugged in leaves card 1 to be attached as ever.
TEST(RealMount, ANewCardIsNeverTakenForACopyCataloguedBesideItsOriginal) {
    test::inPrivateNamespace([](const std::filesystem::path& work) {
        if (const auto why = CardDesk::missingProgram()) return test::skipInside(work, *why);
        CardDesk desk(work);
        const auto card1 = desk.card("card1.img", "0x1a2b3c4d");
        const auto card2 = desk.card("card2.img", "0x5e6f7a8b");
        if (card1->device().empty() || card2->device().empty()) return test::skipInside(work, "no free loop devices");
        desk.shoot(*card1, 18);
        const auto copy1 = desk.copy(*card1, "copy1.img");
        if (copy1->device().empty()) return test::skipInside(work, "no free loop devices");
        desk.shoot(*copy1, 2, 5000);
        desk.shoot(*card2, 12);
        const auto first = work / "media" / "EOS_DIGITAL";
        const auto second = work / "media" / "EOS_DIGITAL1";
        const auto third = work / "media" / "EOS_DIGITAL2";
        auto& log = desk.log;
        desk.start({first, second, third});

        desk.named(first, "Card 1");
        ASSERT_TRUE(CardDesk::plugIn(*card1, first));
        ASSERT_TRUE(log.waitFor("mounted Card 1"));
        EXPECT_EQ(desk.read("Card 1", 18), 18);
        desk.named(second, "Card One Copy");
        ASSERT_TRUE(CardDesk::plugIn(*copy1, second));
        ASSERT_TRUE(log.waitFor("mounted Card One Copy"));
        EXPECT_EQ(desk.read("Card One Copy", 20), 20);
        ASSERT_TRUE(CardDesk::unplug(second));
        ASSERT_TRUE(log.waitFor("unmounted Card One Copy"));

        desk.named(second, "Card 2");
        ASSERT_TRUE(CardDesk::plugIn(*card2, second));
        ASSERT_TRUE(log.waitFor("ambiguous Card One Copy"));
        ASSERT_TRUE(log.waitFor("mounted Card 2"));
        EXPECT_EQ(desk.read("Card 2", 12), 12);
        EXPECT_EQ(desk.read("Card One Copy", 20), 20);
        EXPECT_EQ(desk.read("Card 1", 18), 18);
        EXPECT_EQ(desk.drive("Card 2")->uuid, "5E6F-7A8B");
        EXPECT_EQ(desk.drive("Card One Copy")->uuid, std::nullopt);
        EXPECT_EQ(desk.drive("Card 1")->uuid, "1A2B-3C4D");

        // The copy back beside card 1 is itself without a question; its drive is removed while it is plugged in.
        ASSERT_TRUE(CardDesk::plugIn(*copy1, third));
        ASSERT_TRUE(log.waitFor("mounted Card One Copy", 2));
        desk.manager->remove(*desk.drive("Card One Copy"));
        // A walk still reading a card would keep it busy.
        desk.manager->waitUntilIdle();
        for (const auto& point : {first, second, third}) ASSERT_TRUE(CardDesk::unplug(point));
        ASSERT_TRUE(log.waitFor("unmounted Card 1"));
        ASSERT_TRUE(log.waitFor("unmounted Card 2"));
        ASSERT_TRUE(CardDesk::plugIn(*card1, first));
        ASSERT_TRUE(log.waitFor("mounted Card 1", 2));
        EXPECT_EQ(desk.read("Card 1", 18), 18);
        const auto events = log.events();
        EXPECT_EQ(std::count(events.begin(), events.end(), "needsOnboarding EOS_DIGITAL"), 2)
            << testing::PrintToString(events);
        EXPECT_EQ(desk.catalog->drives().size(), 2u);

        desk.manager->stop();
        desk.manager->waitUntilIdle();
        CardDesk::unplug(first);
    });
}

// The system's volumes, but the probe of one path waits until a card was attached at another the
// given number of times: of two cards plugged in together, the test says which is read first.
class ProbesInOrder : public SystemVolumeSource {
public:
    ProbesInOrder(EventLog& log, std::filesystem::path later, std::filesystem::path first, long times)
        : log_(log), later_(std::move(later)), first_(std::move(first)), times_(times) {}
    std::optional<VolumeInfo> probe(const std::filesystem::path& url) override {
        if (url == later_) {
            EXPECT_TRUE(log_.waitFor("mounted at " + first_.string(), times_));
        }
        return SystemVolumeSource::probe(url);
    }

private:
    EventLog& log_;
    std::filesystem::path later_, first_;
    long times_;
};

// Card 1 and a dd copy of it, each catalogued with photos of its own (the copy has two more), are
// plugged in together, the copy read first or last, while the application runs or as it starts: each
// is its own drive again, with the very rows it had.
void anOriginalAndItsCopyTogether(const std::filesystem::path& work, bool copyFirst, bool atStartUp) {
    if (const auto why = CardDesk::missingProgram()) return test::skipInside(work, *why);
    CardDesk desk(work);
    const auto card1 = desk.card("card1.img", "0x1a2b3c4d");
    if (card1->device().empty()) return test::skipInside(work, "no free loop devices");
    desk.shoot(*card1, 18);
    const auto copy1 = desk.copy(*card1, "copy1.img");
    if (copy1->device().empty()) return test::skipInside(work, "no free loop devices");
    desk.shoot(*copy1, 2, 5000);
    const auto first = work / "media" / "EOS_DIGITAL";
    const auto second = work / "media" / "EOS_DIGITAL1";
    auto& log = desk.log;
    desk.start({first, second});

    desk.named(first, "Card 1");
    ASSERT_TRUE(CardDesk::plugIn(*card1, first));
    ASSERT_TRUE(log.waitFor("mounted Card 1"));
    desk.named(second, "Card One Copy");
    ASSERT_TRUE(CardDesk::plugIn(*copy1, second));
    ASSERT_TRUE(log.waitFor("mounted Card One Copy"));
    EXPECT_EQ(desk.read("Card 1", 18), 18);
    EXPECT_EQ(desk.read("Card One Copy", 20), 20);
    desk.manager->waitUntilIdle();
    // Each drive's rows, by id: their previews, faces and texts hang on these ids.
    const auto rows = [&] {
        return desk.catalog->pool().read([](Connection& db) {
            return db.fetchAll<std::string>(
                "SELECT d.name || ' ' || f.id || ' ' || f.path FROM files f JOIN drives d ON d.id = f.drive_id "
                "ORDER BY f.id",
                {}, [](const Row& row) { return row.at<std::string>(0); });
        });
    };
    const auto before = rows();
    ASSERT_TRUE(CardDesk::unplug(first));
    ASSERT_TRUE(CardDesk::unplug(second));
    ASSERT_TRUE(log.waitFor("unmounted Card 1"));
    ASSERT_TRUE(log.waitFor("unmounted Card One Copy"));

    // The one read first goes where card 1 was: no mount point tells them apart.
    const auto& readFirst = copyFirst ? *copy1 : *card1;
    const auto& readLast = copyFirst ? *card1 : *copy1;
    if (atStartUp) {
        desk.relaunch(std::make_shared<ProbesInOrder>(log, second, first, 2));
        ASSERT_TRUE(CardDesk::plugIn(readFirst, first));
        ASSERT_TRUE(CardDesk::plugIn(readLast, second));
        desk.start({first, second});
    } else {
        ASSERT_TRUE(CardDesk::plugIn(readFirst, first));
        ASSERT_TRUE(log.waitFor("mounted at " + first.string(), 2));
        ASSERT_TRUE(CardDesk::plugIn(readLast, second));
    }
    ASSERT_TRUE(log.waitFor("mounted at " + second.string(), 2));
    desk.manager->waitUntilIdle();
    EXPECT_EQ(desk.drive(copyFirst ? "Card One Copy" : "Card 1")->mountPath, first.string());
    EXPECT_EQ(desk.drive(copyFirst ? "Card 1" : "Card One Copy")->mountPath, second.string());
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(desk.photos("Card 1"), 18);
    EXPECT_EQ(desk.photos("Card One Copy"), 20);
    EXPECT_EQ(desk.catalog->drives().size(), 2u);

    desk.manager->stop();
    desk.manager->waitUntilIdle();
    for (const auto& point : {first, second}) CardDesk::unplug(point);
}

TEST(RealMount, ACopyReadBeforeItsOriginalKeepsItsOwnCatalogue) {
    test::inPrivateNamespace([](const std::filesystem::path& work) { anOriginalAndItsCopyTogether(work, true, false); });
}

TEST(RealMount, AnOriginalReadBeforeItsCopyKeepsItsOwnCatalogue) {
    test::inPrivateNamespace([](const std::filesystem::path& work) { anOriginalAndItsCopyTogether(work, false, false); });
}

TEST(RealMount, ACopyReadBeforeItsOriginalAtStartUpKeepsItsOwnCatalogue) {
    test::inPrivateNamespace([](const std::filesystem::path& work) { anOriginalAndItsCopyTogether(work, true, true); });
}

TEST(RealMount, AnOriginalReadBeforeItsCopyAtStartUpKeepsItsOwnCatalogue) {
    test::inPrivateNamespace([](const std::filesystem::path& work) { anOriginalAndItsCopyTogether(work, false, true); });
}

// The system's volumes; the next probe of the card ends by stopping its FUSE process, as a share
// whose server stops answering just after it was read: the manager goes on to recognise and attach
// a volume that answers nothing.
class VolumesStoppingACard : public SystemVolumeSource {
public:
    explicit VolumesStoppingACard(test::FuseCard& card) : card_(card) {}
    void arm() { armed_ = true; }
    std::optional<VolumeInfo> probe(const std::filesystem::path& url) override {
        auto volume = SystemVolumeSource::probe(url);
        if (url == card_.root() && armed_.exchange(false)) {
            EXPECT_TRUE(card_.stop());
        }
        return volume;
    }

private:
    test::FuseCard& card_;
    std::atomic<bool> armed_{false};
};

// A catalogued card stops answering as it is plugged in again. Meanwhile the user answers the
// question about card B, as the application does on its main thread, and card A is unplugged, which
// the mount watcher reports: neither waits for the stopped card.
TEST(RealMount, ACardThatStopsAnsweringAsItIsAttachedHoldsUpNoAnswerAndNoUnplug) {
    test::inPrivateNamespace([](const std::filesystem::path& work) {
        if (const auto why = CardDesk::missingProgram()) return test::skipInside(work, *why);
        const auto media = work / "media";
        test::FuseCard stuck(work, "stuck.img", "EOS_DIGITAL", media / "EOS_DIGITAL2");
        if (!stuck.attached()) return test::skipInside(work, "no free loop devices");
        const auto volumes = std::make_shared<VolumesStoppingACard>(stuck);
        CardDesk desk(work, volumes);
        // Whatever fails below, the card answers again before the desk waits for its manager.
        struct Resumed {
            test::FuseCard& card;
            ~Resumed() { card.resume(); }
        } resumed{stuck};
        const auto cardA = desk.card("a.img", "0x1a2b3c4d");
        const auto cardB = desk.card("b.img", "0x5e6f7a8b");
        if (cardA->device().empty() || cardB->device().empty()) return test::skipInside(work, "no free loop devices");
        desk.shoot(*cardA, 3);
        desk.shoot(*cardB, 2);
        const auto pointA = media / "EOS_DIGITAL";
        const auto pointB = media / "EOS_DIGITAL1";
        auto& log = desk.log;
        desk.named(pointA, "Card A");
        desk.named(stuck.root(), "Card C");
        desk.hold(pointB);
        desk.start({pointA, pointB, stuck.root()});

        ASSERT_TRUE(stuck.plugIn());
        ASSERT_TRUE(log.waitFor("mounted Card C"));
        desk.manager->waitUntilIdle();
        ASSERT_TRUE(stuck.unplug());
        ASSERT_TRUE(log.waitFor("unmounted Card C"));
        ASSERT_TRUE(CardDesk::plugIn(*cardA, pointA));
        ASSERT_TRUE(log.waitFor("mounted Card A"));
        EXPECT_EQ(desk.read("Card A", 3), 3);
        ASSERT_TRUE(CardDesk::plugIn(*cardB, pointB));
        ASSERT_TRUE(log.waitFor("needsOnboarding EOS_DIGITAL", 3));
        const auto questionB = desk.asked(pointB);
        ASSERT_TRUE(questionB);

        volumes->arm();
        ASSERT_TRUE(stuck.plugIn());
        ASSERT_TRUE(stuck.waitUntilAsked());
        auto answer = std::async(std::launch::async, [&] { return desk.manager->catalogNewDrive(*questionB, "Card B", "red"); });
        EXPECT_TRUE(CardDesk::unplug(pointA));
        // Both while card C is still stopped; the bound keeps a build that waits for it from waiting for ever.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        EXPECT_TRUE(log.waitUntil("unmounted Card A", deadline));
        EXPECT_EQ(answer.wait_until(deadline), std::future_status::ready);
        const auto events = log.events();
        EXPECT_EQ(std::count(events.begin(), events.end(), "mounted Card C"), 1);
        ASSERT_TRUE(stuck.resume());
        EXPECT_EQ(answer.get().name, "Card B");
        ASSERT_TRUE(log.waitFor("mounted Card B"));
        ASSERT_TRUE(log.waitFor("mounted Card C", 2));
        EXPECT_EQ(desk.read("Card B", 2), 2);
        EXPECT_EQ(desk.read("Card A", 3), 3);

        desk.manager->stop();
        desk.manager->waitUntilIdle();
        CardDesk::unplug(pointB);
    });
}

// One stick mounted at two folders, as a desktop and an fstab line may do, or bound to a second
// folder: either mount may end first, and the drive stays plugged in at the other until the last
// one ends.
void oneStickAtTwoFolders(const std::filesystem::path& work, bool firstEndsFirst, bool bound = false) {
    test::LoopImage image(work, "5a7e0d1c-2b3a-4c4d-8e5f-606162636465", "TWIN", 32 << 20);
    if (image.device().empty()) return test::skipInside(work, "no free loop device");
    const auto first = work / "media" / "TWIN";
    const auto second = work / "mnt" / "twin";
    for (const auto& point : {first, second}) std::filesystem::create_directories(point);
    const auto plugIn = [&](const std::filesystem::path& point) {
        return mount(image.device().c_str(), point.c_str(), "ext4", 0, nullptr) == 0;
    };
    ASSERT_TRUE(plugIn(first)) << strerror(errno);
    for (const char* name : {"a.txt", "b.txt"}) std::ofstream(first / name) << "x";

    auto catalog = std::make_shared<Catalog>(CatalogPaths(work / "catalog"));
    auto manager = DriveManager::create(catalog, {std::make_shared<SystemVolumeSource>(), std::make_shared<NoLoop>(), nullptr});
    EventLog log;
    const StopsOnExit stops(manager);
    manager->onEvent = [&](const DriveManager::Event& event) {
        const auto* offered = std::get_if<DriveManager::NeedsOnboarding>(&event.value);
        if (offered && offered->volume.url != first) return;
        log.add(describe(event));
        if (offered) {
            std::thread([manager, volume = offered->volume] { manager->catalogNewDrive(volume, "Twin", "green"); }).detach();
        }
    };
    manager->start(true);
    ASSERT_TRUE(log.waitFor("mounted Twin"));
    const auto count = [&] {
        return catalog->pool().read([](Connection& db) {
            return db.fetchScalar<std::int64_t>("SELECT count(*) FROM files WHERE is_dir = 0").value_or(0);
        });
    };
    const auto files = [&](std::int64_t expected) {
        awaitRead(*manager, [&] { return count() == expected; });
        return count();
    };
    EXPECT_EQ(files(2), 2);
    const auto driveId = catalog->drives().at(0).id;

    if (bound) {
        ASSERT_EQ(mount(first.c_str(), second.c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
    } else {
        ASSERT_TRUE(plugIn(second)) << strerror(errno);
    }
    const auto ended = firstEndsFirst ? first : second;
    const auto stays = firstEndsFirst ? second : first;
    ASSERT_EQ(umount2(ended.c_str(), 0), 0) << strerror(errno);
    // A file written through the mount that stays, then the drive read again through it.
    std::ofstream(stays / "c.txt") << "x";
    Drive drive;
    for (int tries = 0; tries < 600; ++tries) {
        manager->waitUntilIdle();
        drive = *catalog->drive(driveId);
        if (drive.isMounted && drive.mountPath == stays.string()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(drive.isMounted);
    EXPECT_EQ(drive.mountPath, stays.string());
    manager->reindex(drive);
    EXPECT_EQ(files(3), 3);
    EXPECT_EQ(catalog->drives().size(), 1u);

    ASSERT_EQ(umount2(stays.c_str(), 0), 0) << strerror(errno);
    ASSERT_TRUE(log.waitFor("unmounted Twin"));
    manager->waitUntilIdle();
    EXPECT_FALSE(catalog->drive(driveId)->isMounted);
    EXPECT_EQ(files(3), 3);
    const auto events = log.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "unmounted Twin"), 1) << testing::PrintToString(events);
    EXPECT_EQ(std::count(events.begin(), events.end(), "mounted Twin"), 1) << testing::PrintToString(events);
    manager->stop();
    manager->waitUntilIdle();
}

TEST(RealMount, AStickAtTwoFoldersStaysPluggedInAtTheSecondWhenTheFirstEnds) {
    test::inPrivateNamespace([](const std::filesystem::path& work) { oneStickAtTwoFolders(work, true); });
}

TEST(RealMount, AStickAtTwoFoldersStaysPluggedInAtTheFirstWhenTheSecondEnds) {
    test::inPrivateNamespace([](const std::filesystem::path& work) { oneStickAtTwoFolders(work, false); });
}

TEST(RealMount, AStickBoundToASecondFolderStaysPluggedInThereWhenItsOwnMountEnds) {
    test::inPrivateNamespace([](const std::filesystem::path& work) { oneStickAtTwoFolders(work, true, true); });
}

// The system's volumes; says when the manager has handled each unmount it was told of.
class HandledUnmounts : public SystemVolumeSource {
public:
    explicit HandledUnmounts(EventLog& log) : log_(log) {}
    void start(Callback onMount, Callback onUnmount) override {
        SystemVolumeSource::start(std::move(onMount),
                                  [this, onUnmount = std::move(onUnmount)](const std::filesystem::path& url) {
                                      onUnmount(url);
                                      log_.add("unmount handled " + url.string());
                                  });
    }

private:
    EventLog& log_;
};

// A stick with a folder of it bound to a mount point of its own, as an fstab line or a bind mount by
// hand does, beside the stick's own mount and, when `wholeBeside`, a second whole mount of it made
// after the bound folder. The folder is never the stick: when the stick's own mount ends, the drive
// moves to the second whole mount, or shows as not plugged in; the next launch does not attach it at
// the folder, and every row stays as it was. The folder picked by hand is a folder drive of its own.
void aStickWithAFolderBoundApart(const std::filesystem::path& work, bool wholeBeside) {
    test::LoopImage image(work, "4b0d7f1e-5c2a-4e3b-9d4c-717273747576", "SPLIT", 32 << 20);
    if (image.device().empty()) return test::skipInside(work, "no free loop device");
    const auto own = work / "media" / "SPLIT";
    const auto bound = work / "mnt" / "sub";
    const auto second = work / "mnt" / "split";
    for (const auto& point : {own, bound, second}) std::filesystem::create_directories(point);
    const auto plugIn = [&](const std::filesystem::path& point) {
        return mount(image.device().c_str(), point.c_str(), "ext4", 0, nullptr) == 0;
    };
    ASSERT_TRUE(plugIn(own)) << strerror(errno);
    std::filesystem::create_directory(own / "sub");
    for (const char* name : {"a.txt", "b.txt", "sub/c.txt"}) std::ofstream(own / name) << "x";

    auto catalog = std::make_shared<Catalog>(CatalogPaths(work / "catalog"));
    const auto rows = [&] {
        return catalog->pool().read([](Connection& db) {
            std::vector<std::string> out;
            db.forEach("SELECT id, path FROM files ORDER BY id", {}, [&](const Row& row) {
                out.push_back(std::to_string(row.at<std::int64_t>(0)) + " " + row.at<std::string>(1));
            });
            return out;
        });
    };
    // A manager of one launch, whose questions about the stick's own mount are answered "new drive".
    struct Launch {
        EventLog log;
        std::shared_ptr<DriveManager> manager;
        std::optional<StopsOnExit> stops;
    };
    const auto launch = [&](Launch& run) {
        run.manager = DriveManager::create(catalog, {std::make_shared<HandledUnmounts>(run.log), std::make_shared<NoLoop>(), nullptr});
        run.stops.emplace(run.manager);
        run.manager->onEvent = [&run, manager = std::weak_ptr<DriveManager>(run.manager), own](const DriveManager::Event& event) {
            const auto* offered = std::get_if<DriveManager::NeedsOnboarding>(&event.value);
            if (const auto* indexing = std::get_if<DriveManager::Indexing>(&event.value)) {
                if (indexing->progress.finished) run.log.add("read to the end");
                return;
            }
            if (offered && offered->volume.url != own) return;
            run.log.add(describe(event));
            if (offered) {
                std::thread([manager, volume = offered->volume] {
                    if (auto held = manager.lock()) held->catalogNewDrive(volume, "Split", "green");
                }).detach();
            }
        };
        run.manager->start(true);
    };

    auto first = std::make_unique<Launch>();
    launch(*first);
    ASSERT_TRUE(first->log.waitFor("mounted Split"));
    ASSERT_TRUE(first->log.waitFor("read to the end"));
    first->manager->waitUntilIdle();
    const auto read = rows();
    ASSERT_EQ(read.size(), 4u);
    const auto driveId = catalog->drives().at(0).id;

    ASSERT_EQ(mount((own / "sub").c_str(), bound.c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
    if (wholeBeside) {
        ASSERT_TRUE(plugIn(second)) << strerror(errno);
    }
    ASSERT_EQ(umount2(own.c_str(), 0), 0) << strerror(errno);
    ASSERT_TRUE(first->log.waitFor("unmount handled " + own.string()));
    if (wholeBeside) {
        // Read again through the second whole mount: every row stays.
        const auto drive = catalog->drive(driveId);
        EXPECT_TRUE(drive->isMounted);
        EXPECT_EQ(drive->mountPath, second.string());
        first->manager->reindex(*drive);
        first->manager->waitUntilIdle();
        EXPECT_EQ(rows(), read);
        ASSERT_EQ(umount2(second.c_str(), 0), 0) << strerror(errno);
        ASSERT_TRUE(first->log.waitFor("unmount handled " + second.string()));
    }
    first->manager->waitUntilIdle();
    EXPECT_FALSE(catalog->drive(driveId)->isMounted);
    EXPECT_EQ(rows(), read);
    const auto events = first->log.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "mounted Split"), 1) << testing::PrintToString(events);
    EXPECT_EQ(std::count(events.begin(), events.end(), "unmounted Split"), 1) << testing::PrintToString(events);
    first.reset();

    // The next launch with the folder bound alone: nothing of the stick is there.
    auto next = std::make_unique<Launch>();
    launch(*next);
    next->manager->waitUntilIdle();
    EXPECT_FALSE(catalog->drive(driveId)->isMounted);
    EXPECT_EQ(rows(), read);
    EXPECT_EQ(next->log.events(), std::vector<std::string>{"drivesChanged"});

    // Plugged in whole again, the stick is read there with the very rows it had.
    ASSERT_TRUE(plugIn(own)) << strerror(errno);
    ASSERT_TRUE(next->log.waitFor("mounted Split"));
    ASSERT_TRUE(next->log.waitFor("read to the end"));
    next->manager->waitUntilIdle();
    EXPECT_EQ(catalog->drive(driveId)->mountPath, own.string());
    EXPECT_EQ(rows(), read);

    // The bound folder picked by hand is a folder drive beside the stick's.
    const Drive folder = next->manager->catalogFolder(bound, "Sub", "purple");
    next->manager->waitUntilIdle();
    EXPECT_NE(folder.id, driveId);
    EXPECT_EQ(folder.folderPath, bound.string());
    EXPECT_EQ(catalog->children(folder.id, "").size(), 1u);
    EXPECT_EQ(catalog->drive(driveId)->mountPath, own.string());
    const auto now = rows();
    ASSERT_EQ(now.size(), read.size() + 1);
    EXPECT_EQ(std::vector<std::string>(now.begin(), now.begin() + std::ptrdiff_t(read.size())), read);
    next.reset();
    umount2(bound.c_str(), 0);
    umount2(own.c_str(), 0);
}

TEST(RealMount, ASticksFolderBoundApartIsNeverTakenForTheStickWhenItsOwnMountEnds) {
    test::inPrivateNamespace([](const std::filesystem::path& work) { aStickWithAFolderBoundApart(work, false); });
}

TEST(RealMount, AStickAtTwoWholeFoldersWithAFolderBoundBetweenMovesToTheSecondWhenTheFirstEnds) {
    test::inPrivateNamespace([](const std::filesystem::path& work) { aStickWithAFolderBoundApart(work, true); });
}

// An sftp share served on 127.0.0.1, mounted by hand or by its fstab line,
// catalogued and unmounted; opening a file on it connects it again.
void connectRunsTheWaitingOpen(const std::filesystem::path& work, bool listedInFstab) {
    if (const auto why = test::SftpServer::unavailable()) return test::skipInside(work, *why);
    test::SftpServer server(work);
    if (!server.isRunning()) return test::skipInside(work, "sshd would not start here");
    // The desktop's opener stands in for a viewer: it notes what it was given.
    const auto opener = server.bin() / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" << (work / "opened").string() << "'\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    ::setenv("PATH", (server.bin().string() + ":/usr/sbin:/usr/bin:/sbin:/bin").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);

    const auto exported = work / "export";
    std::filesystem::create_directories(exported / "Letters");
    std::ofstream(exported / "letter.pdf") << "%PDF";
    const auto point = work / "Share";
    std::filesystem::create_directory(point);
    const auto source = "127.0.0.1:" + exported.string();
    if (listedInFstab) {
        // The namespace's own /etc/fstab: the machine's stays as it is.
        std::ofstream(work / "fstab") << source << " " << point.string() << " fuse.sshfs noauto,"
                                      << server.sshfsOptions() << " 0 0\n";
        ASSERT_EQ(mount((work / "fstab").c_str(), "/etc/fstab", nullptr, MS_BIND, nullptr), 0) << strerror(errno);
        ASSERT_EQ(test::run({"mount", point.string()}).status, 0);
    } else {
        ASSERT_EQ(test::run({"sshfs", source, point.string()}).status, 0);
    }

    auto catalog = std::make_shared<Catalog>(CatalogPaths(work / "catalog"));
    auto manager = DriveManager::create(catalog, {std::make_shared<SystemVolumeSource>(), std::make_shared<NoLoop>(),
                                                  std::make_shared<platform::DesktopWorkspace>()});
    EventLog log;
    manager->onEvent = [&](const DriveManager::Event& event) {
        const auto* offered = std::get_if<DriveManager::NeedsOnboarding>(&event.value);
        if (offered && offered->volume.url != point) return;
        log.add(describe(event));
        if (offered) {
            std::thread([manager, volume = offered->volume] { manager->catalogNewDrive(volume, "Share", "blue"); })
                .detach();
        }
    };
    manager->start(true);
    ASSERT_TRUE(log.waitFor("mounted Share"));
    const auto drive = catalog->drives().at(0);
    EXPECT_EQ(drive.remoteURL, "sftp://127.0.0.1" + exported.string());
    std::optional<FileRecord> letter;
    awaitRead(*manager, [&] {
        for (const auto& file : catalog->children(drive.id, "")) {
            if (file.name == "letter.pdf") letter = file;
        }
        return letter.has_value();
    });
    ASSERT_TRUE(letter);

    ASSERT_EQ(umount2(point.c_str(), 0), 0) << strerror(errno);
    ASSERT_TRUE(log.waitFor("unmounted Share"));
    EXPECT_FALSE(manager->open(*letter, false));

    // Connect mounted it where the drive manager sees it, as the same share.
    ASSERT_TRUE(log.waitFor("opened letter.pdf"));
    const auto again = catalog->drive(drive.id);
    ASSERT_TRUE(again && again->isMounted && again->mountPath);
    const auto folder = listedInFstab ? point : work / "data" / "Pebblenook" / "Shares" / "export";
    EXPECT_EQ(*again->mountPath, folder.string());
    for (int i = 0; i < 600 && !std::filesystem::exists(work / "opened"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::ifstream opened(work / "opened");
    std::string path;
    std::getline(opened, path);
    EXPECT_EQ(path, (folder / "letter.pdf").string());
    EXPECT_EQ(catalog->drives().size(), 1u);

    manager->stop();
    manager->waitUntilIdle();
    umount2(folder.c_str(), MNT_DETACH);
}

TEST(RealMount, ConnectMountsACataloguedSftpShareAgainWithSshfsAndRunsTheWaitingOpen) {
    test::inPrivateNamespace([](const std::filesystem::path& work) { connectRunsTheWaitingOpen(work, false); });
}

TEST(RealMount, ConnectMountsAShareByItsFstabLineAndRunsTheWaitingOpen) {
    test::inPrivateNamespace([](const std::filesystem::path& work) { connectRunsTheWaitingOpen(work, true); });
}

// The system's volumes; says when the manager has been told of each mount and unmount.
class ToldChanges : public SystemVolumeSource {
public:
    explicit ToldChanges(EventLog& log) : log_(log) {}
    void start(Callback onMount, Callback onUnmount) override {
        SystemVolumeSource::start(
            [this, onMount = std::move(onMount)](const std::filesystem::path& url) {
                onMount(url);
                log_.add("mount told " + url.string());
            },
            [this, onUnmount = std::move(onUnmount)](const std::filesystem::path& url) {
                onUnmount(url);
                log_.add("unmount told " + url.string());
            });
    }

private:
    EventLog& log_;
};

// One run of the application on a catalogue: its drive events, its questions about the volumes
// under `work` (by path), answered "new drive" when they are about `answered`, and whether its walks
// read to the end.
struct Run {
    EventLog log;
    std::shared_ptr<DriveManager> manager;
    std::optional<StopsOnExit> stops;

    Run(const std::shared_ptr<Catalog>& catalog, const std::filesystem::path& work,
        const std::filesystem::path& answered, const std::string& name) {
        manager = DriveManager::create(catalog, {std::make_shared<ToldChanges>(log), std::make_shared<NoLoop>(), nullptr});
        stops.emplace(manager);
        manager->onEvent = [this, weak = std::weak_ptr<DriveManager>(manager), work, answered,
                            name](const DriveManager::Event& event) {
            if (const auto* indexing = std::get_if<DriveManager::Indexing>(&event.value)) {
                if (indexing->progress.finished) log.add("read to the end");
                return;
            }
            const auto* offered = std::get_if<DriveManager::NeedsOnboarding>(&event.value);
            const auto* ambiguous = std::get_if<DriveManager::Ambiguous>(&event.value);
            // Other disks plugged into the machine meanwhile are none of a test's business.
            const auto* asked = offered ? &offered->volume : ambiguous ? &ambiguous->volume : nullptr;
            if (asked && !asked->url.string().starts_with(work.string() + "/")) return;
            log.add(asked ? "asked about " + asked->url.string() : describe(event));
            if (offered && offered->volume.url == answered) {
                std::thread([weak, volume = offered->volume, name] {
                    if (auto held = weak.lock()) held->catalogNewDrive(volume, name, "green");
                }).detach();
            }
        };
        manager->start(true);
    }
};

std::vector<std::string> rowsOf(Catalog& catalog) {
    return catalog.pool().read([](Connection& db) {
        std::vector<std::string> out;
        db.forEach("SELECT id, path FROM files ORDER BY id", {}, [&](const Row& row) {
            out.push_back(std::to_string(row.at<std::int64_t>(0)) + " " + row.at<std::string>(1));
        });
        return out;
    });
}

// Waits for the drive to be attached and its walk to have ended.
Drive attachedAndRead(DriveManager& manager, Catalog& catalog, std::int64_t driveId) {
    Drive drive;
    for (int tries = 0; tries < 600; ++tries) {
        manager.waitUntilIdle();
        drive = *catalog.drive(driveId);
        if (drive.isMounted && !manager.walking(driveId)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    manager.waitUntilIdle();
    return *catalog.drive(driveId);
}

// A folder of a disk bound onto a folder of the system disk (~/Projects) is catalogued with "Add
// Folder or Disk", with a page's text and a mark. Then the bind mount ends, at a launch or while the
// application runs: the folder left behind on the system disk is not the drive, which shows as not
// plugged in with every row, text and mark, and comes back when the folder is bound again. A drive
// catalogued before drives kept where they are read (`older`) is not read there either.
void aFolderBoundFromADisk(const std::filesystem::path& work, bool atStartUp, bool older = false) {
    test::LoopImage image(work, "2e6b9a1c-3d4f-4a5b-8c6d-7e8f90a1b2c3", "STORE", 32 << 20);
    if (image.device().empty()) return test::skipInside(work, "no free loop device");
    const auto disk = work / "media" / "STORE";
    const auto projects = work / "home" / "Projects";
    for (const auto& point : {disk, projects}) std::filesystem::create_directories(point);
    ASSERT_EQ(mount(image.device().c_str(), disk.c_str(), "ext4", 0, nullptr), 0) << strerror(errno);
    std::filesystem::create_directory(disk / "work");
    for (const char* name : {"plan.txt", "notes.txt", "page.png"}) std::ofstream(disk / "work" / name) << name;
    const auto bind = [&] { return mount((disk / "work").c_str(), projects.c_str(), nullptr, MS_BIND, nullptr) == 0; };
    ASSERT_TRUE(bind()) << strerror(errno);

    auto catalog = std::make_shared<Catalog>(CatalogPaths(work / "catalog"));
    auto run = std::make_unique<Run>(catalog, work, std::filesystem::path(), "Store");
    const Drive added = run->manager->catalogFolder(projects, "Projects", "purple");
    Drive drive = attachedAndRead(*run->manager, *catalog, added.id);
    ASSERT_TRUE(drive.isMounted);
    ASSERT_EQ(drive.fileCount, 3);
    const auto page = catalog->children(drive.id, "");
    const auto scanned = std::find_if(page.begin(), page.end(), [](const FileRecord& f) { return f.name == "page.png"; });
    ASSERT_NE(scanned, page.end());
    ASSERT_TRUE(catalog->storeText(*scanned, std::string("quarterly invoice totals"), "ocr", "pass_ocr"));
    catalog->addSelect(scanned->id, 0, 1, "keep", ClipMedia{});
    const auto read = rowsOf(*catalog);
    ASSERT_EQ(read.size(), 3u);
    const auto diskSize = drive.totalBytes;
    const auto kept = [&] {
        EXPECT_EQ(rowsOf(*catalog), read);
        EXPECT_EQ(catalog->pool().read([](Connection& db) {
            return db.fetchScalar<std::int64_t>("SELECT count(*) FROM fts WHERE fts MATCH ?", {"invoice"}).value_or(0);
        }), 1);
        EXPECT_EQ(catalog->selects().size(), 1u);
        EXPECT_EQ(catalog->drive(drive.id)->totalBytes, diskSize);
    };

    ASSERT_EQ(drive.fsRoot, "/work");
    if (older) {
        catalog->pool().write([](Connection& db) { db.execute("UPDATE drives SET fs_id = NULL, fs_root = NULL"); });
    }

    if (atStartUp) {
        run.reset();
        ASSERT_EQ(umount2(projects.c_str(), 0), 0) << strerror(errno);
        run = std::make_unique<Run>(catalog, work, std::filesystem::path(), "Store");
    } else {
        ASSERT_EQ(umount2(projects.c_str(), 0), 0) << strerror(errno);
        // What the application does when it comes forward, and every few minutes.
        run->manager->checkFolders();
    }
    run->manager->waitUntilIdle();
    EXPECT_FALSE(catalog->drive(drive.id)->isMounted);
    kept();
    // Looked for again, as the application does, the folder is still not the drive's.
    run->manager->checkFolders();
    run->manager->waitUntilIdle();
    EXPECT_FALSE(catalog->drive(drive.id)->isMounted);
    kept();
    // Picked again in Add Folder or Disk, the folder left behind is refused with the reason.
    try {
        run->manager->catalogFolder(projects, "Projects", "purple");
        ADD_FAILURE() << "the folder left behind was taken for the drive";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("another disk or folder"), std::string::npos) << error.what();
    }
    run->manager->waitUntilIdle();
    EXPECT_FALSE(catalog->drive(drive.id)->isMounted);
    kept();
    const auto events = run->log.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "mounted Projects"), atStartUp ? 0 : 1)
        << testing::PrintToString(events);

    // Bound again, the folder is the drive's again, read through it with the very rows it had.
    ASSERT_TRUE(bind()) << strerror(errno);
    run->manager->checkFolders();
    drive = attachedAndRead(*run->manager, *catalog, drive.id);
    EXPECT_TRUE(drive.isMounted);
    EXPECT_EQ(drive.mountPath, projects.string());
    EXPECT_EQ(drive.fsRoot, "/work");
    EXPECT_FALSE(drive.scanOpen);
    kept();
    run.reset();
    umount2(projects.c_str(), 0);
    umount2(disk.c_str(), 0);
}

TEST(RealMount, AFolderDriveWhoseBindEndedIsNotReadThroughTheFolderLeftBehindAtTheNextLaunch) {
    test::inPrivateNamespace([](const std::filesystem::path& work) { aFolderBoundFromADisk(work, true); });
}

TEST(RealMount, AFolderDriveWhoseBindEndsWhileRunningShowsAsNotPluggedInUntilBoundAgain) {
    test::inPrivateNamespace([](const std::filesystem::path& work) { aFolderBoundFromADisk(work, false); });
}

TEST(RealMount, AFolderDriveCataloguedBeforeDrivesKeptWhereTheyAreReadIsNotReadThroughTheFolderLeftBehind) {
    test::inPrivateNamespace([](const std::filesystem::path& work) { aFolderBoundFromADisk(work, true, true); });
}

// A btrfs disk holding top.txt and a subvolume `vol` is catalogued mounted whole. The subvolume
// mounted apart (`mount -o subvol=vol`), at a launch or while the application runs, is a folder of
// the disk, not the disk: the drive is not attached there and keeps every row; mounted whole again,
// the disk is read with the very rows it had.
void aBtrfsSubvolumeMountedApart(const std::filesystem::path& work, bool atStartUp) {
    for (const auto* program : {"mkfs.btrfs", "btrfs"}) {
        if (!test::available(program)) return test::skipInside(work, std::string(program) + " is not installed (btrfs-progs)");
    }
    test::LoopImage image(work / "pool.img", {"mkfs.btrfs", "-q", "-f", "-U", "8d2f4a6b-1c3e-4f5a-9b7c-0d1e2f3a4b5c", "-L", "POOL"},
                          256 << 20);
    if (image.device().empty()) return test::skipInside(work, "no free loop device");
    const auto whole = work / "media" / "POOL";
    const auto apart = work / "mnt" / "vol";
    for (const auto& point : {whole, apart}) std::filesystem::create_directories(point);
    const auto plugIn = [&] { return mount(image.device().c_str(), whole.c_str(), "btrfs", 0, nullptr) == 0; };
    const auto mountApart = [&] { return mount(image.device().c_str(), apart.c_str(), "btrfs", 0, "subvol=vol") == 0; };
    ASSERT_TRUE(plugIn()) << strerror(errno);
    std::ofstream(whole / "top.txt") << "top";
    ASSERT_EQ(test::run({"btrfs", "-q", "subvolume", "create", (whole / "vol").string()}).status, 0);
    std::filesystem::create_directory(whole / "vol" / "inner");
    for (const char* name : {"v1.txt", "v2.txt", "inner/i.txt"}) std::ofstream(whole / "vol" / name) << name;

    auto catalog = std::make_shared<Catalog>(CatalogPaths(work / "catalog"));
    auto run = std::make_unique<Run>(catalog, work, whole, "Pool");
    ASSERT_TRUE(run->log.waitFor("mounted Pool"));
    ASSERT_TRUE(run->log.waitFor("read to the end"));
    run->manager->waitUntilIdle();
    const auto read = rowsOf(*catalog);
    ASSERT_EQ(read.size(), 6u) << testing::PrintToString(read);
    const auto driveId = catalog->drives().at(0).id;

    if (atStartUp) {
        run.reset();
        ASSERT_EQ(umount2(whole.c_str(), 0), 0) << strerror(errno);
        ASSERT_TRUE(mountApart()) << strerror(errno);
        run = std::make_unique<Run>(catalog, work, whole, "Pool");
        run->manager->waitUntilIdle();
    } else {
        // Mounted apart beside the whole mount, then the whole mount ends. Another disk plugged in
        // after tells when the manager has been told of both.
        test::LoopImage marker(work / "marker.img", {"mkfs.ext4", "-q", "-F", "-L", "MARK"}, 32 << 20);
        if (marker.device().empty()) return test::skipInside(work, "no second free loop device");
        const auto markerPoint = work / "media" / "MARK";
        std::filesystem::create_directories(markerPoint);
        ASSERT_TRUE(mountApart()) << strerror(errno);
        ASSERT_EQ(umount2(whole.c_str(), 0), 0) << strerror(errno);
        ASSERT_TRUE(run->log.waitFor("unmount told " + whole.string()));
        ASSERT_EQ(mount(marker.device().c_str(), markerPoint.c_str(), "ext4", 0, nullptr), 0) << strerror(errno);
        ASSERT_TRUE(run->log.waitFor("mount told " + markerPoint.string()));
        run->manager->waitUntilIdle();
        umount2(markerPoint.c_str(), 0);
    }
    EXPECT_FALSE(catalog->drive(driveId)->isMounted);
    EXPECT_EQ(rowsOf(*catalog), read);
    const auto events = run->log.events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "mounted Pool"), atStartUp ? 0 : 1) << testing::PrintToString(events);
    EXPECT_EQ(std::count(events.begin(), events.end(), "asked about " + apart.string()), 0)
        << testing::PrintToString(events);

    // Mounted whole again, the disk is read there with the very rows it had.
    ASSERT_TRUE(plugIn()) << strerror(errno);
    ASSERT_TRUE(run->log.waitFor("mounted Pool", atStartUp ? 1 : 2));
    const Drive drive = attachedAndRead(*run->manager, *catalog, driveId);
    EXPECT_EQ(drive.mountPath, whole.string());
    EXPECT_FALSE(drive.scanOpen);
    EXPECT_EQ(rowsOf(*catalog), read);
    run.reset();
    umount2(apart.c_str(), 0);
    umount2(whole.c_str(), 0);
}

TEST(RealMount, ABtrfsDiskIsNotAttachedAtItsSubvolumeMountedApartAtTheNextLaunch) {
    test::inPrivateNamespace([](const std::filesystem::path& work) { aBtrfsSubvolumeMountedApart(work, true); });
}

TEST(RealMount, ABtrfsDiskIsNotAttachedAtItsSubvolumeMountedApartWhileRunning) {
    test::inPrivateNamespace([](const std::filesystem::path& work) { aBtrfsSubvolumeMountedApart(work, false); });
}

} // namespace
} // namespace pebblenook
