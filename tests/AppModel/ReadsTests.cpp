/*
 * Tests AppModel's reads off the main thread. offMain runs a body with the Catalog on a worker and
 * hands its result to a callback tied to a receiver QObject, which runs on the main thread. When a
 * LatestRequest is passed, an answer is dropped once a newer request has been made on it.
 * refreshWork and refreshFacets build on these reads and are spaced in time by the fixture's fake
 * timers. Each test calls waitForReads before checking, so the body has finished and its answer
 * has been delivered.
 */
#include "AppModelFixture.hpp"

#include "Pebblenook/AppModel/LatestRequest.hpp"
#include "PebblenookCore/Media/MediaInfo.hpp"
#include "Support/CatalogFixture.hpp"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>

#include <future>

namespace pebblenook::test {
namespace {

using app::AppModel;
using app::LatestRequest;

// Built with options(true), so the model runs no background loop, and only the reads each test
// starts touch it.
class ReadsTest : public AppModelTest {
protected:
    std::unique_ptr<AppModel> model = makeModel(options(true));
};

TEST_F(ReadsTest, OffMainReadsOnAWorkerAndAnswersOnTheMainThread) {
    QThread* bodyThread = nullptr;
    std::optional<std::size_t> answer;
    QThread* answerThread = nullptr;
    addDrive(model->catalog(), "Photos");
    model->offMain(
        [&](Catalog& catalog) {
            bodyThread = QThread::currentThread();
            return catalog.drives().size();
        },
        model.get(),
        [&](std::size_t drives) {
            answer = drives;
            answerThread = QThread::currentThread();
        });
    // waitForReads alone is enough for the callback to have run: no posted events are sent here.
    model->waitForReads();
    EXPECT_EQ(answer, 1u);
    EXPECT_NE(bodyThread, QCoreApplication::instance()->thread());
    EXPECT_EQ(answerThread, QCoreApplication::instance()->thread());
}

TEST_F(ReadsTest, AnAnswerToASupersededRequestIsDropped) {
    LatestRequest request;
    std::promise<void> releaseFirst;
    std::shared_future<void> firstMayFinish = releaseFirst.get_future().share();
    std::vector<int> answers;

    model->offMain(
        request,
        [firstMayFinish](Catalog&) {
            firstMayFinish.wait();
            return 1;
        },
        model.get(), [&](int value) { answers.push_back(value); });
    // The same request object is passed to both calls, so this second read supersedes the first
    // one, which is still blocked on its future.
    model->offMain(request, [](Catalog&) { return 2; }, model.get(), [&](int value) { answers.push_back(value); });

    // The newer answer arrives first; the older one only after it.
    while (answers.empty()) QCoreApplication::sendPostedEvents(model.get());
    // By now the second answer has landed. Releasing the first body lets it finish, but its answer
    // belongs to a superseded request and must not be appended after the 2.
    releaseFirst.set_value();
    model->waitForReads();
    EXPECT_EQ(answers, std::vector<int>{2});
}

TEST_F(ReadsTest, NoAnswerReachesAReceiverThatIsGone) {
    bool answered = false;
    auto receiver = std::make_unique<QObject>();
    std::promise<void> release;
    std::shared_future<void> mayFinish = release.get_future().share();
    model->offMain(
        [mayFinish](Catalog&) {
            mayFinish.wait();
            return 0;
        },
        receiver.get(), [&](int) { answered = true; });
    // The receiver goes away while the body is still blocked, so by the time the result exists its
    // callback has no object to run on.
    receiver.reset();
    release.set_value();
    model->waitForReads();
    EXPECT_FALSE(answered);
}

TEST_F(ReadsTest, ABodyThatThrowsIsLoggedAndGivesNoAnswer) {
    bool answered = false;
    // The exception must not escape waitForReads or reach the callback.
    model->offMain([](Catalog&) -> int { throw std::runtime_error("disk on fire"); }, model.get(),
                   [&](int) { answered = true; });
    model->waitForReads();
    EXPECT_FALSE(answered);
}

TEST_F(ReadsTest, AnEqualWorkResultPublishesNothing) {
    const std::int64_t drive = addDrive(model->catalog(), "Photos");
    addFile(model->catalog(), drive, "a.jpg");
    model->refreshWork(true);
    // work() maps a drive id to its counts, and this drive has one file.
    model->waitForReads();
    ASSERT_EQ(model->work().count(drive), 1u);

    QSignalSpy changes(model.get(), &AppModel::workChanged);
    // The catalogue is unchanged, so the second result equals the first and workChanged stays
    // silent.
    model->refreshWork(true);
    model->waitForReads();
    EXPECT_EQ(changes.count(), 0);

    addFile(model->catalog(), drive, "b.jpg");
    model->refreshWork(true);
    model->waitForReads();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(model->work().at(drive).files, 2);
}

TEST_F(ReadsTest, UnforcedWorkReadsWaitFiveSecondsAfterTheLast) {
    const std::int64_t drive = addDrive(model->catalog(), "Photos");
    // A forced read at time zero sets the clock that later unforced reads are spaced from.
    model->refreshWork(true);
    model->waitForReads();
    addFile(model->catalog(), drive, "a.jpg");

    timers.advance(std::chrono::seconds(1));
    model->refreshWork(false);
    model->waitForReads();
    EXPECT_EQ(model->work().count(drive), 0u) << "inside the spacing";

    // At 1 s + 4 s = 5 s after the forced read, the unforced read is no longer inside the spacing
    // and runs.
    timers.advance(std::chrono::seconds(4));
    model->refreshWork(false);
    model->waitForReads();
    EXPECT_EQ(model->work().count(drive), 1u);
}

TEST_F(ReadsTest, AForcedReadDuringOneInFlightDoesNothing) {
    const std::int64_t drive = addDrive(model->catalog(), "Photos");
    QSignalSpy changes(model.get(), &AppModel::workChanged);
    model->refreshWork(true);
    addFile(model->catalog(), drive, "a.jpg");  // may or may not be in the first read
    model->refreshWork(true);                   // dropped: a read is in flight
    model->waitForReads();
    // At most one change: the second call never started a read, and the first may have missed
    // a.jpg.
    EXPECT_LE(changes.count(), 1);
    // Nothing is in flight now, so this read runs and is sure to see a.jpg.
    model->refreshWork(true);
    model->waitForReads();
    EXPECT_EQ(model->work().at(drive).files, 1);
}

TEST_F(ReadsTest, FacetsAreReadAtMostEveryTwentySecondsUnlessForced) {
    const std::int64_t drive = addDrive(model->catalog(), "Clips");
    const std::int64_t file = addFile(model->catalog(), drive, "a.mov");
    MediaInfo info;
    info.model = "Handycam";
    // Storing a camera model gives the facets read something to report, so an empty mediaFacets()
    // shows that no read ran.
    model->catalog().storeMedia(info, test::fileRow(model->catalog(), file));

    timers.advance(std::chrono::seconds(10));
    // At 10 s this unforced call falls inside the twenty-second spacing from the start-up read, so
    // it is skipped.
    model->refreshFacets(false);
    model->waitForReads();
    EXPECT_TRUE(model->mediaFacets().isEmpty()) << "the start-up read was 10 s ago";

    model->refreshFacets(true);
    model->waitForReads();
    EXPECT_FALSE(model->mediaFacets().isEmpty());
}

} // namespace
} // namespace pebblenook::test
