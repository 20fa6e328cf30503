#pragma once

#include "PebblenookCore/Platform/FileDescriptor.hpp"

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace pebblenook::app {

// Turns SIGTERM and SIGINT into an ordinary quit of the event loop, so the
// process ends through the same sequence as the Quit command.
class QuitSignal : public QObject {
    Q_OBJECT
public:
    explicit QuitSignal(QObject* parent = nullptr);
    ~QuitSignal() override;

Q_SIGNALS:
    void received(int signal);

private:
    platform::FileDescriptor read_;
    platform::FileDescriptor write_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace pebblenook::app
