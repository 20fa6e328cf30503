#include "Pebblenook/LibraryView/StatusPillTexts.hpp"

#include <QLocale>
#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace pebblenook;
using pebblenook::app::StatusPillTexts;

namespace {

class StatusPillTextsTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    static Drive drive(std::int64_t id, const char* name, bool mounted = true, bool paused = false) {
        Drive d;
        d.id = id;
        d.name = name;
        d.isMounted = mounted;
        d.paused = paused;
        return d;
    }
    static IndexProgress walk(std::int64_t driveId, std::int64_t scanned, bool finished = false) {
        IndexProgress p;
        p.driveId = driveId;
        p.scanned = scanned;
        p.finished = finished;
        return p;
    }
    // Previews 42% done on a drive of 100 files, and a duplicate check of 1,200 files to go.
    static DriveWork someWork() {
        DriveWork w;
        w.files = 100;
        w.thumb = 58;
        w.hashes = 1200;
        return w;
    }

    StatusPillTexts::Inputs inputs() { return {progress, status, workingDriveId, drives, work, readsText, transcribes}; }

    std::map<std::int64_t, IndexProgress> progress;
    SchedulerStatus status = SchedulerStatus::idle();
    std::optional<std::int64_t> workingDriveId;
    std::vector<Drive> drives{drive(1, "Archive"), drive(2, "Travel")};
    std::map<std::int64_t, DriveWork> work;
    bool readsText = true;
    bool transcribes = true;
};

TEST_F(StatusPillTextsTest, ReadingNamesTheDriveGroupsTheCountAndCountsTheOtherWalks) {
    progress[1] = walk(1, 12345);
    EXPECT_EQ(StatusPillTexts::readingText(inputs(), progress[1], 0), QStringLiteral("Reading Archive… 12,345 files"));
    EXPECT_EQ(StatusPillTexts::readingText(inputs(), progress[1], 1),
              QStringLiteral("Reading Archive… 12,345 files (+1 more)"));
    EXPECT_EQ(StatusPillTexts::readingText(inputs(), walk(2, 1000), 0), QStringLiteral("Reading Travel… 1,000 files"));
}

TEST_F(StatusPillTextsTest, AWalkOfADriveNotListedYetIsCataloguingWithoutTheOthers) {
    EXPECT_EQ(StatusPillTexts::readingText(inputs(), walk(9, 1000), 3), QStringLiteral("Cataloguing… 1,000 files"));
}

TEST_F(StatusPillTextsTest, ReadingWinsAndFinishedWalksDropOut) {
    status = SchedulerStatus::working("thumbnails", 3);
    progress[1] = walk(1, 10);
    progress[2] = walk(2, 20);
    EXPECT_EQ(StatusPillTexts::state(inputs()), StatusPillTexts::State::reading);
    EXPECT_EQ(StatusPillTexts::readers(progress).size(), 2u);

    progress[1].finished = true;
    progress[2].finished = true;
    EXPECT_EQ(StatusPillTexts::state(inputs()), StatusPillTexts::State::working);
    status = SchedulerStatus::paused("On battery power");
    EXPECT_EQ(StatusPillTexts::state(inputs()), StatusPillTexts::State::paused);
    status = SchedulerStatus::idle();
    EXPECT_EQ(StatusPillTexts::state(inputs()), StatusPillTexts::State::upToDate);
}

TEST_F(StatusPillTextsTest, WorkingTextOfEachKindOfPass) {
    workingDriveId = 1;
    work[1] = someWork();
    struct Case {
        const char* pass;
        QString text;
    };
    const Case cases[] = {
        {"thumbnails", QStringLiteral("Archive: previews 42%")},
        {"hashes", QStringLiteral("Archive: duplicate check…")},
        {"sizes", QStringLiteral("Building previews and search data…")},
        // No pass reported yet since launch.
        {"", QStringLiteral("Building previews and search data…")},
    };
    for (const Case& c : cases) EXPECT_EQ(StatusPillTexts::workingText(inputs(), c.pass), c.text) << c.pass;

    // A pass with a percentage but no counts read yet.
    work.clear();
    EXPECT_EQ(StatusPillTexts::workingText(inputs(), "thumbnails"), QStringLiteral("Archive: previews…"));
    // No drive being worked on, or one no longer listed.
    for (const std::optional<std::int64_t> id : {std::optional<std::int64_t>(), std::optional<std::int64_t>(7)}) {
        workingDriveId = id;
        EXPECT_EQ(StatusPillTexts::workingText(inputs(), "thumbnails"), QStringLiteral("Building previews and search data…"));
    }
}

