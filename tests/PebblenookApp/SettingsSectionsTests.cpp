/*
 * Tests the speech and people settings sections against a real AppModel from SettingsModelTest. It
 * checks the caption texts and how the transcribe switch follows a download the test holds and
 * releases. It also checks what a build without the speech engine or without a download source
 * shows, and how the people section shows face counts, its delete row and its confirmation.
 * Widgets are found by object name through child, which fails the test when a name is missing.
 * Each subclass sets the build's abilities in adjust, which runs before the model exists.
 */
#include "SettingsFixture.hpp"

#include "Pebblenook/AppModel/ByteCountText.hpp"
#include "Pebblenook/PebblenookApp/PeopleSettings.hpp"
#include "Pebblenook/PebblenookApp/SettingsTexts.hpp"
#include "Pebblenook/PebblenookApp/SpeechSettings.hpp"
#include "Pebblenook/PeopleViews/FacesDownloadRow.hpp"
#include "PebblenookCore/Faces/FaceModel.hpp"
#include "PebblenookCore/Media/SpeechModel.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <condition_variable>
#include <fstream>
#include <mutex>

namespace pebblenook::test {
namespace {

using app::SettingsTexts;

// Finds a descendant of type T by object name; when none is found it records a failure naming it
// and returns null.
template <class T>
T* child(const QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// True only for a label with exactly this text that would be visible with the parent shown; hidden
// labels don't count.
bool hasLabel(const QWidget& parent, const QString& text) {
    for (const QLabel* label : parent.findChildren<QLabel*>()) {
        if (label->text() == text && label->isVisibleTo(&parent)) return true;
    }
    return false;
}

// Both speech files as the models folder holds them once downloaded (sparse: only
// their sizes are looked at).
void installSpeechModel(const std::filesystem::path& models) {
    // Each file gets one byte and is then resized to its expected size, so the folder holds files
    // of the right sizes without writing their contents.
    std::filesystem::create_directories(models);
    for (const auto& [name, bytes] : {std::pair{SpeechModel::whisperFile, SpeechModel::whisperBytes},
                                      std::pair{SpeechModel::vadFile, SpeechModel::vadBytes}}) {
        const auto file = models / name;
        std::ofstream(file).put('x');
        std::filesystem::resize_file(file, std::uintmax_t(bytes));
    }
}

TEST(SettingsTexts, CaptionsCarryTheDownloadSizesAndCounts) {
    // US English makes 120321954 bytes read "120.3 MB" and 1204 read "1,204".
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(SettingsTexts::speechCaption(SpeechModel::downloadBytes)
                    .contains(QStringLiteral("downloads the speech model once (") +
                              app::ByteCountText::file(SpeechModel::downloadBytes) + QStringLiteral("). Nothing is uploaded.")));
    EXPECT_TRUE(SettingsTexts::speechCaption(1).contains(QStringLiteral("once, on this computer, while")));
    EXPECT_TRUE(SettingsTexts::peopleCaption(120321954)
                    .contains(QStringLiteral(" Turning this on downloads two small models once (120.3 MB). Each")));
    // A size of 0 leaves the size out of the people caption.
    EXPECT_TRUE(SettingsTexts::peopleCaption(0).contains(QStringLiteral(" downloads two small models once. Each")))
        << "a size the build does not know is left out";
    // 0.427 shows 42%, not 43%, while 0.29 still shows 29% though its double value lies just below
    // 0.29.
    EXPECT_EQ(SettingsTexts::speechDownloading(0.427), QStringLiteral("Downloading the speech model\u2026 42%"));
    EXPECT_EQ(SettingsTexts::speechDownloading(0.29), QStringLiteral("Downloading the speech model\u2026 29%"));
    EXPECT_EQ(SettingsTexts::faceCounts(1, 1), QStringLiteral("1 face, 1 named person"));
    EXPECT_EQ(SettingsTexts::faceCounts(2, 0), QStringLiteral("2 faces, 0 named people"));
    EXPECT_EQ(SettingsTexts::faceCounts(1204, 3), QStringLiteral("1,204 faces, 3 named people"));
}

// A speech download the test lets go of: it reports a fraction, then waits for the
// test's word to end, well or with a failure. Stands in for the transfer because
// the model files are hundreds of megabytes from the network.
class HeldDownload {
public:
    // Reports 0.427, then blocks until finish sets an outcome or the stop token asks to stop. A
    // failure throws, and anything else, a stop included, installs the files. The lambda captures
    // this, so the HeldDownload must outlive the download.
    app::AppModel::SpeechDownload function() {
        return [this](const std::filesystem::path& models, const std::function<void(double)>& progress,
                      std::stop_token stop) {
            progress(0.427);
            std::unique_lock held(lock_);
            changed_.wait(held, [&] { return outcome_.has_value() || stop.stop_requested(); });
            if (outcome_ == Outcome::fail) throw std::runtime_error("the network is down");
            installSpeechModel(models);
        };
    }
    enum class Outcome { succeed, fail };
    // Sets the outcome under the lock, then wakes the waiting download.
    void finish(Outcome outcome) {
        {
            std::lock_guard held(lock_);
            outcome_ = outcome;
        }
        changed_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::optional<Outcome> outcome_;
};

class SpeechSettingsTest : public SettingsModelTest {
protected:
    // A build with a speech engine whose download the test holds.
    void adjust(app::AppModel::Options& options) override {
        options.speechEngine = true;
        options.speechDownload = download.function();
    }
    void TearDown() override {
        // Failing the held download first lets a download still waiting end before the model is
        // torn down.
        download.finish(HeldDownload::Outcome::fail);
        SettingsModelTest::TearDown();
    }
    std::filesystem::path models() const { return model->catalog().paths().models(); }

    HeldDownload download;
};

TEST_F(SpeechSettingsTest, ADownloadShowsTheSwitchOnAndDisabledWithItsPercentThenOn) {
    app::SpeechSettings section(*model);
    section.show();
    auto* toggle = child<QCheckBox>(section, "transcribe");
    EXPECT_EQ(toggle->text(), QStringLiteral("Transcribe what's said"));
    EXPECT_FALSE(toggle->isChecked());

    // Clicking starts the download: the switch reads on but stays disabled until the download
    // ends.
    toggle->click();
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_FALSE(toggle->isEnabled());
    // Waits for the model to publish the held download's fraction; the label shows it cut to 42%.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->speechDownload() == 0.427; }));
    EXPECT_EQ(child<QLabel>(section, "progress")->text(), QStringLiteral("Downloading the speech model\u2026 42%"));
    EXPECT_FALSE(child<QPushButton>(section, "remove")->isVisibleTo(&section));

    // Success installs the files; once the model clears its download, speech is on and the switch
    // usable again.
    download.finish(HeldDownload::Outcome::succeed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->speechDownload().has_value(); }));
    EXPECT_TRUE(model->speechOn());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_FALSE(child<QLabel>(section, "progress")->isVisibleTo(&section));
}

TEST_F(SpeechSettingsTest, AFailedDownloadReadsOffWithItsErrorUntilTheSwitchIsUsedAgain) {
    app::SpeechSettings section(*model);
    section.show();
    auto* toggle = child<QCheckBox>(section, "transcribe");
    toggle->click();
    // A failure turns the switch back off and enabled, with the thrown message shown in red
    // (0xd7261e).
    download.finish(HeldDownload::Outcome::fail);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->speechDownload().has_value(); }));
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_TRUE(toggle->isEnabled());
    auto* error = child<QLabel>(section, "error");
    ASSERT_TRUE(error->isVisibleTo(&section));
    EXPECT_TRUE(error->text().contains(QStringLiteral("the network is down")));
    EXPECT_EQ(error->palette().color(QPalette::WindowText), QColor(0xd7, 0x26, 0x1e));
}

