#include "Pebblenook/PeopleViews/FaceCrop.hpp"

#include "Pebblenook/AppModel/HandOff.hpp"

#include "Pebblenook/PeopleViews/PeopleStyle.hpp"

#include <QCache>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <memory>

namespace pebblenook::app {

namespace {

constexpr int kCachedCrops = 2000;
constexpr qreal kCornerRadius = 8;
constexpr qreal kPlaceholderScale = 0.4;

// Decoded crops by file and pixel size, so scrolling back over a grid reads no file
// again. Touched on the main thread only; failures are never stored.
QCache<QString, QImage>& decodedCrops() {
    static QCache<QString, QImage> cache(kCachedCrops);
    return cache;
}

class CropPool : public QThreadPool {
public:
    CropPool() { setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, 4)); }
};

Q_GLOBAL_STATIC(CropPool, cropPool)

QString cacheKey(const QString& path, int side) {
    return path + QLatin1Char('@') + QString::number(side);
}

// A head over rounded shoulders, `height` tall, centred on `centre`.
QPainterPath personShape(QPointF centre, qreal height) {
    const qreal top = centre.y() - height / 2;
    const qreal head = height * 0.5;
    const qreal bodyWidth = height * 0.9;
    const qreal bodyHeight = height * 0.42;
    QPainterPath path;
    path.addEllipse(QRectF(centre.x() - head / 2, top, head, head));
    const QRectF body(centre.x() - bodyWidth / 2, top + height - bodyHeight, bodyWidth, 2 * bodyHeight);
    QPainterPath shoulders;
    shoulders.moveTo(body.left(), top + height);
    shoulders.arcTo(body, 180, -180);
    shoulders.closeSubpath();
    return path.united(shoulders);
}

} // namespace

FaceCrop::FaceCrop(CatalogPaths paths, int size, bool round, QWidget* parent)
    : QWidget(parent), paths_(std::move(paths)), size_(size), round_(round), decoder_(&FaceCrop::decode) {
    setFixedSize(size_, size_);
}

FaceCrop::~FaceCrop() = default;

QThreadPool& FaceCrop::decodePool() {
    // Reads still running when the application goes would outlive Qt's image
    // plugins, so the application's end waits for them, as it does for Qt's own pool.
    static const bool drainedAtExit = [] {
        qAddPostRoutine([] { cropPool()->waitForDone(); });
        return true;
    }();
    Q_UNUSED(drainedAtExit);
    return *cropPool();
}

void FaceCrop::setDecoder(Decoder decoder) {
    decoder_ = decoder ? std::move(decoder) : Decoder(&FaceCrop::decode);
}

QSize FaceCrop::sizeHint() const {
    return {size_, size_};
}

int FaceCrop::pixelSide() const {
    return std::max(1, int(std::ceil(size_ * devicePixelRatioF())));
}

void FaceCrop::setFaceId(std::optional<std::int64_t> faceId) {
    if (faceId == faceId_) {
        // Same face: only a crop that could not be read before is tried again.
        if (image_.isNull() && !inFlight_ && isVisible()) load();
        return;
    }
    faceId_ = faceId;
    image_ = QImage();
    ++generation_;
    inFlight_ = false;
    update();
    if (isVisible()) load();
}

void FaceCrop::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (image_.isNull() && !inFlight_) load();
}

void FaceCrop::load() {
    if (!faceId_) return;
    const int side = pixelSide();
    const QString path = QFile::decodeName(QByteArray::fromStdString(paths_.faceURL(*faceId_).native()));
    const QString key = cacheKey(path, side);
    const std::uint64_t generation = ++generation_;

    if (const QImage* cached = decodedCrops().object(key)) {
        inFlight_ = false;
        image_ = *cached;
        update();
        Q_EMIT loadFinished(*faceId_, true);
        return;
    }

    inFlight_ = true;
    QPointer<FaceCrop> self(this);
    HandOff::give([&] {
        decodePool().start([self, decoder = decoder_, path, side, key, generation] {
            const auto taken = HandOff::take();
            QImage image = decoder(path, side);
            QCoreApplication* application = QCoreApplication::instance();
            if (application == nullptr) return;
            HandOff::give([&] {
                QMetaObject::invokeMethod(
                    application,
                    [self, key, generation, image = std::move(image)] {
                        const auto taken = HandOff::take();
                        if (!image.isNull()) decodedCrops().insert(key, std::make_unique<QImage>(image).release());
                        if (self) self->finishLoad(generation, image);
                    },
                    Qt::QueuedConnection);
            });
        });
    });
}

void FaceCrop::finishLoad(std::uint64_t generation, const QImage& image) {
    // A crop asked for before the id changed (or before a newer load) is dropped.
    if (generation != generation_ || !faceId_) return;
    inFlight_ = false;
    image_ = image;
    update();
    Q_EMIT loadFinished(*faceId_, !image.isNull());
}

QImage FaceCrop::decode(const QString& path, int side) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize source = reader.size();
    if (source.isValid() && !source.isEmpty()) {
        const QSize fill = source.scaled(side, side, Qt::KeepAspectRatioByExpanding);
        // Let the JPEG decoder shrink while it reads; it never needs to grow.
        if (fill.width() < source.width()) reader.setScaledSize(fill);
    }
    QImage image = reader.read();
    if (image.isNull()) return {};
    const QSize fill = image.size().scaled(side, side, Qt::KeepAspectRatioByExpanding);
    if (fill != image.size()) image = image.scaled(fill, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QRect square((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    return image.copy(square).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void FaceCrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    QPainterPath shape;
    if (round_) {
        shape.addEllipse(bounds);
    } else {
        shape.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
    }
    painter.fillPath(shape, PeopleStyle::quaternaryFill(palette()));

    if (!image_.isNull()) {
        // Filling the shape with the picture keeps its edge antialiased, which a clip would not.
        QBrush picture(image_);
        picture.setTransform(QTransform::fromScale(bounds.width() / image_.width(), bounds.height() / image_.height()));
        painter.fillPath(shape, picture);
        return;
    }
    painter.fillPath(personShape(bounds.center(), size_ * kPlaceholderScale), PeopleStyle::tertiary(palette()));
}

} // namespace pebblenook::app
