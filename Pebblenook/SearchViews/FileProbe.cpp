/*
 * Races a detached thread that checks whether the file exists against a single-shot timer. A
 * shared atomic flag lets whichever finishes first deliver the answer and turns the other into a
 * no-op. The callback sits in a shared pointer so both sides can still reach it after exists
 * returns.
 */
#include "Pebblenook/SearchViews/FileProbe.hpp"

#include "Pebblenook/AppModel/HandOff.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

namespace pebblenook::app {

void FileProbe::exists(const std::filesystem::path& file, QObject* context, std::function<void(bool)> done,
                       std::chrono::milliseconds limit) {
    // Whichever comes first, the answer or the time limit, calls done.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto callback = std::make_shared<std::function<void(bool)>>(std::move(done));
    QPointer<QObject> receiver(context);
    std::thread([file, answered, callback, receiver] {
        std::error_code error;
        const bool found = std::filesystem::exists(file, error) && !error;
        // exchange lets only one of the answer and the time limit go on: the first to set the flag
        // wins.
        if (answered->exchange(true)) return;
        if (QCoreApplication* app = QCoreApplication::instance()) {
            HandOff::give([&] {
                // The queued call runs on the application's thread, and receiver is checked there
                // because the context may be deleted while the answer is on its way.
                QMetaObject::invokeMethod(
                    app,
                    [callback, receiver, found] {
                        const auto taken = HandOff::take();
                        if (receiver) (*callback)(found);
                    },
                    Qt::QueuedConnection);
            });
        }
    }).detach();
    // Parented to context, the timer's functor is not called once the context has been destroyed.
    QTimer::singleShot(limit, context, [answered, callback] {
        if (!answered->exchange(true)) (*callback)(false);
    });
}

} // namespace pebblenook::app