TEST_F(SpeechSettingsTest, RemovingTheModelIsOfferedOnlyWhileSpeechIsOffAndInstalled) {
    installSpeechModel(models());
    app::SpeechSettings section(*model);
    section.show();
    auto* remove = child<QPushButton>(section, "remove");
    // Installed files with speech off show the remove button; turning speech on hides it, and
    // turning it off brings it back.
    EXPECT_TRUE(remove->isVisibleTo(&section));

    model->setSpeech(true);
    EXPECT_TRUE(model->speechOn());
    EXPECT_FALSE(remove->isVisibleTo(&section));
    child<QCheckBox>(section, "transcribe")->click();
    EXPECT_FALSE(model->speechOn());
    ASSERT_TRUE(remove->isVisibleTo(&section));

    // Removing deletes the files, stores speech_enabled as "0" and hides the button.
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_FALSE(SpeechModel::isInstalled(models()));
    EXPECT_EQ(setting("speech_enabled"), "0");
    EXPECT_FALSE(remove->isVisibleTo(&section));
}

// A build without whisper.cpp, as Debian's packages make it.
class SpeechSettingsWithoutEngine : public SettingsModelTest {
protected:
    void adjust(app::AppModel::Options& options) override { options.speechEngine = false; }
};

TEST_F(SpeechSettingsWithoutEngine, TheSectionSaysTheBuildCannotTranscribeAndTheSwitchStaysOff) {
    // Even a switch stored on with the model files in place reads off.
    installSpeechModel(model->catalog().paths().models());
    // Stores the switch on with the model files in place.
    model->catalog().setSpeechEnabled(true);
    // The first model is destroyed before SetUp makes a fresh one on the same catalogue, so the
    // stored switch is read at start and still reads off without the engine.
    model.reset();
    SetUp();
    EXPECT_FALSE(model->speechOn());

    app::SpeechSettings section(*model);
    section.show();
    auto* toggle = child<QCheckBox>(section, "transcribe");
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_FALSE(toggle->isEnabled());
    auto* limit = child<QLabel>(section, "limit");
    EXPECT_TRUE(limit->isVisibleTo(&section));
    EXPECT_EQ(limit->text(), QStringLiteral("This build can't transcribe speech: it was made without whisper.cpp."));
    EXPECT_FALSE(child<QLabel>(section, "caption")->isVisibleTo(&section)) << "no download is promised";

    // Asking for speech changes nothing: no download starts, and the error is the no-engine text.
    model->setSpeech(true);
    EXPECT_FALSE(model->speechOn());
    EXPECT_EQ(model->speechDownload(), std::nullopt) << "nothing is downloaded";
    EXPECT_EQ(model->speechError(), app::AppModel::noSpeechEngineText);
}

