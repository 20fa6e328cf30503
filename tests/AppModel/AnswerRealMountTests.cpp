// The answers to the new-drive question about a real card whose FUSE process stops answering
// just before the click, and the same card picked in "Add Folder or Disk": the answer and the
// add wait for the card; the window, and questions and adds about other drives, do not. Needs root.
#include "AppModelFixture.hpp"
#include "Pebblenook/AppModel/NewDriveName.hpp"
#include "PebblenookCore/Drives/SystemVolumeSource.hpp"
#include "Support/FuseCard.hpp"
#include "Support/RealMount.hpp"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include <sys/mount.h>

namespace pebblenook::test {
namespace {

using app::AppModel;

// The system's volumes under one folder of the test's alone, so that disks of the machine's
// own ask nothing of the model.
class MountsUnder : public SystemVolumeSource {
public:
    explicit MountsUnder(std::filesystem::path folder) : folder_(std::move(folder)) {}
    void start(Callback onMount, Callback onUnmount) override {
        SystemVolumeSource::start(only(std::move(onMount)), only(std::move(onUnmount)));
    }
    std::vector<std::filesystem::path> mountedURLs() override {
        auto urls = SystemVolumeSource::mountedURLs();
        std::erase_if(urls, [this](const std::filesystem::path& url) { return !under(url); });
        return urls;
    }

private:
    bool under(const std::filesystem::path& url) const {
        const auto inside = url.lexically_relative(folder_);
        return !inside.empty() && *inside.begin() != "..";
    }
    Callback only(Callback callback) const {
        return [this, callback = std::move(callback)](const std::filesystem::path& url) {
            if (under(url)) callback(url);
        };
    }

