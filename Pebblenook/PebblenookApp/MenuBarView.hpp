#pragma once

#include "PebblenookCore/Catalog/Drive.hpp"
#include "PebblenookCore/Drives/IndexProgress.hpp"

#include <QWidget>

#include <cstdint>
#include <map>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace pebblenook::app {

class AppModel;

// The window of the tray icon: what the catalogue is doing, every drive with
// whether it is plugged in or being read, and the quick search, the library, the
// pause of all enrichment, the settings and quitting.
class MenuBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int windowWidth = 280;
    static inline const QString noDrives = QStringLiteral("No drives catalogued yet.");
    static inline const QString quickSearch = QStringLiteral("Quick Search");
    static inline const QString openLibrary = QStringLiteral("Open Library");
    static inline const QString pauseEnrichment = QStringLiteral("Pause enrichment");
    static inline const QString settings = QStringLiteral("Settings\u2026");
    static inline const QString quit = QStringLiteral("Quit Pebblenook");

    static inline const QString stoppedEarly = QStringLiteral("stopped early");

    enum class DriveState { reading, stoppedEarly, mounted, unplugged };
    struct DriveStatus {
        DriveState state;
        QString word;
    };
    // A walk that runs shows its count of names read; once it has ended, a drive
    // whose last walk stopped early says so, and any other shows whether it is here.
    static DriveStatus status(const Drive& drive, const std::map<std::int64_t, IndexProgress>& progress);

    explicit MenuBarView(AppModel& model, QWidget* parent = nullptr);

private:
    void rebuildDrives();
    void refresh();

    AppModel& model_;
    QLabel* noDrives_;
    QWidget* driveRows_;
    QVBoxLayout* driveColumn_;
    QLabel* shortcut_;
    QCheckBox* pause_;
};

} // namespace pebblenook::app
