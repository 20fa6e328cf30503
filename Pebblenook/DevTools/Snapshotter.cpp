#include "Pebblenook/DevTools/Snapshotter.hpp"

#include "Pebblenook/AppModel/AppModel.hpp"
#include "Pebblenook/DevTools/Appearance.hpp"
#include "Pebblenook/DevTools/OffscreenWindow.hpp"
#include "Pebblenook/DevTools/SnapshotPlan.hpp"
#include "Pebblenook/DevTools/SnapshotScenes.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pebblenook::app {

namespace {

std::string readPlan() {
    const char* plan = std::getenv("PEBBLENOOK_SNAPSHOT_PLAN");
    if (!plan) return {};
    std::ifstream file(plan, std::ios::binary);
    if (!file) return {};
    std::ostringstream text;
    text << file.rdbuf();
    const std::string bytes = std::move(text).str();
    // A plan that is not UTF-8 is no plan.
    const QByteArray raw = QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size()));
    if (QString::fromUtf8(raw).toUtf8() != raw) return {};
    return bytes;
}

void runSql(AppModel& model, const std::string& sql) {
    try {
        model.catalog().pool().write([&](Connection& db) { db.executeScript(sql); });
    } catch (const std::exception&) {
        // The transaction was rolled back; the plan goes on.
    }
    model.refreshDrives();
}

QSize pointSize(QSizeF size) {
    const auto side = [](double value) {
        return std::isfinite(value) ? int(std::clamp(std::lround(value), 1L, 20000L)) : 1;
    };
    return {side(size.width()), side(size.height())};
}

} // namespace

std::optional<std::filesystem::path> Snapshotter::outputFile(const std::filesystem::path& folder, const QString& name) {
    const std::filesystem::path relative((name + QStringLiteral(".png")).toStdString());
    if (relative.is_absolute() || relative.has_root_path()) return std::nullopt;
    for (const auto& part : relative) {
        if (part == "..") return std::nullopt;
    }
    return folder / relative;
}

void Snapshotter::pause(std::chrono::milliseconds delay) {
    QEventLoop loop;
    QTimer::singleShot(delay, &loop, &QEventLoop::quit);
    loop.exec();
}

void Snapshotter::capture(std::unique_ptr<QWidget> view, std::optional<QSizeF> size, bool dark, bool titled,
                          const std::filesystem::path& file, std::chrono::milliseconds wait) {
    // A dark desktop gives the whole application its palette: widgets that take their
    // colours from the application (style sheets do) must see it as well.
    const QPalette desktop = QApplication::palette();
    QApplication::setPalette(Appearance::palette(dark));
    OffscreenWindow window(view.release(), size ? std::optional(pointSize(*size)) : std::nullopt, dark, titled);
    window.show();
    pause(wait);
    const QImage picture = window.grab().toImage();
    // Written only when whole: a shot that fails leaves no file, never a broken one.
    if (!picture.isNull()) picture.save(QString::fromStdString(file.string()), "PNG");
    window.hide();
    QApplication::setPalette(desktop);
}

void Snapshotter::run(AppModel& model) {
    const char* output = std::getenv("PEBBLENOOK_SNAPSHOT");
    std::error_code ignored;
    // An empty value is the working folder, as any relative path counts from it.
    const std::filesystem::path folder =
        output && *output ? std::filesystem::absolute(output, ignored) : std::filesystem::current_path(ignored);
    std::filesystem::create_directories(folder, ignored);
    const std::string plan = readPlan();
    pause(startDelay);
    // The launch's reads (settings, drives) are in before any shot.
    model.waitForReads();

    for (const SnapshotPlan::Line& line : SnapshotPlan::parse(plan)) {
        if (const auto* sql = std::get_if<SnapshotPlan::Sql>(&line)) {
            runSql(model, sql->text);
            continue;
        }
        const auto& shot = std::get<SnapshotPlan::Shot>(line);
        model.setStandingToast(shot.toast);
        // Built under the look it is shot in, as a window opened on a dark desktop is.
        const QPalette desktop = QApplication::palette();
        QApplication::setPalette(Appearance::palette(shot.dark));
        SnapshotScenes::Scene scene = SnapshotScenes::prepare(model, shot.scene, shot.argument);
        const auto file = outputFile(folder, shot.name);
        if (scene.view && file) {
            capture(std::move(scene.view), shot.smallest ? std::nullopt : std::optional(shot.size), shot.dark,
                    scene.titled, *file);
        }
        if (scene.after) scene.after();
        QApplication::setPalette(desktop);
    }
}

void Snapshotter::start(AppModel& model) {
    QTimer::singleShot(0, &model, [&model] {
        run(model);
        QCoreApplication::quit();
    });
}

} // namespace pebblenook::app