// A build with the engine but no digests of the model files: nothing to download from.
class SpeechSettingsWithoutSource : public SettingsModelTest {
protected:
    void SetUp() override {
        // Skipped where the build can download the model; base SetUp then never runs, so model
        // stays null.
        if (SpeechModel::downloadable()) GTEST_SKIP() << "this build names the speech model's files";
        SettingsModelTest::SetUp();
    }
    void adjust(app::AppModel::Options& options) override { options.speechEngine = true; }
};

TEST_F(SpeechSettingsWithoutSource, NoDownloadIsOfferedUntilTheFilesArePutInPlace) {
    app::SpeechSettings section(*model);
    section.show();
    auto* toggle = child<QCheckBox>(section, "transcribe");
    auto* limit = child<QLabel>(section, "limit");
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_TRUE(limit->isVisibleTo(&section));
    EXPECT_EQ(limit->text(), QStringLiteral("This build names no source for the speech model, so it can't download it."));
    model->setSpeech(true);
    EXPECT_EQ(model->speechDownload(), std::nullopt);
    EXPECT_EQ(model->speechError(), app::AppModel::noSpeechSourceText);

    // Files copied in by hand serve as well as downloaded ones.
    installSpeechModel(model->catalog().paths().models());
    // Once refresh runs, files copied in make the switch usable and hide the limit.
    section.refresh();
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_FALSE(limit->isVisibleTo(&section));
    toggle->click();
    EXPECT_TRUE(model->speechOn());
}

