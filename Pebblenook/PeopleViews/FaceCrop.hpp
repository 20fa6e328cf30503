#pragma once

#include "PebblenookCore/Catalog/CatalogPaths.hpp"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QThreadPool;

namespace pebblenook::app {

// The picture of one face from the crop the face finder stored for it, as a circle
// or a square with rounded corners. The crop is read and scaled off the main thread
// when the widget comes on screen; until it arrives, and when it cannot be read, a
// person placeholder shows. A failed read is not remembered: the next load of the
// same id (showing the widget again, or setting the same id) reads the file anew.
class FaceCrop : public QWidget {
    Q_OBJECT

public:
    // Reads the file and returns it cut to a square of `side` pixels, or a null
    // image when the file is missing or unreadable. Runs on a worker thread.
    using Decoder = std::function<QImage(const QString& path, int side)>;

    FaceCrop(CatalogPaths paths, int size, bool round, QWidget* parent = nullptr);
    ~FaceCrop() override;

    void setFaceId(std::optional<std::int64_t> faceId);
    std::optional<std::int64_t> faceId() const { return faceId_; }
    int side() const { return size_; }
    bool isRound() const { return round_; }

    // The picture shown; null while the placeholder shows.
    const QImage& image() const { return image_; }

    // The standard decoder, which the widget uses unless given another.
    static QImage decode(const QString& path, int side);
    void setDecoder(Decoder decoder);
    // The workers that read crops, shared by every face picture.
    static QThreadPool& decodePool();

    QSize sizeHint() const override;

Q_SIGNALS:
    // A load for the current id has ended: with the picture, or with the placeholder.
    void loadFinished(qint64 faceId, bool found);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void load();
    void finishLoad(std::uint64_t generation, const QImage& image);
    int pixelSide() const;

    CatalogPaths paths_;
    int size_;
    bool round_;
    Decoder decoder_;
    std::optional<std::int64_t> faceId_;
    QImage image_;
    // Raised by every load and id change; a result carrying an older number is stale.
    std::uint64_t generation_ = 0;
    bool inFlight_ = false;
};

} // namespace pebblenook::app
