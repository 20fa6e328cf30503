#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace pebblenook::app {

class AppModel;

// The running application's windows that views ask for: the clip windows and
// the Selects window. One exists while the application runs.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    // None before the delegate exists or after it is gone.
    static AppDelegate* shared();

    explicit AppDelegate(AppModel& model, QObject* parent = nullptr);
    ~AppDelegate() override;

    // Brings the clip window of the file forward, or opens one positioned near `at`.
    void showMarker(std::int64_t fileId, std::optional<double> at);
    // Opens (once) and brings forward the Selects window, re-reading the selects.
    void showSelects();

    const std::map<std::int64_t, QPointer<QWidget>>& markerWindows() const noexcept { return markerWindows_; }
    QWidget* selectsWindow() const noexcept { return selectsWindow_.get(); }

private:
    AppModel& model_;
    std::map<std::int64_t, QPointer<QWidget>> markerWindows_;
    std::unique_ptr<QWidget> selectsWindow_;
};

} // namespace pebblenook::app