class PeopleSettingsTest : public SettingsModelTest {
protected:
    // Faces of one picture, and named people (one hidden, which does not count).
    void storeFaces(int faces, int namedPeople) {
        // Call at most once a test: the drive and the file use the fixed id 1. namedPeople people
        // plus one hidden person are added, so storeFaces(3, 1) reads "3 faces, 1 named person".
        model->catalog().pool().write([&](Connection& db) {
            db.execute("INSERT INTO drives (id, fingerprint, name, first_seen, last_seen) VALUES (1, 'fp', 'D', 0, 0)");
            db.execute("INSERT INTO files (id, drive_id, path, name, ext, size, modified, created, kind, is_dir) "
                       "VALUES (1, 1, 'p.jpg', 'p.jpg', 'jpg', 1, 0, 0, 'image', 0)");
            for (int i = 0; i < namedPeople; ++i) {
                db.execute("INSERT INTO people (name, created) VALUES (?, 0)", {"Person " + std::to_string(i)});
            }
            db.execute("INSERT INTO people (name, created, hidden) VALUES ('Hidden', 0, 1)");
            for (int i = 0; i < faces; ++i) {
                db.execute("INSERT INTO faces (file_id, drive_id, x, y, w, h, quality, model, vector) "
                           "VALUES (1, 1, 0, 0, 0.1, 0.1, 0.5, 'm', x'00')");
            }
        });
    }
    void installFaceModels() {
        // Creates one-byte files named for the detector and the recognizer; their presence alone
        // lets the delete row show.
        const auto folder = FaceModel::dir(model->catalog().paths().models());
        std::filesystem::create_directories(folder);
        std::ofstream(folder / FaceModel::detectorFile).put('x');
        std::ofstream(folder / FaceModel::recognizerFile).put('x');
    }
};

TEST_F(PeopleSettingsTest, NoFacesAndNoModelsShowNoDeleteRow) {
    app::PeopleSettings section(*model);
    section.show();
    deliver();
    EXPECT_FALSE(child<QPushButton>(section, "deleteAll")->isVisibleTo(&section));
    EXPECT_EQ(child<QCheckBox>(section, "findPeople")->text(), QStringLiteral("Find people in photos and video"));
    EXPECT_TRUE(hasLabel(section, SettingsTexts::peoplePrivacy()));
}

TEST_F(PeopleSettingsTest, InstalledModelsWithoutFacesShowTheButtonWithoutCounts) {
    installFaceModels();
    app::PeopleSettings section(*model);
    section.show();
    deliver();
    EXPECT_TRUE(child<QPushButton>(section, "deleteAll")->isVisibleTo(&section));
    EXPECT_FALSE(child<QLabel>(section, "counts")->isVisibleTo(&section));
}

TEST_F(PeopleSettingsTest, CountsReadAsThePartSaysAndReloadWithThePeopleVersion) {
    storeFaces(1, 1);
    app::PeopleSettings section(*model);
    section.show();
    deliver();
    auto* counts = child<QLabel>(section, "counts");
    EXPECT_TRUE(counts->isVisibleTo(&section));
    EXPECT_EQ(counts->text(), QStringLiteral("1 face, 1 named person"));
    EXPECT_EQ(child<QPushButton>(section, "deleteAll")->text(), QStringLiteral("Delete All Face Data\u2026"));

    // Adds a face and hides every person straight in the database; the label changes only after
    // notePeopleChanged and delivery.
    model->catalog().pool().write([](Connection& db) {
        db.execute("INSERT INTO faces (file_id, drive_id, x, y, w, h, quality, model, vector) "
                   "VALUES (1, 1, 0, 0, 0.1, 0.1, 0.5, 'm', x'00')");
        db.execute("UPDATE people SET hidden = 1");
    });
    model->notePeopleChanged(true);
    deliver();
    EXPECT_EQ(counts->text(), QStringLiteral("2 faces, 0 named people"));
}

