#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace pebblenook::app {

// The I and O keys of one clip window: watches every key press of the application
// and takes I and O, without Shift, Ctrl, Alt or Meta, pressed in that window while
// no text field is being edited. Everything else passes on unchanged.
class ClipMarkerKeys : public QObject {
    Q_OBJECT

public:
    ClipMarkerKeys(QWidget& window, std::function<void()> markIn, std::function<void()> markOut);
    ~ClipMarkerKeys() override;

    // How many are installed in the application now.
    static int installed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    std::function<void()> markIn_;
    std::function<void()> markOut_;
};

} // namespace pebblenook::app
