#pragma once

#include <QEvent>
#include <QObject>

namespace pebblenook::test {

// Counts the key presses that reach a widget, which are those its children passed on.
class KeySpy : public QObject {
public:
    explicit KeySpy(QObject& target) { target.installEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) ++presses;
        return false;
    }
};

} // namespace pebblenook::test
