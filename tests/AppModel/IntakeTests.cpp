#include "AppModelFixture.hpp"
#include "AppSupport/HandPluggedVolumes.hpp"

#include <QCoreApplication>
#include <QSignalSpy>

#include <algorithm>
#include <set>

namespace pebblenook::test {
namespace {

using app::AppModel;

// Delivers what the core's callbacks queued for the main thread, and the reads it started; an
// answer lands once the drive manager has given it.
void deliver(AppModel& model) {
    model.manager().waitUntilIdle();
    QCoreApplication::sendPostedEvents(&model);
    model.waitForReads();
}

Drive namedDrive(std::int64_t id, const std::string& name) {
    Drive drive;
    drive.id = id;
    drive.name = name;
    return drive;
}

class IntakeTest : public AppModelTest {
protected:
    // Screenshot mode: no background loop runs, so the only statuses are the test's.
    std::unique_ptr<AppModel> model = makeModel(options(true));

    void receive(const SchedulerStatus& status) {
        model->receive(status);
        deliver(*model);
    }
    void ask(const DriveManager::Event& event) {
        model->receive(event);
        deliver(*model);
    }
};

TEST_F(IntakeTest, ARepeatedStatusWithinASecondIsDroppedAndAcceptedAfterIt) {
    receive(SchedulerStatus::working("thumbnails", 10));
    EXPECT_EQ(model->schedulerStatus(), SchedulerStatus::working("thumbnails", 10));

    timers.advance(std::chrono::milliseconds(400));
    receive(SchedulerStatus::working("thumbnails", 30));
    EXPECT_EQ(model->schedulerStatus(), SchedulerStatus::working("thumbnails", 10)) << "the done count is not compared";

    timers.advance(std::chrono::milliseconds(800));  // 1.2 s after the first
    receive(SchedulerStatus::working("thumbnails", 30));
    EXPECT_EQ(model->schedulerStatus(), SchedulerStatus::working("thumbnails", 30));
}

TEST_F(IntakeTest, ADifferentStatusIsAcceptedAtOnce) {
    const SchedulerStatus sequence[] = {
        SchedulerStatus::working("ocr", 4),
        SchedulerStatus::paused("On battery"),
        SchedulerStatus::paused("Quiet hours"),
        SchedulerStatus::idle(),
        SchedulerStatus::working("meta", 1),
        SchedulerStatus::working("faces", 1),
    };
    for (const SchedulerStatus& status : sequence) {
        receive(status);
        EXPECT_EQ(model->schedulerStatus(), status);
    }
}

TEST_F(IntakeTest, AWorkingStatusTakesTheCatalogueWorkingDrive) {
    model->catalog().setWorkingDriveId(7);
    receive(SchedulerStatus::working("thumbnails", 3));
    EXPECT_EQ(model->workingDriveId(), 7);
    receive(SchedulerStatus::paused("Paused"));
    EXPECT_EQ(model->workingDriveId(), 7) << "kept when the loop stops working";
}

TEST_F(IntakeTest, DriveEventsShowToastsAndRefreshTheDrives) {
    const std::int64_t photos = addDrive(model->catalog(), "Photos");
    model->receive(DriveManager::Event{DriveManager::Mounted{namedDrive(photos, "Photos")}});
    deliver(*model);
    EXPECT_EQ(model->toast(), QStringLiteral("Photos plugged in — updating pebble"));
    ASSERT_EQ(model->drives().size(), 1u);
    EXPECT_EQ(model->selectedDriveId(), photos);

    model->receive(DriveManager::Event{DriveManager::Unmounted{namedDrive(photos, "Photos")}});
    deliver(*model);
    EXPECT_EQ(model->toast(), QStringLiteral("Photos ejected — still searchable"));

    FileRecord file;
    file.name = "cat.jpg";
    model->receive(DriveManager::Event{DriveManager::Opened{file, namedDrive(photos, "Photos")}});
    deliver(*model);
    EXPECT_EQ(model->toast(), QStringLiteral("Opened cat.jpg"));
}

TEST_F(IntakeTest, OnlyAFinishedWalkReloadsTheDriveListAndItLeavesTheProgress) {
    addDrive(model->catalog(), "Archive");
    IndexProgress progress;
    progress.driveId = 3;
    progress.scanned = 500;
    model->receive(DriveManager::Event{DriveManager::Indexing{progress}});
    deliver(*model);
    EXPECT_EQ(model->progress().at(3), progress);
    EXPECT_TRUE(model->drives().empty());

    progress.finished = true;
    model->receive(DriveManager::Event{DriveManager::Indexing{progress}});
    deliver(*model);
    EXPECT_FALSE(model->progress().contains(3));
    EXPECT_EQ(model->drives().size(), 1u);
}

TEST_F(IntakeTest, AWalkThatEndsUnfinishedLeavesTheProgressWithItsLastEvent) {
    IndexProgress progress;
    progress.driveId = 3;
    progress.scanned = 500;
    model->receive(DriveManager::Event{DriveManager::Indexing{progress}});
    deliver(*model);
    ASSERT_TRUE(model->progress().contains(3));
    // Stopped, cancelled or failed: its last report says not finished, and the drive manager runs
    // no walk of the drive any more when the walk's closing event arrives.
    model->receive(DriveManager::Event{DriveManager::Indexing{progress}});
    model->receive(DriveManager::Event{DriveManager::DrivesChanged{}});
    deliver(*model);
    EXPECT_TRUE(model->progress().empty());
}

// The prompt held one question of each kind, and a new one replaced the one on screen: the
// drive asked about first was never asked about again.
TEST_F(IntakeTest, QuestionsAreShownOneAtATimeInTheOrderTheyCame) {
    QSignalSpy prompts(model.get(), &AppModel::drivePromptRequested);
    VolumeInfo untitled;
    untitled.name = "Untitled";
    untitled.url = "/media/me/Untitled";
    VolumeInfo photos = untitled;
    photos.name = "PHOTOS";
    photos.url = "/media/me/PHOTOS";
    VolumeInfo card = untitled;
    card.name = "CARD";
    card.url = "/media/me/CARD";
    VolumeInfo stick = untitled;
    stick.name = "STICK";
    stick.url = "/media/me/STICK";
    ask({DriveManager::NeedsOnboarding{untitled}});
    ask({DriveManager::Ambiguous{photos, namedDrive(1, "Photos"), 0.5}});
    ask({DriveManager::NeedsOnboarding{card}});
    ask({DriveManager::NeedsOnboarding{stick}});
    EXPECT_EQ(model->onboarding(), untitled) << "the question shown stays";
    EXPECT_EQ(model->ambiguity(), std::nullopt);
    EXPECT_EQ(prompts.count(), 4);

    // A waiting volume asked about again keeps its place with the later question; one unplugged leaves.
    ask({DriveManager::Ambiguous{photos, namedDrive(2, "Photos 2"), 0.6}});
    ask({DriveManager::Withdrawn{card}});
    EXPECT_EQ(model->onboarding(), untitled);

    model->skipOnboarding();
    EXPECT_EQ(model->onboarding(), std::nullopt);
    ASSERT_TRUE(model->ambiguity()) << "the next question, about another volume, shows as the answer is given";
    deliver(*model);
    ASSERT_TRUE(model->ambiguity());
    EXPECT_EQ(model->ambiguity()->volume, photos);
    EXPECT_EQ(model->ambiguity()->candidate.name, "Photos 2");
    ask({DriveManager::Withdrawn{photos}});
    EXPECT_EQ(model->onboarding(), stick);
    model->skipOnboarding();
    deliver(*model);
    EXPECT_EQ(model->onboarding(), std::nullopt);
    EXPECT_EQ(model->ambiguity(), std::nullopt);
}

// Answers are given off the main thread and land later: a question about the volume answered
// waits for its answer to land, and one about another volume does not; a colour being given to a
// drive counts as taken before the drive is listed.
TEST_F(IntakeTest, AQuestionWaitsOnlyForAnAnswerAboutItsOwnVolume) {
    const auto folderVolume = [&](const std::string& name) {
        VolumeInfo volume = *VolumeInfo::forFolder(dir.write(name + "/notes.txt", "n").parent_path());
        volume.name = name;
        volume.uuid = "uuid-" + name;
        return volume;
    };
    const VolumeInfo card = folderVolume("CARD"), stick = folderVolume("STICK");
    model->ask(card);
    model->finishOnboarding("Card", "blue");
    EXPECT_EQ(model->takenColors(), std::vector<std::string>{"blue"});
    model->ask(card);
    EXPECT_EQ(model->onboarding(), std::nullopt) << "asked again before its answer landed: it waits";
    EXPECT_TRUE(model->questionWaitsOnAnswer());
    model->ask(stick);
    EXPECT_EQ(model->onboarding(), stick) << "a question about another volume does not wait";
    EXPECT_FALSE(model->questionWaitsOnAnswer());

    deliver(*model);
    EXPECT_EQ(model->onboarding(), stick) << "the question on screen stays as the answer lands";
    EXPECT_EQ(model->takenColors(), std::vector<std::string>{"blue"}) << "the drive listed holds it now";
    model->skipOnboarding();
    EXPECT_EQ(model->onboarding(), card) << "the card's answer has landed: its question comes next";
    deliver(*model);
    model->withdraw(card);
}

// A volume is asked about again when the drive it was taken for is plugged in meanwhile, and
// its question goes when it is unplugged: the prompt holds only questions that can be answered.
TEST_F(IntakeTest, AVolumeAskedAgainHasOnlyItsLaterQuestionAndOneUnpluggedHasNone) {
    VolumeInfo card;
    card.name = "EOS_DIGITAL";
    card.url = "/media/me/EOS_DIGITAL1";
    VolumeInfo stick = card;
    stick.name = "TEAL";
    stick.url = "/media/me/TEAL";
    ask({DriveManager::Ambiguous{card, namedDrive(1, "Card 1"), 1.0}});
    ask({DriveManager::NeedsOnboarding{stick}});
    ask({DriveManager::NeedsOnboarding{card}});
    EXPECT_EQ(model->ambiguity(), std::nullopt);
    EXPECT_EQ(model->onboarding(), card);
    ask({DriveManager::Ambiguous{card, namedDrive(2, "Card 2"), 0.5}});
    EXPECT_EQ(model->onboarding(), std::nullopt);
    ASSERT_TRUE(model->ambiguity());
    EXPECT_EQ(model->ambiguity()->candidate.name, "Card 2");

    // Unplugged: its question goes, and a question about another volume stays.
    ask({DriveManager::NeedsOnboarding{stick}});
    ask({DriveManager::Withdrawn{card}});
    EXPECT_EQ(model->ambiguity(), std::nullopt);
    EXPECT_EQ(model->onboarding(), stick);
    ask({DriveManager::Withdrawn{stick}});
    EXPECT_EQ(model->onboarding(), std::nullopt);
}

// How new volumes arrive: how many, and whether one by one, each while the question about the
// one before is up, or all at launch, probed side by side.
struct Arrival {
    int volumes;
    bool atLaunch;
};

void PrintTo(const Arrival& arrival, std::ostream* out) {
    *out << arrival.volumes << (arrival.atLaunch ? " present at launch" : " plugged in one by one");
}

// A real drive manager on volumes the test plugs in by hand (a stand-in for the system's mounts).
class NewVolumesTest : public AppModelTest, public ::testing::WithParamInterface<Arrival> {
protected:
    std::shared_ptr<HandPluggedVolumes> plugged = std::make_shared<HandPluggedVolumes>();
    std::unique_ptr<AppModel> model;

