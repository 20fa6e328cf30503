#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Catalog/DriveHealth.hpp"

#include <QColor>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QVBoxLayout;

namespace pebblenook::app {

class AppModel;

// A drive's health facts and warnings, under the drive page's header.
class HealthStrip : public QWidget {
    Q_OBJECT
public:
    // A plugged-in drive's Trash is measured again at most this often, unless a walk of it starts or ends.
    static constexpr std::chrono::seconds trashInterval{600};
    // From this many bytes in the Trash the figure is drawn as a warning.
    static constexpr std::int64_t largeTrash = 1'000'000'000;
    static constexpr double goodShare = 0.9;
    static constexpr double fairShare = 0.5;

    // One fact of the strip: a label over its value, in the value's colour.
    struct Fact {
        QString label;
        QString value;
        QColor color;  // invalid: the primary text colour
        QString help;
        bool operator==(const Fact&) const = default;
    };

    explicit HealthStrip(AppModel& model, const Drive& drive, QWidget* parent = nullptr);
    // The drive's record changed: show its new facts.
    void setDrive(const Drive& drive);

    const std::optional<DriveHealth>& health() const noexcept { return health_; }
    // Reads the drive's health facts, then runs `then`.
    void loadHealth(std::function<void()> then = {});
    // Has the catalogue measure the Trash of a plugged-in volume when it is due, then reloads.
    void measureTrashIfDue(bool force);

    // The facts shown for `health` of `drive`, left to right, at `now`.
    static std::vector<Fact> facts(const DriveHealth& health, const Drive& drive, Date now);
    static QString trashHelp(std::int64_t bytes, std::optional<Date> checked, Date now);
    static QColor trashColor(std::int64_t bytes);
    static QColor shareColor(double share);
    static QColor smartColor(const std::string& status);

Q_SIGNALS:
    // A health read was applied (tests and hosts that size to the strip).
    void healthLoaded();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void present(const std::optional<DriveHealth>& health);
    // Shows the facts again when their relative times ("Last seen", "Measured") moved on.
    void timePassed();
    void progressMoved();
    std::optional<bool> walkFinished() const;

    AppModel& model_;
    Drive drive_;
    std::optional<DriveHealth> health_;
    bool appeared_ = false;
    std::optional<bool> lastFinished_;
    QWidget* box_;
    QHBoxLayout* factsRow_;
    QVBoxLayout* warnings_;
    // What present() showed last.
    std::vector<Fact> shownFacts_;
    std::vector<std::string> shownWarnings_;
    QTimer relativeTimes_;
};

} // namespace pebblenook::app
