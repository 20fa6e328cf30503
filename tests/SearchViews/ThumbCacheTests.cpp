/*
 * Tests for ThumbCache: load() decodes a picture on worker threads, hands the image to a
 * Completion on the main thread, keeps it in memory keyed by file and side, and returns a ticket;
 * dropping the ticket drops that delivery. Delivery records what a completion received and on
 * which thread, and waitFor() spins the event loop until it is called. GatedCache (from the
 * fixtures) holds a named file's decode until released, so tests can line up concurrent requests,
 * and stats() counts hits, decodes and failures. Eviction is checked against byte and count caps.
 */
#include "Pebblenook/SearchViews/ThumbCache.hpp"

#include "Support/TempDirectory.hpp"
#include "SearchViews/ThumbFixtures.hpp"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <vector>

using pebblenook::app::ThumbCache;
using namespace pebblenook::test;

namespace {

// Upper bound for every wait, in milliseconds; waits normally end as soon as the delivery arrives.
constexpr int waitMs = 20000;

// What one load delivered, if anything yet.
struct Delivery {
    // Number of times the completion ran; tests expect 0 or 1.
    int calls = 0;
    QImage image;
    bool onMainThread = false;
    // Captures `this`, so the Delivery must outlive any ticket that can still deliver; each test
    // declares its Delivery before the ticket, which is therefore destroyed first.
    ThumbCache::Completion completion() {
        return [this](const QImage& delivered) {
            ++calls;
            image = delivered;
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        };
    }
};

bool waitFor(const Delivery& delivery) {
    // qWaitFor processes events while polling, which is what lets completions queued to the main
    // thread run.
    return QTest::qWaitFor([&] { return delivery.calls > 0; }, waitMs);
}

class ThumbCacheTest : public ::testing::Test {
protected:
    TempDirectory dir{"thumb-cache"};
};

TEST_F(ThumbCacheTest, DecodesOffTheMainThreadAndDeliversOnIt) {
    const auto file = writeJpeg(dir / "thumbs/1/7.jpg", Qt::red, 320, 240);
    std::atomic<bool> decodedOnMain{true};
    // The decoder records which thread it ran on and then uses the standard decode.
    ThumbCache cache({.decoder = [&](const std::filesystem::path& path, int side) {
        decodedOnMain = QThread::currentThread() == QCoreApplication::instance()->thread();
        return ThumbCache::decode(path, side);
    }});
    // Nothing is cached before the load.
    ASSERT_TRUE(cache.find(file).isNull());

    Delivery delivery;
    // Side 0 keeps the full 320x240 size.
    const auto ticket = cache.load(file, 0, delivery.completion());
    EXPECT_EQ(delivery.calls, 0) << "a completion never runs before load returns";
    ASSERT_TRUE(waitFor(delivery));

    EXPECT_FALSE(decodedOnMain);
    EXPECT_TRUE(delivery.onMainThread);
    EXPECT_EQ(delivery.image.size(), QSize(320, 240));
    EXPECT_TRUE(near(delivery.image.pixelColor(10, 10), Qt::red));
    EXPECT_FALSE(ticket.pending());
    EXPECT_EQ(cache.find(file).size(), QSize(320, 240));
    // One hit by this point, after one find that missed and one that found the image.
    EXPECT_EQ(cache.stats().hits, 1);
}

TEST_F(ThumbCacheTest, ShrinksSoTheShorterSideMatchesTheSideAsked) {
    const auto wide = writeJpeg(dir / "wide.jpg", Qt::blue, 320, 240);
    const auto small = writeJpeg(dir / "small.jpg", Qt::blue, 40, 30);
    ThumbCache cache;
    Delivery shrunk, kept;
    // Side 60 scales so the shorter side is 60: 320x240 has shorter side 240, factor 1/4, giving
    // 80x60; 40x30 is already under 60 and stays as it is.
    const auto a = cache.load(wide, 60, shrunk.completion());
    const auto b = cache.load(small, 60, kept.completion());
    ASSERT_TRUE(waitFor(shrunk) && waitFor(kept));
    EXPECT_EQ(shrunk.image.size(), QSize(80, 60));
    EXPECT_EQ(kept.image.size(), QSize(40, 30)) << "never enlarged";
    // Each size is its own picture.
    EXPECT_TRUE(cache.find(wide, 0).isNull());
    EXPECT_FALSE(cache.find(wide, 60).isNull());
}

TEST_F(ThumbCacheTest, ConcurrentAndRepeatedRequestsForOnePictureDecodeOnce) {
    const auto file = writeJpeg(dir / "clip.jpg", Qt::green);
    GatedCache gated;
    // Holding makes the first decode block after it starts, so the second request arrives while it
    // is in flight.
    gated.gate.hold(file);
    Delivery first, second, third;
    const auto a = gated->load(file, 0, first.completion());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gated.gate.started(file); }, waitMs));
    const auto b = gated->load(file, 0, second.completion());
    gated.gate.release(file);
    ASSERT_TRUE(waitFor(first) && waitFor(second));
    EXPECT_EQ(first.image, second.image);

    // The third request comes after delivery and is served from memory: one decode in all.
    const auto c = gated->load(file, 0, third.completion());
    ASSERT_TRUE(waitFor(third));
    EXPECT_FALSE(third.image.isNull());
    EXPECT_EQ(gated->stats().decodes, 1);
}