    std::filesystem::path folder_;
};

// The suite of the tests that mount real file systems.
class RealMount : public AppModelTest {
protected:
    static std::vector<std::string> driveNames(const AppModel& model) {
        std::vector<std::string> names;
        for (const Drive& drive : model.drives()) names.push_back(drive.name);
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::int64_t photos(AppModel& model, const std::string& drive) { return files(model, drive, "IMG_%.JPG"); }
    static std::int64_t files(AppModel& model, const std::string& drive, const std::string& like = "%") {
        return model.catalog().pool().read([&](Connection& db) {
            return db.fetchScalar<std::int64_t>("SELECT count(*) FROM files f JOIN drives d ON d.id = f.drive_id "
                                                "WHERE d.name = ? AND f.is_dir = 0 AND f.name LIKE ?",
                                                {drive, like})
                .value_or(0);
        });
    }
    static std::optional<Drive> driveNamed(const AppModel& model, const std::string& name) {
        for (const Drive& drive : model.drives()) {
            if (drive.name == name) return drive;
        }
        return std::nullopt;
    }
    static bool asking(const AppModel& model, const std::filesystem::path& volume) {
        return model.onboarding() && model.onboarding()->url == volume;
    }
    // Writes the photos a camera leaves on a card.
    static void shoot(const FuseCard& card) {
        std::filesystem::create_directories(card.root() / "DCIM" / "100CANON");
        std::filesystem::create_directories(card.root() / "MISC");
        for (int i = 1; i <= 3; ++i) {
            std::ofstream(card.root() / "DCIM" / "100CANON" / ("IMG_000" + std::to_string(i) + ".JPG")) << "jpeg";
        }
    }
    // Delivers what the core queued for the main thread until the drive manager has nothing under way.
    static void settle(AppModel& model) {
        model.manager().waitUntilIdle();
        QCoreApplication::sendPostedEvents();
        model.waitForReads();
    }
    // Only there so that a build that holds something up fails rather than hangs.
    static constexpr int limitMs = 60'000;

    // A model on a catalogue in `work` that sees the volumes mounted under `media` alone.
    std::unique_ptr<AppModel> modelOfMountsUnder(const std::filesystem::path& work, const std::filesystem::path& media) {
        auto settings = options();
        settings.paths = CatalogPaths(work / "catalog");
        settings.volumes = std::make_shared<MountsUnder>(media);
        return makeModel(std::move(settings));
    }
    // Plugs the card in with a camera's photos on it; true once the model asks about it.
    static bool plugInAndAsk(FuseCard& card, AppModel& model) {
        if (!card.plugIn()) return false;
        shoot(card);
        return QTest::qWaitFor([&] { return asking(model, card.root()); }, limitMs);
    }
    // On every way out the card answers again and the model's drive work ends before the model goes.
    struct Settled {
        FuseCard& card;
        AppModel& model;
        ~Settled() {
            card.resume();
            settle(model);
        }
    };
};


// Resumes the card should the main thread not come back from the click within the bound, so
// that a build that reads the card there fails rather than hangs.
class Watchdog {
public:
    explicit Watchdog(FuseCard& card)
        : thread_([this, &card] {
              std::unique_lock held(lock_);
              if (!back_.wait_for(held, std::chrono::seconds(60), [this] { return returned_; })) {
                  expired_ = true;
                  card.resume();
              }
          }) {}
    ~Watchdog() {
        returned();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // The main thread is back; true when it came back on its own, not for the card's resuming.
    bool returned() {
        std::lock_guard held(lock_);
        returned_ = true;
        back_.notify_all();
        return !expired_;
    }

private:
    std::mutex lock_;
    std::condition_variable back_;
    bool returned_ = false;
    bool expired_ = false;
    std::thread thread_;
};

// Each answer reads the card: its top-level names, its disk facts, the files waiting to open.
TEST_F(RealMount, EachAnswerAboutACardThatStoppedAnsweringLeavesTheMainThreadFree) {
    test::inPrivateNamespace([&](const std::filesystem::path& work) {
        if (const auto missing = FuseCard::missingTool()) return test::skipInside(work, *missing + " is not installed");
        FuseCard card(work, "card.img", "EOS_DIGITAL", work / "media" / "EOS_DIGITAL");
        if (!card.attached()) return test::skipInside(work, "no free loop device");
        ASSERT_TRUE(card.plugIn());
        shoot(card);
        const auto probed = SystemVolumeSource().probe(card.root());
        ASSERT_TRUE(probed);
        // One that reports no identifier is ignored by its top-level names, read from the card.
        VolumeInfo anonymous = *probed;
        anonymous.uuid.reset();

        struct Case {
            const char* answer;
            bool identified;
            std::function<void(AppModel&, const VolumeInfo&, const Drive& known)> ask;
            std::function<void(AppModel&)> give;
            std::vector<std::string> drives;
            // The drive that reads the card, if any.
            const char* reads;
        };
        const std::vector<std::string> both = {"Card", "Old Card"}, known = {"Old Card"};
        const auto alike = [](AppModel& model, const VolumeInfo& volume, const Drive& drive) {
            model.ask(AppModel::Ambiguity{volume, drive, 0.5});
        };
        int n = 0;
        for (const Case& c : std::vector<Case>{
                 {"Catalog", true, [](AppModel& model, const VolumeInfo& volume, const Drive&) { model.ask(volume); },
                  [](AppModel& model) { model.finishOnboarding("Card", "green"); }, both, "Card"},
                 {"It's a new drive", true, alike, [](AppModel& model) { model.resolveAmbiguity(false, "Card", "green"); },
                  both, "Card"},
                 {"Same drive", true, alike, [](AppModel& model) { model.resolveAmbiguity(true, "", "green"); }, known,
                  "Old Card"},
                 {"Don't Catalog", false, [](AppModel& model, const VolumeInfo& volume, const Drive&) { model.ask(volume); },
                  [](AppModel& model) { model.skipOnboarding(); }, known, nullptr},
             }) {
            SCOPED_TRACE(c.answer);
            auto settings = options();
            settings.paths = CatalogPaths(work / ("catalog" + std::to_string(++n)));
            auto model = makeModel(std::move(settings));
            const Settled settled{card, *model};
            QSignalSpy prompts(model.get(), &AppModel::drivePromptRequested);
            const Drive old = *model->catalog().drive(addDrive(model->catalog(), "Old Card"));
            model->refreshDrives();
            const VolumeInfo& volume = c.identified ? *probed : anonymous;
            c.ask(*model, volume, old);

            ASSERT_TRUE(card.stop());
            bool clickReturned = false;
            {
                Watchdog watchdog(card);
                c.give(*model);
                clickReturned = watchdog.returned();
            }
            if (!clickReturned) {
                ADD_FAILURE() << "the click waited for the card";
                continue;
            }
            EXPECT_TRUE(card.waitUntilAsked()) << "the answer reads the card";
            // The window goes on while the card keeps the answer: it takes what is posted to it, and
            // the model answers other calls. A question about another volume shows meanwhile.
            bool posted = false;
            QMetaObject::invokeMethod(model.get(), [&posted] { posted = true; }, Qt::QueuedConnection);
            QCoreApplication::sendPostedEvents(model.get());
            EXPECT_TRUE(posted);
            model->refreshDrives();
            const VolumeInfo other = *VolumeInfo::forFolder(dir.write("other/notes.txt", "n").parent_path());
            model->ask(other);
            EXPECT_EQ(model->onboarding(), other);

            ASSERT_TRUE(card.resume());
            model->manager().waitUntilIdle();
            QCoreApplication::sendPostedEvents(model.get());
            model->waitForReads();
            EXPECT_EQ(driveNames(*model), c.drives);
            if (c.reads) {
                EXPECT_EQ(photos(*model, c.reads), 3);
                const auto reader = std::find_if(model->drives().begin(), model->drives().end(),
                                                 [&](const Drive& drive) { return drive.name == c.reads; });
                ASSERT_NE(reader, model->drives().end());
                EXPECT_EQ(reader->mountPath, card.root().string());
            } else {
                EXPECT_TRUE(model->catalog().isIgnored(anonymous));
            }
            EXPECT_EQ(model->onboarding(), other) << "the question on screen stays as the answer lands";
            EXPECT_EQ(prompts.count(), 0) << "and the panel is left as it is";
            model->withdraw(other);
        }
    });
}

// A card stops answering as its question is answered, and a stick is plugged in meanwhile: the
// stick is asked about at once, offered a colour that the card's drive, still being added, does
// not take, and catalogued while the card keeps its answer; the card's drive follows once the
// card answers again.
TEST_F(RealMount, AnAnswerWaitingOnACardHoldsUpNoQuestionOrAnswerAboutAnotherDrive) {
    test::inPrivateNamespace([&](const std::filesystem::path& work) {
        if (const auto missing = FuseCard::missingTool()) return test::skipInside(work, *missing + " is not installed");
        const auto media = work / "media";
        FuseCard card(work, "card.img", "EOS_DIGITAL", media / "EOS_DIGITAL");
        LoopImage stick(work, "5d1c2b3a-4e5f-4a6b-8c7d-9e0f1a2b3c4d", "STICK");
        if (!card.attached() || stick.device().empty()) return test::skipInside(work, "no free loop device");
        const auto stickPoint = media / "STICK";
        // Pulled once the model is gone, before its image is let go of.
        struct Unplugged {
            std::filesystem::path point;
            ~Unplugged() { umount2(point.c_str(), 0); }
        } unplugged{stickPoint};
        auto model = modelOfMountsUnder(work, media);
        const Settled settled{card, *model};

        ASSERT_TRUE(plugInAndAsk(card, *model));
        ASSERT_TRUE(card.stop());
        model->finishOnboarding("Card", "blue");
        ASSERT_TRUE(card.waitUntilAsked()) << "the answer reads the card";

        std::filesystem::create_directories(stickPoint);
        ASSERT_EQ(mount(stick.device().c_str(), stickPoint.c_str(), "ext4", 0, nullptr), 0) << strerror(errno);
        for (const char* name : {"notes.txt", "plan.txt"}) std::ofstream(stickPoint / name) << "x";
        if (!QTest::qWaitFor([&] { return asking(*model, stickPoint); }, limitMs)) {
            ADD_FAILURE() << "the stick was not asked about while the card kept its answer";
            return;
        }
        EXPECT_EQ(app::NewDriveName::color(true, model->takenColors()), "green") << "blue goes to the card";
        model->finishOnboarding("Stick", "green");
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const auto drive = driveNamed(*model, "Stick");
                return drive && drive->mountPath == stickPoint.string() && model->progress().empty() &&
                       files(*model, "Stick") == 2;
            },
            limitMs))
            << "the stick's answer waited for the card";
        EXPECT_EQ(driveNames(*model), std::vector<std::string>{"Stick"});

