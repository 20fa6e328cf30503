// The answers to the new-drive question about a real card whose FUSE process stops answering
// just before the click: the answer waits for the card, the window does not. Needs root.
#include "AppModelFixture.hpp"
#include "PebblenookCore/Drives/SystemVolumeSource.hpp"
#include "Support/FuseCard.hpp"
#include "Support/RealMount.hpp"

#include <QCoreApplication>
#include <QSignalSpy>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace pebblenook::test {
namespace {

using app::AppModel;

// The suite of the tests that mount real file systems.
class RealMount : public AppModelTest {
protected:
    static std::vector<std::string> driveNames(const AppModel& model) {
        std::vector<std::string> names;
        for (const Drive& drive : model.drives()) names.push_back(drive.name);
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::int64_t photos(AppModel& model, const std::string& drive) {
        return model.catalog().pool().read([&](Connection& db) {
            return db.fetchScalar<std::int64_t>("SELECT count(*) FROM files f JOIN drives d ON d.id = f.drive_id "
                                                "WHERE d.name = ? AND f.name LIKE 'IMG_%.JPG'",
                                                {drive})
                .value_or(0);
        });
    }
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
        std::filesystem::create_directories(card.root() / "DCIM" / "100CANON");
        std::filesystem::create_directories(card.root() / "MISC");
        for (int i = 1; i <= 3; ++i) {
            std::ofstream(card.root() / "DCIM" / "100CANON" / ("IMG_000" + std::to_string(i) + ".JPG")) << "jpeg";
        }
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
            // On every way out the card answers again and the model's drive work ends before the model goes.
            struct Settled {
                FuseCard& card;
                AppModel& model;
                ~Settled() {
                    card.resume();
                    model.manager().waitUntilIdle();
                    model.waitForReads();
                }
            } settled{card, *model};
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
            // the model answers other calls. A question asked meanwhile waits for the answer.
            bool posted = false;
            QMetaObject::invokeMethod(model.get(), [&posted] { posted = true; }, Qt::QueuedConnection);
            QCoreApplication::sendPostedEvents(model.get());
            EXPECT_TRUE(posted);
            model->refreshDrives();
            const VolumeInfo other = *VolumeInfo::forFolder(dir.write("other/notes.txt", "n").parent_path());
            model->ask(other);
            EXPECT_EQ(model->onboarding(), std::nullopt);
            EXPECT_EQ(model->ambiguity(), std::nullopt);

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
            EXPECT_EQ(model->onboarding(), other) << "the question that waited comes next";
            EXPECT_EQ(prompts.count(), 1) << "the panel is asked back for it";
            model->withdraw(other);
        }
    });
}

} // namespace
} // namespace pebblenook::test