TEST_F(ThumbCacheTest, ResultForADroppedTicketIsDropped) {
    const auto older = writeJpeg(dir / "older.jpg", Qt::red);
    const auto newer = writeJpeg(dir / "newer.jpg", Qt::blue);
    GatedCache gated;
    gated.gate.hold(older);
    Delivery late, current, witness;
    // A reused cell: the ticket of the older picture is replaced while it decodes.
    auto ticket = gated->load(older, 0, late.completion());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gated.gate.started(older); }, waitMs));
    ticket = gated->load(newer, 0, current.completion());
    ASSERT_TRUE(waitFor(current));

    // A second request for the older picture rides on the same decode, so once it has
    // its answer the dropped one has been passed over.
    const auto witnessTicket = gated->load(older, 0, witness.completion());
    gated.gate.release(older);
    ASSERT_TRUE(waitFor(witness));
    // Flushes any delivery still queued for the dropped ticket before checking that it never came.
    QCoreApplication::processEvents();

    EXPECT_EQ(late.calls, 0);
    EXPECT_EQ(current.calls, 1);
    EXPECT_FALSE(gated->find(older).isNull()) << "the picture is still kept for the next view";
    // Two decodes, older and newer; the decoded older picture is still stored even though its
    // first ticket was dropped.
    EXPECT_EQ(gated->stats().decodes, 2);
}

TEST_F(ThumbCacheTest, DecodeThatNobodyWaitsForAnyMoreIsSkipped) {
    const auto busy = writeJpeg(dir / "busy.jpg", Qt::red);
    const auto abandoned = writeJpeg(dir / "abandoned.jpg", Qt::green);
    const auto after = writeJpeg(dir / "after.jpg", Qt::blue);
    // One worker: busy.jpg blocks it, so abandoned.jpg and after.jpg queue behind it in that
    // order.
    GatedCache gated({.threads = 1});
    gated.gate.hold(busy);
    Delivery busyDone, abandonedDone, afterDone;
    const auto a = gated->load(busy, 0, busyDone.completion());
    ASSERT_TRUE(QTest::qWaitFor([&] { return gated.gate.started(busy); }, waitMs));
    auto b = gated->load(abandoned, 0, abandonedDone.completion());
    const auto c = gated->load(after, 0, afterDone.completion());
    // Dropping the ticket before the worker gets to abandoned.jpg means its decode is skipped, not
    // just its delivery.
    b.reset();
    gated.gate.release(busy);
    // One thread takes the requests in order, so the abandoned one came up before this.
    ASSERT_TRUE(waitFor(afterDone));

    EXPECT_FALSE(gated.gate.started(abandoned));
    EXPECT_EQ(abandonedDone.calls, 0);
    // Only busy.jpg and after.jpg were decoded.
    EXPECT_EQ(gated->stats().decodes, 2);
}

