/*
 * Tests the widget that shows one face crop file from the catalogue's faces folder, decoded on
 * FaceCrop's shared worker pool and handed back to the widget. Each result is reported through
 * loadFinished, with the face id as argument 0 and a success flag as argument 1. The fixture
 * writes JPEG crops into a temporary catalogue and can swap in a decoder that blocks on a shared
 * Gate for one named file. TearDown always opens that gate and drains the pool, so no worker
 * outlives its test. The tests cover the drawn shape, centre cutting, placeholders, dropped late
 * results, retries and reuse from memory.
 */
#include "Pebblenook/PeopleViews/FaceCrop.hpp"
#include "Support/TempDirectory.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QThreadPool>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <memory>

namespace pebblenook::app {
namespace {

using test::TempDirectory;

// Upper bound for each QSignalSpy::wait in waitForLoad, so a decode that never reports fails the
// test instead of hanging it.
constexpr int kWaitMs = 20000;

// JPEG at quality 95 and scaling shift colours, so each channel may be off by up to 39; a decoded
// red of (250, 8, 3) still counts as Qt::red.
bool near(QRgb pixel, QColor colour) {
    return std::abs(qRed(pixel) - colour.red()) < 40 && std::abs(qGreen(pixel) - colour.green()) < 40 &&
           std::abs(qBlue(pixel) - colour.blue()) < 40;
}

// Lets every decode that was started finish and delivers its result to the widgets.
void drainDecodes() {
    // Blocks until every queued decode has run. Events are only drained after this, so a result
    // posted late by a worker is not missed.
    FaceCrop::decodePool().waitForDone();
    // Delivers the result events the workers posted, then lets processEvents handle whatever those
    // deliveries post in turn.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Holds decodes of one crop file back until the test opens it.
struct Gate {
    std::promise<void> promise;
    // A shared_future lets every copy of the decoder, on any worker thread, wait on the same
    // opening.
    std::shared_future<void> opened = promise.get_future().share();
    std::atomic<bool> open{false};
    // exchange returns the old flag, so only the first call sets the promise; a second set_value
    // would throw std::future_error. Tests may therefore release early and TearDown release again.
    void release() {
        if (!open.exchange(true)) promise.set_value();
    }
};

class FaceCropTest : public ::testing::Test {
protected:
    // A test that fails while a decode is held back still lets it go.
    void TearDown() override {
        // Must come before draining: waitForDone would otherwise block forever on a worker still
        // waiting at the gate.
        gate_->release();
        drainDecodes();
    }

    // The standard decoder, but a crop file named `held` waits for the gate.
    FaceCrop::Decoder heldBack(const QString& held) {
        // Captures the shared_ptr by value, so the lambda holds its own reference to the Gate.
        return [gate = gate_, held](const QString& path, int side) {
            // Matching on "/" plus the name keeps "1.jpg" from also holding back "11.jpg".
            if (path.endsWith(QLatin1Char('/') + held)) gate->opened.wait();
            return FaceCrop::decode(path, side);
        };
    }

    // A crop file as the face finder leaves it, of one colour or with a centre band.
    void writeCrop(std::int64_t faceId, QColor colour, QSize size = {120, 120}, QColor band = {}) {
        // A fresh temporary root has no faces folder yet; create_directories does nothing when it
        // already exists.
        std::filesystem::create_directories(paths_.faces());
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        if (band.isValid()) {
            QPainter painter(&image);
            // The band is the centred square of side min(w, h). For 300x100 that is QRect(100, 0,
            // 100, 100), so only the middle third is painted.
            const int side = std::min(size.width(), size.height());
            painter.fillRect(QRect((size.width() - side) / 2, (size.height() - side) / 2, side, side), band);
        }
        // ASSERT_TRUE in a void helper only leaves writeCrop; the calling test carries on.
        ASSERT_TRUE(image.save(QString::fromStdString(paths_.faceURL(faceId).string()), "JPEG", 95));
    }

    // spy.wait returns on the next emission, so the loop keeps waiting until `count` signals have
    // arrived, and fails if any single wait times out.
    static void waitForLoad(QSignalSpy& spy, int count = 1) {
        while (spy.count() < count) ASSERT_TRUE(spy.wait(kWaitMs));
    }

    TempDirectory root_{"pebblenook-face-crop"};
    CatalogPaths paths_{root_.path()};
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

TEST_F(FaceCropTest, DrawsTheCropInItsShape) {
    writeCrop(7, Qt::red);
    struct Case {
        bool round;
        bool cornerPainted;
    };
    // Both shapes paint the centre and leave the very corner (0, 0) unpainted. Only the rounded
    // square reaches (10, 10), while the circle leaves it empty.
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        FaceCrop crop(paths_, 84, c.round);
        QSignalSpy loaded(&crop, &FaceCrop::loadFinished);
        crop.setFaceId(7);
        crop.show();
        waitForLoad(loaded);
        EXPECT_EQ(loaded.at(0).at(1).toBool(), true);
        // The stored crop is square even though it is drawn in a shape.
        EXPECT_EQ(crop.image().width(), crop.image().height());

        // grab renders the widget as drawn, so the shape's mask is checked and not just the stored
        // image; (42, 42) is the centre of the 84-pixel side.
        const QImage shown = crop.grab().toImage();
        EXPECT_TRUE(near(shown.pixel(42, 42), Qt::red));
        // Near the corner a circle shows the background; a rounded square still the face.
        EXPECT_EQ(near(shown.pixel(10, 10), Qt::red), c.cornerPainted) << "round " << c.round;
        EXPECT_FALSE(near(shown.pixel(0, 0), Qt::red));
    }
}

TEST_F(FaceCropTest, AWideCropIsCutToItsMiddle) {
    // Green crop three times as wide as high, with a blue 100x100 middle.
    writeCrop(8, Qt::green, {300, 100}, Qt::blue);
    FaceCrop crop(paths_, 64, false);
    QSignalSpy loaded(&crop, &FaceCrop::loadFinished);
    crop.setFaceId(8);
    crop.show();
    waitForLoad(loaded);

    const QImage& image = crop.image();
    // Points across the whole 64-pixel width are blue, so the green sides were cut away rather
    // than squeezed in.
    for (const QPoint point : {QPoint(2, 32), QPoint(32, 32), QPoint(61, 32)}) {
        EXPECT_TRUE(near(image.pixel(point), Qt::blue)) << point.x();
    }
}

TEST_F(FaceCropTest, NoFaceShowsThePlaceholderAndReadsNothing) {
    std::atomic<int> reads{0};
    FaceCrop crop(paths_, 84, true);
    crop.setDecoder([&reads](const QString& path, int side) {
        ++reads;
        return FaceCrop::decode(path, side);
    });
    // With no face the counting decoder must never run, even after the pool is drained.
    crop.setFaceId(std::nullopt);
    crop.show();
    drainDecodes();
    EXPECT_EQ(reads.load(), 0);
    EXPECT_TRUE(crop.image().isNull());
}

TEST_F(FaceCropTest, ALateCropForTheOldFaceIsDropped) {
    writeCrop(1, Qt::red);
    writeCrop(2, Qt::blue);
    FaceCrop crop(paths_, 84, true);
    // Holds face 1's read back so that face 2's finishes first.
    crop.setDecoder(heldBack(QStringLiteral("1.jpg")));
    QSignalSpy loaded(&crop, &FaceCrop::loadFinished);
    crop.show();
    crop.setFaceId(1);
    crop.setFaceId(2);
    // The old picture never shows while the new one is on its way.
    EXPECT_TRUE(crop.image().isNull());
    waitForLoad(loaded);
    // The only result so far is for face 2.
    EXPECT_EQ(loaded.at(0).at(0).toLongLong(), 2);
    ASSERT_TRUE(near(crop.image().pixel(40, 40), Qt::blue));

    // Face 1's decode now finishes late; it must neither emit a second loadFinished nor replace
    // the blue picture.
    gate_->release();
    drainDecodes();
    EXPECT_EQ(loaded.count(), 1);
    EXPECT_TRUE(near(crop.image().pixel(40, 40), Qt::blue));
    EXPECT_EQ(crop.faceId(), std::optional<std::int64_t>(2));
}

TEST_F(FaceCropTest, AWidgetGoneBeforeItsCropArrivesIsLeftAlone) {
    writeCrop(3, Qt::red);
    {
        // The widget is destroyed at the closing brace while its decode is still held at the gate.
        FaceCrop crop(paths_, 84, true);
        crop.setDecoder(heldBack(QStringLiteral("3.jpg")));
        crop.setFaceId(3);
        crop.show();
    }
    // The answer reaches a widget that is gone; the sanitizers see to the rest.
    gate_->release();
    drainDecodes();
    SUCCEED();
}

TEST_F(FaceCropTest, AMissingCropIsTriedAgainOnTheNextLoad) {
    struct Case {
        const char* retry;
        void (*again)(FaceCrop&);
    };
    // Two ways of asking again: setting the same id once more, or hiding and showing the widget.
    const Case cases[] = {
        {"same id set again", [](FaceCrop& crop) { crop.setFaceId(crop.faceId()); }},
        {"shown again", [](FaceCrop& crop) {
             crop.hide();
             crop.show();
         }},
    };
    // Each case uses a new id (41, then 42), so no crop file or remembered result is left over
    // from the case before.
    std::int64_t faceId = 40;
    for (const Case& c : cases) {
        ++faceId;
        FaceCrop crop(paths_, 84, true);
        QSignalSpy loaded(&crop, &FaceCrop::loadFinished);
        crop.setFaceId(faceId);
        crop.show();
        waitForLoad(loaded);
        // A missing file reports failure and leaves the image null.
        EXPECT_FALSE(loaded.at(0).at(1).toBool()) << c.retry;
        EXPECT_TRUE(crop.image().isNull()) << c.retry;

        // The file exists now, so the retry must go back to disk instead of keeping the earlier
        // failure.
        writeCrop(faceId, Qt::red);
        c.again(crop);
        waitForLoad(loaded, 2);
        EXPECT_TRUE(loaded.at(1).at(1).toBool()) << c.retry;
        EXPECT_TRUE(near(crop.image().pixel(40, 40), Qt::red)) << c.retry;
    }
}

TEST_F(FaceCropTest, AnUnreadableCropShowsThePlaceholder) {
    std::filesystem::create_directories(paths_.faces());
    // Text bytes where the JPEG would be, so decoding fails; the widget must behave as it does for
    // a missing file.
    root_.write(std::filesystem::relative(paths_.faceURL(9), root_.path()), "not a picture");
    FaceCrop crop(paths_, 84, true);
    QSignalSpy loaded(&crop, &FaceCrop::loadFinished);
    crop.setFaceId(9);
    crop.show();
    waitForLoad(loaded);
    EXPECT_FALSE(loaded.at(0).at(1).toBool());
    EXPECT_TRUE(crop.image().isNull());
}

TEST_F(FaceCropTest, ACropReadOnceComesFromMemoryAfterwards) {
    writeCrop(5, Qt::green);
    {
        // This widget reads face 5 from disk once and is destroyed before the second one is built.
        FaceCrop first(paths_, 84, true);
        QSignalSpy loaded(&first, &FaceCrop::loadFinished);
        first.setFaceId(5);
        first.show();
        waitForLoad(loaded);
    }
    std::atomic<int> reads{0};
    FaceCrop second(paths_, 84, true);
    // Counts reads, so the test can prove the second widget never reaches the decoder.
    second.setDecoder([&reads](const QString& path, int side) {
        ++reads;
        return FaceCrop::decode(path, side);
    });
    second.setFaceId(5);
    second.show();
    // On screen at once, without a trip to a worker.
    EXPECT_TRUE(near(second.image().pixel(40, 40), Qt::green));
    drainDecodes();
    EXPECT_EQ(reads.load(), 0);
}

} // namespace
} // namespace pebblenook::app