    void TearDown() override {
        if (!model) return;
        model->manager().waitUntilIdle();
        model->waitForReads();
    }
    void settle() {
        model->manager().waitUntilIdle();
        QCoreApplication::sendPostedEvents(model.get());
        model->waitForReads();
    }
    std::vector<std::string> fileNames(std::int64_t driveId) {
        return model->catalog().pool().read([&](Connection& db) {
            std::vector<std::string> names;
            db.forEach("SELECT name FROM files WHERE drive_id = ? AND is_dir = 0 ORDER BY name", {driveId},
                       [&](const Row& row) { names.push_back(row.at<std::string>(0)); });
            return names;
        });
    }
};

// Only the last of several unknown drives was asked about, whether they came a second apart or
// were there at launch; the others were never asked and never catalogued.
TEST_P(NewVolumesTest, EachIsAskedAboutInTurnAndCataloguedByItsOwnAnswer) {
    const std::vector<std::string> names = {"ALPHA", "BETA", "GAMMA"};
    std::vector<VolumeInfo> volumes;
    std::vector<std::vector<std::string>> files;
    for (int i = 0; i < GetParam().volumes; ++i) {
        const std::string& name = names.at(std::size_t(i));
        files.emplace_back();
        // Files of its own, so that each drive's catalogue shows which volume was read into it.
        for (int f = 0; f <= i; ++f) {
            files.back().push_back(name + "-" + std::to_string(f) + ".txt");
            dir.write("volumes/" + name + "/" + files.back().back(), name);
        }
        volumes.push_back(HandPluggedVolumes::card(dir / "volumes" / name, name, "uuid-" + name));
    }
    if (GetParam().atLaunch) {
        for (const VolumeInfo& volume : volumes) plugged->plugIn(volume);
    }
    auto settings = options();
    settings.volumes = plugged;
    model = makeModel(std::move(settings));
    settle();
    if (!GetParam().atLaunch) {
        for (const VolumeInfo& volume : volumes) {
            plugged->plugIn(volume);
            settle();
            ASSERT_TRUE(model->onboarding());
            EXPECT_EQ(model->onboarding()->name, "ALPHA") << "the first question stays up while " << volume.name << " comes";
        }
    }

    // Each question is answered with a name of its own volume's.
    std::set<std::string> asked;
    while (model->onboarding()) {
        const std::string shown = model->onboarding()->name;
        ASSERT_TRUE(asked.insert(shown).second) << shown << " was asked about twice";
        model->finishOnboarding(QString::fromStdString("My " + shown), QStringLiteral("blue"));
        settle();
    }
    EXPECT_EQ(model->ambiguity(), std::nullopt);
    EXPECT_EQ(asked.size(), volumes.size());
    ASSERT_EQ(model->drives().size(), volumes.size());
    for (std::size_t i = 0; i < volumes.size(); ++i) {
        SCOPED_TRACE(volumes[i].name);
        const auto drive = std::find_if(model->drives().begin(), model->drives().end(),
                                        [&](const Drive& each) { return each.name == "My " + volumes[i].name; });
        ASSERT_NE(drive, model->drives().end());
        EXPECT_EQ(drive->mountPath, volumes[i].url.string());
        EXPECT_EQ(drive->uuid, volumes[i].uuid);
        EXPECT_EQ(fileNames(drive->id), files[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Arrivals, NewVolumesTest,
                         ::testing::Values(Arrival{2, false}, Arrival{3, false}, Arrival{2, true}, Arrival{3, true}),
                         [](const ::testing::TestParamInfo<Arrival>& info) {
                             return std::to_string(info.param.volumes) +
                                    (info.param.atLaunch ? "PresentAtLaunch" : "PluggedInOneByOne");
                         });

TEST_F(IntakeTest, AFolderFoundAtLaunchIsNoNewsAndOneThatComesBackIsToldSo) {
    Drive music = namedDrive(addDrive(model->catalog(), "Music"), "Music");
    music.folderPath = "/home/me/Music";
    const auto event = [&](DriveManager::Event value) {
        model->setStandingToast(std::nullopt);
        model->receive(value);
        deliver(*model);
        return model->toast().value_or(QStringLiteral("<none>"));
    };
    EXPECT_EQ(event({DriveManager::Mounted{music}}), "<none>") << "found where it was at launch";
    EXPECT_EQ(event({DriveManager::Unmounted{music}}), QStringLiteral("Music was moved or removed — still searchable"));
    EXPECT_EQ(event({DriveManager::Mounted{music}}), QStringLiteral("Music is back — updating pebble"));
}

TEST_F(IntakeTest, AToastClearsItselfUnlessReplaced) {
    model->showToast("Saved");
    timers.advance(std::chrono::seconds(2));
    model->showToast("Saved");
    timers.advance(std::chrono::milliseconds(1400));  // 3.4 s after the first
    EXPECT_EQ(model->toast(), QStringLiteral("Saved"));
    timers.advance(std::chrono::milliseconds(200));  // the first timer clears the same text
    EXPECT_EQ(model->toast(), std::nullopt);

    model->showToast("One");
    timers.advance(std::chrono::seconds(1));
    model->showToast("Two");
    timers.advance(std::chrono::seconds(3));  // the first timer finds another text
    EXPECT_EQ(model->toast(), QStringLiteral("Two"));
    timers.advance(std::chrono::seconds(1));
    EXPECT_EQ(model->toast(), std::nullopt);
}

TEST_F(IntakeTest, TheFirstDriveIsSelectedOnlyWhileNoPageIsShown) {
    model->refreshDrives();
    EXPECT_EQ(model->selectedDriveId(), std::nullopt) << "no drives";

    const std::int64_t first = addDrive(model->catalog(), "Alpha");
    addDrive(model->catalog(), "beta");
    model->setShowDuplicates(true);
    model->refreshDrives();
    EXPECT_EQ(model->selectedDriveId(), std::nullopt);

    model->setShowDuplicates(false);
    model->refreshDrives();
    EXPECT_EQ(model->selectedDriveId(), first);

    model->setShowPeople(true);
    model->setSelectedDriveId(first);
    EXPECT_FALSE(model->showPeople()) << "selecting a drive leaves the people page";
}

// Counts the queued calls the event loop delivers, to any object.
class QueuedCalls : public QObject {
public:
    int delivered = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) ++delivered;
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(AppModelTest, AnEventAfterTheModelIsGoneIsDropped) {
    auto model = makeModel(options(true));
    auto manager = model->manager().shared_from_this();
    model.reset();
    QCoreApplication::processEvents();  // what the model itself left queued

    QueuedCalls calls;
    QCoreApplication::instance()->installEventFilter(&calls);
    // The callback the model installed outlives it in the manager.
    ASSERT_TRUE(manager->onEvent);
    manager->onEvent(DriveManager::Event{DriveManager::DrivesChanged{}});
    manager->onEvent(DriveManager::Event{DriveManager::Unmounted{namedDrive(4, "Gone")}});
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(&calls);
    EXPECT_EQ(calls.delivered, 0) << "nothing is queued for a model that is gone";
}

} // namespace
} // namespace pebblenook::test
