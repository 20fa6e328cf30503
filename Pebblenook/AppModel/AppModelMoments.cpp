#include "Pebblenook/AppModel/AppModel.hpp"

#include <algorithm>

namespace pebblenook::app {

namespace {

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

void AppModel::moments(std::int64_t fileId, const QObject* context, std::function<void(std::vector<Moment>)> done) {
    offMain([fileId](Catalog& catalog) { return readMoments(catalog, fileId); }, context, std::move(done));
}

} // namespace pebblenook::app