        ASSERT_TRUE(card.resume());
        settle(*model);
        EXPECT_EQ(driveNames(*model), (std::vector<std::string>{"Card", "Stick"}));
        EXPECT_EQ(photos(*model, "Card"), 3);
        EXPECT_EQ(driveNamed(*model, "Card")->color, "blue");
        EXPECT_EQ(driveNamed(*model, "Stick")->color, "green");
        EXPECT_EQ(model->onboarding(), std::nullopt);
    });
}

// "Add Folder or Disk" on a card that stopped answering: the pick returns at once; a folder picked
// meanwhile is added; the card, picked twice, is one drive once it answers again.
TEST_F(RealMount, AddingACardThatStoppedAnsweringLeavesTheMainThreadFree) {
    test::inPrivateNamespace([&](const std::filesystem::path& work) {
        if (const auto missing = FuseCard::missingTool()) return test::skipInside(work, *missing + " is not installed");
        const auto media = work / "media";
        FuseCard card(work, "card.img", "EOS_DIGITAL", media / "EOS_DIGITAL");
        if (!card.attached()) return test::skipInside(work, "no free loop device");
        auto model = modelOfMountsUnder(work, media);
        const Settled settled{card, *model};
        // Asked about as it is plugged in; picked by hand instead.
        ASSERT_TRUE(plugInAndAsk(card, *model));

        ASSERT_TRUE(card.stop());
        for (int pick = 1; pick <= 2; ++pick) {
            Watchdog watchdog(card);
            model->addFolder(card.root());
            if (!watchdog.returned()) {
                ADD_FAILURE() << "pick " << pick << " waited for the card";
                return;
            }
        }
        EXPECT_TRUE(card.waitUntilAsked()) << "the add reads the card";
        bool posted = false;
        QMetaObject::invokeMethod(model.get(), [&posted] { posted = true; }, Qt::QueuedConnection);
        QCoreApplication::sendPostedEvents(model.get());
        EXPECT_TRUE(posted);
        const auto projects = dir.write("Projects/plan.txt", "p").parent_path();
        model->addFolder(projects);
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->toast() == QStringLiteral("Cataloguing Projects…"); }, limitMs))
            << "the folder waited for the card";
        EXPECT_EQ(driveNames(*model), std::vector<std::string>{"Projects"});

        ASSERT_TRUE(card.resume());
        EXPECT_TRUE(QTest::qWaitFor([&] { return model->toast() == QStringLiteral("Cataloguing EOS_DIGITAL…"); }, limitMs));
        // The second pick follows the first once it has landed.
        settle(*model);
        settle(*model);
        EXPECT_EQ(driveNames(*model), (std::vector<std::string>{"EOS_DIGITAL", "Projects"})) << "the card is added once";
        const auto added = driveNamed(*model, "EOS_DIGITAL");
        ASSERT_TRUE(added);
        EXPECT_EQ(added->mountPath, card.root().string());
        EXPECT_FALSE(added->isFolder()) << "the card's root is a disk";
        EXPECT_EQ(added->color, "blue");
        EXPECT_EQ(model->selectedDriveId(), added->id);
        EXPECT_EQ(photos(*model, "EOS_DIGITAL"), 3);
        EXPECT_EQ(model->onboarding(), std::nullopt) << "its question went with the add";
    });
}

} // namespace
} // namespace pebblenook::test