TEST_F(ThumbCacheTest, FailedDecodeGivesNullIsNotKeptAndIsTriedAgain) {
    // One file that does not exist and one with non-image bytes.
    const auto missing = dir / "thumbs/1/9.jpg";
    const auto broken = dir.write("thumbs/1/10.jpg", "not a picture at all");
    ThumbCache cache;
    // Each failure still calls the completion, with a null image, and stores nothing.
    for (const auto& file : {missing, broken}) {
        Delivery failed;
        const auto ticket = cache.load(file, 0, failed.completion());
        ASSERT_TRUE(waitFor(failed)) << file;
        EXPECT_TRUE(failed.image.isNull()) << file;
        EXPECT_TRUE(cache.find(file).isNull()) << file;
    }
    EXPECT_EQ(cache.count(), 0);
    EXPECT_EQ(cache.stats().failures, 2);

    // The preview pass writes the file later; the next request picks it up.
    writeJpeg(missing, Qt::yellow);
    Delivery found;
    const auto ticket = cache.load(missing, 0, found.completion());
    ASSERT_TRUE(waitFor(found));
    EXPECT_FALSE(found.image.isNull());
    // Three decodes: the two failures count as attempts, then the retry succeeds from disk.
    EXPECT_EQ(cache.stats().decodes, 3);
}

// Loads each file and waits until it is delivered.
void loadAll(ThumbCache& cache, const std::vector<std::filesystem::path>& files) {
    // Loads one at a time, so cache order follows the list; a failed ASSERT returns from this
    // helper only.
    for (const auto& file : files) {
        Delivery delivery;
        const auto ticket = cache.load(file, 0, delivery.completion());
        ASSERT_TRUE(waitFor(delivery)) << file;
    }
}

TEST_F(ThumbCacheTest, ByteCapEvictsTheLeastRecentlyUsed) {
    std::vector<std::filesystem::path> files;
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) files.push_back(writeJpeg(dir / name, Qt::gray, 64, 64));
    // A 64x64 picture at 4 bytes per pixel is 16384 bytes; the cap holds exactly three.
    const qint64 picture = 64 * 64 * 4;
    ThumbCache cache({.byteLimit = 3 * picture});
    loadAll(cache, {files[0], files[1], files[2]});
    ASSERT_EQ(cache.count(), 3);
    // Finding a moves it to most recent, so b becomes least recent.
    ASSERT_FALSE(cache.find(files[0]).isNull());  // a is now the most recent

    // d makes four pictures, over the cap, so b, the least recently used, goes.
    loadAll(cache, {files[3]});
    EXPECT_EQ(cache.count(), 3);
    EXPECT_LE(cache.bytes(), 3 * picture);
    EXPECT_TRUE(cache.find(files[1]).isNull());
    for (const auto& kept : {files[0], files[2], files[3]}) EXPECT_FALSE(cache.find(kept).isNull()) << kept;

    // An evicted picture simply loads again.
    loadAll(cache, {files[1]});
    EXPECT_FALSE(cache.find(files[1]).isNull());
    // Five decodes: a, b, c, d, then b again.
    EXPECT_EQ(cache.stats().decodes, 5);
}

TEST_F(ThumbCacheTest, CountLimitEvictsAndAPictureAboveTheByteCapIsDeliveredUnkept) {
    // The shared cache keeps up to 2000 pictures.
    EXPECT_EQ(ThumbCache::shared().options().countLimit, 2000);
    const auto a = writeJpeg(dir / "a.jpg", Qt::gray);
    const auto b = writeJpeg(dir / "b.jpg", Qt::gray);
    const auto c = writeJpeg(dir / "c.jpg", Qt::gray);
    // With room for two, loading c evicts a, the oldest.
    ThumbCache byCount({.countLimit = 2});
    loadAll(byCount, {a, b, c});
    EXPECT_EQ(byCount.count(), 2);
    EXPECT_TRUE(byCount.find(a).isNull());

    const auto large = writeJpeg(dir / "large.jpg", Qt::gray, 200, 200);
    // 200x200x4 is 160000 bytes, over the 40000-byte cap: the completion gets the full image, but
    // nothing is kept.
    ThumbCache bySize({.byteLimit = 100 * 100 * 4});
    Delivery delivery;
    const auto ticket = bySize.load(large, 0, delivery.completion());
    ASSERT_TRUE(waitFor(delivery));
    EXPECT_EQ(delivery.image.size(), QSize(200, 200));
    EXPECT_EQ(bySize.count(), 0);
    EXPECT_EQ(bySize.bytes(), 0);
}

} // namespace
