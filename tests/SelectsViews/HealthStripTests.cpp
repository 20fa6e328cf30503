/*
 * Checks HealthStrip in two layers. The static facts() turns a DriveHealth, the Drive record and a
 * time into labelled facts, each with a value, a colour and help text; trashHelp builds the Trash
 * help on its own. A live strip, built on a LibraryModelTest with a real Trash folder, stores its
 * Trash measurement in the catalog, where setTrash and health() let the tests set and read the
 * figure and its age. A measurement runs when a shown strip finds the figure at least 600 seconds
 * old, or when an indexing walk's finished flag changes. Folder drives and unplugged drives are
 * never measured. Times come from the fixture's clock, which the tests advance.
 */
#include "LibraryView/LibraryModelFixture.hpp"
#include "LibraryView/QuickRelativeTimes.hpp"
#include "Pebblenook/AppModel/DriveColor.hpp"
#include "Pebblenook/SelectsViews/HealthStrip.hpp"
#include "PebblenookCore/Drives/DriveManager.hpp"
#include "Support/TempDirectory.hpp"

#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using pebblenook::app::HealthStrip;
using pebblenook::app::viewColor;
using namespace pebblenook;
using namespace pebblenook::test;

namespace {

using Fact = HealthStrip::Fact;

// A fixed "now" keeps every relative time in the expectations stable.
const Date now = dateFromSeconds(1'700'000'000);

// Health with only its two seen times set. lastSeen is 50 hours back, which reads "2 days ago".
DriveHealth plain() {
    DriveHealth health;
    health.firstSeen = dateFromSeconds(1'600'000'000);
    health.lastSeen = now - std::chrono::hours(50);
    return health;
}

// Returns the first fact with the given label, or nullopt so that a test can assert the fact is
// absent.
std::optional<Fact> factNamed(const std::vector<Fact>& facts, const char* label) {
    for (const Fact& fact : facts) {
        if (fact.label == QLatin1String(label)) return fact;
    }
    return std::nullopt;
}

// With nothing but seen times there are exactly two facts. firstSeen is formatted as an en_US
// date, and a mounted drive shows "Now" whatever its lastSeen. The locale is reset for later
// tests.
TEST(HealthFacts, ADriveWithNoFactsShowsWhenItWasSeenOnly) {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Drive away;
    const auto facts = HealthStrip::facts(plain(), away, now);
    ASSERT_EQ(facts.size(), 2u);
    EXPECT_EQ(facts[0].label, QStringLiteral("First seen"));
    EXPECT_EQ(facts[0].value, QStringLiteral("Sep 13, 2020"));
    EXPECT_EQ(facts[1].value, QStringLiteral("2 days ago"));
    away.isMounted = true;
    EXPECT_EQ(HealthStrip::facts(plain(), away, now)[1].value, QStringLiteral("Now"));
    QLocale::setDefault(QLocale::c());
}

// For an unplugged drive, the later of the two lastSeen times is used. The record from 10 s ago
// beats the health's 7 minutes and reads "now", while a record from 3 hours ago loses to the 7
// minutes.
TEST(HealthFacts, ADriveUnpluggedSinceItsFactsWereReadWasLastSeenWhenItWentAway) {
    DriveHealth health = plain();
    health.lastSeen = now - std::chrono::minutes(7);  // read while plugged in, since then
    Drive unplugged;
    unplugged.lastSeen = now - std::chrono::seconds(10);
    EXPECT_EQ(HealthStrip::facts(health, unplugged, now)[1].value, QStringLiteral("now"));
    unplugged.lastSeen = now - std::chrono::hours(3);  // a record older than the facts
    EXPECT_EQ(HealthStrip::facts(health, unplugged, now)[1].value, QStringLiteral("7 minutes ago"));
}

// The Disk fact shows the protocol alone until a media name is set. After that it reads the media
// name followed by the drive type, here "HDD" because solidState is false. The SMART status is
// shown verbatim; "verified" in either case is green, and any other word is red.
TEST(HealthFacts, DiskAndSmartStatus) {
    const Drive drive;
    DriveHealth health = plain();
    health.protocolName = "USB";
    EXPECT_EQ(factNamed(HealthStrip::facts(health, drive, now), "Disk")->value, QStringLiteral("USB"));
    health.mediaName = "T7 Shield";
    health.solidState = false;
    EXPECT_EQ(factNamed(HealthStrip::facts(health, drive, now), "Disk")->value, QStringLiteral("T7 Shield · HDD"));

    const struct {
        const char* status;
        const char* color;
    } cases[] = {{"Verified", "green"}, {"verified", "green"}, {"Failing", "red"}, {"unknown", "red"}};
    for (const auto& c : cases) {
        health.smartStatus = c.status;
        const auto fact = factNamed(HealthStrip::facts(health, drive, now), "Health (S.M.A.R.T.)");
        ASSERT_TRUE(fact);
        EXPECT_EQ(fact->value, QString::fromLatin1(c.status));
        EXPECT_EQ(fact->color, viewColor(c.color)) << c.status;
    }
}

// Zero bytes reads "Empty". 999'999'999 bytes rounds to "1 GB" but stays uncoloured, and the fact
// turns orange only from 1'000'000'000 bytes. An invalid colour means the primary text colour. The
// help text gains a "Measured …" sentence when trashChecked is set, and a drive with a folderPath
// has no Trash fact at all.
TEST(HealthFacts, TrashTurnsOrangeAtOneGigabyteAndFoldersShowNone) {
    Drive drive;
    DriveHealth health = plain();
    const struct {
        std::int64_t bytes;
        const char* value;
        bool orange;
    } cases[] = {{0, "Empty", false}, {999'999'999, "1 GB", false}, {1'000'000'000, "1 GB", true}};
    for (const auto& c : cases) {
        health.trashBytes = c.bytes;
        const auto fact = factNamed(HealthStrip::facts(health, drive, now), "In the Trash");
        ASSERT_TRUE(fact) << c.bytes;
        EXPECT_EQ(fact->value, QString::fromLatin1(c.value)) << c.bytes;
        EXPECT_EQ(fact->color == viewColor("orange"), c.orange) << c.bytes;
        EXPECT_EQ(fact->color.isValid(), c.orange) << c.bytes;  // else the primary colour
    }
    health.trashBytes = 0;
    health.trashChecked = now - std::chrono::minutes(5);
    EXPECT_EQ(factNamed(HealthStrip::facts(health, drive, now), "In the Trash")->help,
              QStringLiteral("Nothing is waiting in this drive's Trash. Measured 5 minutes ago."));
    EXPECT_TRUE(HealthStrip::trashHelp(2'000'000, std::nullopt, now)
                    .startsWith(QStringLiteral("Files deleted from this drive but not emptied from the Trash. They "
                                               "still take up 2 MB, and Pebblenook doesn't list them.")));
    drive.folderPath = "/home/ann";
    EXPECT_FALSE(factNamed(HealthStrip::facts(health, drive, now), "In the Trash"));
}

// The colour is judged on the exact share, while the text is rounded. 896 of 1000 is 89.6%, which
// reads "90%" but is orange; 499 of 1000 is 49.9%, which reads "50%" but is red. 90% or more is
// green, 50% or more is orange, and anything below is red. A coverage with no files at all has no
// such fact.
TEST(HealthFacts, BackupShareColoursAtNinetyAndFiftyPercent) {
    const Drive drive;
    DriveHealth health = plain();
    const struct {
        std::int64_t backed, notBacked;
        const char* value;
        const char* color;
    } cases[] = {{896, 104, "90%", "orange"}, {900, 100, "90%", "green"}, {500, 500, "50%", "orange"},
                 {499, 501, "50%", "red"}, {1, 0, "100%", "green"}};
    for (const auto& c : cases) {
        health.backup = BackupCoverage{c.backed, c.notBacked, 7};
        const auto fact = factNamed(HealthStrip::facts(health, drive, now), "On another drive");
        ASSERT_TRUE(fact);
        EXPECT_EQ(fact->value, QString::fromLatin1(c.value));
        EXPECT_EQ(fact->color, viewColor(c.color)) << c.backed;
    }
    health.backup = BackupCoverage{0, 0, 5000};
    EXPECT_FALSE(factNamed(HealthStrip::facts(health, drive, now), "On another drive"));
    health.readFailures = 3;
    EXPECT_EQ(factNamed(HealthStrip::facts(health, drive, now), "Read errors")->value, QStringLiteral("3"));
}

// A plugged-in drive whose Trash holds a file of 10 bytes, on the model's fake clock.
class HealthStripTest : public LibraryModelTest {
protected:
    // The drive's mount_path is pointed at the temporary volume by SQL. refreshDrives and deliver
    // then make the model's drive list carry it before a strip is built.
    void SetUp() override {
        LibraryModelTest::SetUp();
        volume.write(".Trash-1000/files/old.txt", "0123456789");
        id = addDrive(stored("Card"));
        model->catalog().pool().write([&](Connection& db) {
            db.execute("UPDATE drives SET mount_path = ? WHERE id = ?", {volume.path().string(), id});
        });
        model->refreshDrives();
        deliver();
    }
    const Drive& drive() const { return model->drives().front(); }
    // Returns the Trash figure last written to the catalog for this drive, or nullopt when none
    // has been stored.
    std::optional<std::int64_t> storedTrash() const { return model->catalog().health(id)->trashBytes; }

    TempDirectory volume{"health-volume"};
    std::int64_t id = 0;
};

// A figure 599 s old is kept, and one 600 s old is measured again. The inner scope destroys the
// first strip before the second is built.
TEST_F(HealthStripTest, ADriveMeasuredLessThanTheIntervalAgoIsNotMeasuredAgain) {
    model->catalog().setTrash(id, 777, clock->now() - std::chrono::seconds(599));
    {
        HealthStrip strip(*model, drive());
        strip.show();
        model->waitForReads();
        ASSERT_TRUE(strip.health());
        EXPECT_EQ(storedTrash(), 777);
    }
    model->catalog().setTrash(id, 777, clock->now() - std::chrono::seconds(600));
    HealthStrip strip(*model, drive());
    strip.show();
    model->waitForReads();
    // Measured on the volume (the figure counts what the file system allots the Trash).
    EXPECT_NE(storedTrash(), 777);
    // The Trash holds a 10-byte file, so any real measurement is at least 10.
    EXPECT_GE(storedTrash().value_or(0), 10);
    ASSERT_TRUE(strip.health());
    EXPECT_EQ(strip.health()->trashBytes, storedTrash());
}

// The strip measured only on its first appearance: a page shown again kept a figure
// long past due.
TEST_F(HealthStripTest, AStripShownAgainMeasuresWhenDue) {
    // Hiding the strip and then making the stored figure 600 s old means that showing it again
    // must start a new measurement.
    model->catalog().setTrash(id, 777, clock->now());
    HealthStrip strip(*model, drive());
    strip.show();
    model->waitForReads();
    EXPECT_EQ(storedTrash(), 777);
    strip.hide();
    model->catalog().setTrash(id, 777, clock->now() - std::chrono::seconds(600));
    strip.show();
    model->waitForReads();
    EXPECT_NE(storedTrash(), 777);
    ASSERT_TRUE(strip.health());
    EXPECT_EQ(strip.health()->trashBytes, storedTrash());
}

// One rounded box: the row of facts inside it is not filled in a colour of its own.
TEST_F(HealthStripTest, TheFactsSitInOneBoxNotABoxInABox) {
    HealthStrip strip(*model, drive());
    strip.show();
    model->waitForReads();
    // Posted events are delivered so the strip's pending layout work has run before its widgets
    // are inspected.
    QCoreApplication::sendPostedEvents();
    const auto* scroller = strip.findChild<QScrollArea*>();
    ASSERT_NE(scroller, nullptr);
    ASSERT_NE(scroller->widget(), nullptr);
    EXPECT_FALSE(scroller->widget()->autoFillBackground());
    EXPECT_FALSE(scroller->viewport()->autoFillBackground());
}

// The walk lambda sends an Indexing event for this drive with the given finished flag. The report
// sent before the strip exists only sets the starting flag, a repeat of false changes nothing, and
// the switch to true measures even though the figure is fresh.
TEST_F(HealthStripTest, OnlyAChangeOfTheWalksFinishedFlagForcesAMeasurement) {
    auto walk = [&](bool finished) {
        IndexProgress progress;
        progress.driveId = id;
        progress.finished = finished;
        model->receive(DriveManager::Event{DriveManager::Indexing{progress}});
        deliver();
    };
    model->catalog().setTrash(id, 777, clock->now());
    walk(false);
    HealthStrip strip(*model, drive());
    strip.show();
    model->waitForReads();
    EXPECT_EQ(storedTrash(), 777);  // the report came before the strip
    walk(false);
    model->waitForReads();
    EXPECT_EQ(storedTrash(), 777);  // the same flag again
    walk(true);
    model->waitForReads();
    EXPECT_NE(storedTrash(), 777);
}

TEST_F(HealthStripTest, FolderDrivesAndUnpluggedDrivesAreNeverMeasured) {
    Drive folder = drive();
    folder.folderPath = volume.path().string();
    HealthStrip strip(*model, folder);
    strip.show();
    model->waitForReads();
    // Even the call with true leaves the catalog without a figure. This holds both for the folder
    // drive and, after setDrive, for the unmounted one.
    strip.measureTrashIfDue(true);
    model->waitForReads();
    EXPECT_EQ(storedTrash(), std::nullopt);
    Drive away = drive();
    away.isMounted = false;
    strip.setDrive(away);
    strip.measureTrashIfDue(true);
    model->waitForReads();
    EXPECT_EQ(storedTrash(), std::nullopt);
}


// Whether the strip shows the fact `label` with `value` and a help text that holds `help`.
bool showsFact(const HealthStrip& strip, const QString& label, const QString& value, const QString& help = {}) {
    for (const QWidget* fact : strip.findChildren<QWidget*>(QStringLiteral("fact"))) {
        const auto* name = fact->findChild<QLabel*>(QStringLiteral("label"));
        const auto* shown = fact->findChild<QLabel*>(QStringLiteral("value"));
        if (name && shown && name->text() == label && shown->text() == value && fact->toolTip().contains(help)) {
            return true;
        }
    }
    return false;
}

// The facts were worked out only when the health was read or the drive's record changed:
// an unplugged drive's page said "now" long after it went away.
TEST_F(HealthStripTest, RelativeTimesMoveOnWhileThePageStaysOpen) {
    const QuickRelativeTimes quick;
    model->catalog().setTrash(id, 0, clock->now());
    Drive away = drive();
    away.isMounted = false;
    away.lastSeen = clock->now();
    HealthStrip strip(*model, away);
    strip.show();
    model->waitForReads();
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(showsFact(strip, QStringLiteral("Last seen"), QStringLiteral("now")));
    ASSERT_TRUE(
        showsFact(strip, QStringLiteral("In the Trash"), QStringLiteral("Empty"), QStringLiteral("Measured now.")));
    // Only the fake clock moves here, and no new read is made. The strip must redraw both relative
    // times on its own within the 10 s wait.
    clock->advance(std::chrono::minutes(5));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return showsFact(strip, QStringLiteral("Last seen"), QStringLiteral("5 minutes ago")) &&
                   showsFact(strip, QStringLiteral("In the Trash"), QStringLiteral("Empty"),
                             QStringLiteral("Measured 5 minutes ago."));
        },
        10'000));
}

} // namespace