TEST_F(PeopleSettingsTest, CancellingTheDeleteQuestionChangesNothing) {
    storeFaces(3, 1);
    app::PeopleSettings section(*model);
    section.show();
    deliver();
    QTest::mouseClick(child<QPushButton>(section, "deleteAll"), Qt::LeftButton);
    QMessageBox* box = section.confirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), QStringLiteral("Delete all face data?"));
    EXPECT_EQ(box->informativeText(), SettingsTexts::deleteMessage());
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("deleted from this computer, along with")));
    // A second click while it is up does not stack another.
    QTest::mouseClick(child<QPushButton>(section, "deleteAll"), Qt::LeftButton);
    EXPECT_EQ(section.confirmation(), box);

    // Cancel closes the question and deletes nothing: the catalogue and the label both still show
    // 3 faces.
    QTest::mouseClick(box->button(QMessageBox::Cancel), Qt::LeftButton);
    deliver();
    EXPECT_EQ(section.confirmation(), nullptr);
    EXPECT_EQ(model->catalog().faceCounts().faces, 3);
    EXPECT_EQ(child<QLabel>(section, "counts")->text(), QStringLiteral("3 faces, 1 named person"));
}

// A build whose face download is offered (a packager's, with the archive's digest).
class PeopleSettingsWithSource : public PeopleSettingsTest {
protected:
    void adjust(app::AppModel::Options& options) override {
        // Any face download throws; the tests below only need the build to offer one.
        options.facesDownload = [](const std::filesystem::path&, const std::function<void(double)>&,
                                   const std::function<void(const DownloadDetail&)>&,
                                   std::stop_token) { throw std::runtime_error("not in this test"); };
    }
};

TEST_F(PeopleSettingsWithSource, ADownloadShowsItsRowAndTheSwitchOnAndDisabled) {
    app::PeopleSettings section(*model);
    section.show();
    auto* row = child<app::FacesDownloadRow>(section, "download");
    // With no download running, the row stays hidden and the switch stays off but usable.
    EXPECT_FALSE(row->isVisibleTo(&section));
    // The face download is the model's; the section only follows what it publishes.
    EXPECT_FALSE(child<QCheckBox>(section, "findPeople")->isChecked());
    EXPECT_TRUE(child<QCheckBox>(section, "findPeople")->isEnabled());
    EXPECT_FALSE(child<QLabel>(section, "limit")->isVisibleTo(&section));
    EXPECT_TRUE(child<QLabel>(section, "caption")->isVisibleTo(&section));
}

TEST_F(PeopleSettingsTest, ABuildWithoutTheArchivesDigestOffersNoDownload) {
    // Runs only in builds that don't name the face-model archive.
    if (FaceModel::downloadable()) GTEST_SKIP() << "this build names the face-model archive";
    app::PeopleSettings section(*model);
    section.show();
    auto* toggle = child<QCheckBox>(section, "findPeople");
    auto* limit = child<QLabel>(section, "limit");
    EXPECT_FALSE(toggle->isEnabled());
    EXPECT_TRUE(limit->isVisibleTo(&section));
    EXPECT_EQ(limit->text(), QStringLiteral("This build names no source for the face models, so it can't download them."));
    EXPECT_FALSE(child<QLabel>(section, "caption")->isVisibleTo(&section)) << "no download is promised";

    // Rather than a download that fails at once with a retry that cannot help.
    model->setFaces(true);
    // No download starts, and the refusal shows once, in the grey limit line, not again in the red
    // error label.
    EXPECT_EQ(model->facesDownload(), std::nullopt);
    EXPECT_FALSE(model->facesOn());
    EXPECT_EQ(model->facesError(), app::AppModel::noFacesSourceText);
    EXPECT_TRUE(limit->isVisibleTo(&section));
    EXPECT_FALSE(child<QLabel>(section, "error")->isVisibleTo(&section)) << "the grey line says it; not again in red";

    // Installed models make the switch usable and hide the limit once the section refreshes.
    installFaceModels();
    section.refresh();
    EXPECT_TRUE(toggle->isEnabled());
    EXPECT_FALSE(limit->isVisibleTo(&section));
}

} // namespace
} // namespace pebblenook::test
