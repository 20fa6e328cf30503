#include "Pebblenook/AppModel/AppModel.hpp"

#include <algorithm>
#include <utility>

namespace pebblenook::app {

namespace {

// Read before the moments: a scan that ends in between adds its lines to what is
// read next, so lines are never missing from a scan that reads as over.
ClipScans readScans(Catalog& catalog, std::int64_t fileId) {
    try {
        return catalog.pool()
            .read([&](Connection& db) {
                return db.fetchOne<ClipScans>("SELECT pass_scene, pass_speech FROM files WHERE id = ?", {fileId},
                                              [](const Row& row) {
                                                  return ClipScans{ClipScans::of(row.at<std::int64_t>(0)),
                                                                   ClipScans::of(row.at<std::int64_t>(1))};
                                              });
            })
            .value_or(ClipScans{});
    } catch (const std::exception&) {
        // Unreadable: both count as still to come.
        return {};
    }
}

std::vector<Moment> readMoments(const Catalog& catalog, std::int64_t fileId) {
    std::vector<Moment> moments;
    try {
        for (const SpeechRow& row : catalog.speech(fileId)) {
            moments.push_back({row.t0, QString::fromStdString(row.text), Moment::Kind::said});
        }
    } catch (const std::exception&) {
        // A transcript that cannot be read counts as none.
    }
    try {
        for (const SceneRow& row : catalog.scenes(fileId)) {
            QString text;
            if (!row.text.empty()) {
                text = QStringLiteral("\u201C") + QString::fromStdString(row.text).replace(QLatin1Char('\n'), QStringLiteral(" / ")) +
                       QStringLiteral("\u201D");
            } else {
                text = QString::fromStdString(row.tags);
            }
            if (!text.isEmpty()) moments.push_back({row.t, text, Moment::Kind::scene});
        }
    } catch (const std::exception&) {
        // Scenes that cannot be read count as none.
    }
    // Stable: at one time what was said stays before the scene, each in its read order.
    std::stable_sort(moments.begin(), moments.end(), [](const Moment& a, const Moment& b) { return a.t < b.t; });
    return moments;
}

} // namespace

void AppModel::moments(std::int64_t fileId, const QObject* context,
                       std::function<void(std::vector<Moment>, ClipScans)> done) {
    offMain(
        [fileId](Catalog& catalog) {
            ClipScans scans = readScans(catalog, fileId);
            return std::pair(readMoments(catalog, fileId), scans);
        },
        context,
        [done = std::move(done)](std::pair<std::vector<Moment>, ClipScans> read) {
            done(std::move(read.first), read.second);
        });
}

} // namespace pebblenook::app