TEST_F(StatusPillTextsTest, HelpSaysHowFarTheWorkingDriveIsAndListsOnlyDrivesThatCanGoNext) {
    const QString always = QStringLiteral(
        "File names are already searchable. Previews, document text and photo and video tags are built in the "
        "background, one drive at a time. A drive with a green check mark in the list is finished and can be "
        "ejected. You can also quit Pebblenook or eject at any time: finished work is kept, and anything "
        "unfinished picks up the next time Pebblenook runs with the drive connected.");
    drives = {drive(1, "Archive"), drive(2, "Travel"), drive(3, "Paused", true, true), drive(4, "Away", false),
              drive(5, "Tags only"), drive(6, "Photos")};
    DriveWork tagsOnly;
    tagsOnly.files = 10;
    tagsOnly.tags = 10;
    work = {{1, someWork()}, {2, someWork()}, {3, someWork()}, {4, someWork()}, {5, tagsOnly}, {6, someWork()}};
    workingDriveId = 1;
    EXPECT_EQ(StatusPillTexts::workingHelp(inputs()),
              QStringLiteral("Working on Archive now: ") + QString::number(someWork().percent()) +
                  QStringLiteral("% of all its background work is done. Next in line: Travel, Photos. ") + always);

    workingDriveId.reset();
    EXPECT_EQ(StatusPillTexts::workingHelp(inputs()), QStringLiteral("Next in line: Archive, Travel, Photos. ") + always);
    work.clear();
    EXPECT_EQ(StatusPillTexts::workingHelp(inputs()), always);
}

// Idle while work waits that this build cannot do: the pill says why, not "Up to date";
// work elsewhere, or a build that can do it, leaves "Up to date".
TEST_F(StatusPillTextsTest, IdleWithWorkThisBuildCannotDoSaysWhy) {
    const QString noText = QStringLiteral("Can't read text in pictures: install tesseract-ocr-eng");
    const QString noSpeech = QStringLiteral("Can't transcribe speech: this build has no whisper.cpp");
    struct Case {
        const char* what;
        bool readsText;
        bool transcribes;
        std::int64_t ocr;
        std::int64_t speech;
        std::optional<QString> text;
    };
    const Case cases[] = {
        {"pictures wait, no text data", false, true, 3, 0, noText},
        {"pictures wait, text data", true, true, 3, 0, std::nullopt},
        {"no pictures wait, no text data", false, true, 0, 5, std::nullopt},
        {"speech waits, no speech engine", true, false, 0, 5, noSpeech},
        {"speech waits, speech engine", true, true, 0, 5, std::nullopt},
        {"both wait, neither can be done", false, false, 3, 5, noText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        readsText = c.readsText;
        transcribes = c.transcribes;
        DriveWork waiting;
        waiting.files = 10;
        waiting.ocr = c.ocr;
        waiting.speech = c.speech;
        // On an unplugged drive too: plugging it in would not help.
        drives = {drive(1, "Archive"), drive(2, "Away", false)};
        work = {{1, DriveWork{}}, {2, waiting}};
        status = SchedulerStatus::idle();
        const auto held = StatusPillTexts::held(inputs());
        EXPECT_EQ(StatusPillTexts::state(inputs()), c.text ? StatusPillTexts::State::held : StatusPillTexts::State::upToDate);
        EXPECT_EQ(held ? std::optional(held->text) : std::nullopt, c.text);
        if (held && !readsText && !transcribes) {
            EXPECT_TRUE(held->help.contains(QStringLiteral("tesseract-ocr-eng")));
            EXPECT_TRUE(held->help.contains(QStringLiteral("whisper.cpp")));
        }
        // The loop at work or paused says so first.
        status = SchedulerStatus::working("thumbnails", 1);
        EXPECT_EQ(StatusPillTexts::state(inputs()), StatusPillTexts::State::working);
        status = SchedulerStatus::paused("Quiet hours");
        EXPECT_EQ(StatusPillTexts::state(inputs()), StatusPillTexts::State::paused);
    }
}

} // namespace
