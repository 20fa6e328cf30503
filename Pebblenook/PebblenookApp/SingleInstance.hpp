#pragma once

#include "PebblenookCore/Platform/FolderLock.hpp"

#include <QObject>
#include <QString>

#include <chrono>
#include <filesystem>
#include <memory>

class QLocalServer;
class QLocalSocket;

namespace pebblenook::app {

// One running copy per user and catalogue. The first launch holds the lock of
// the catalogue folder, so no second process ever opens the catalogue for
// writing, and listens on a socket only its user can reach; a later launch on
// the same catalogue asks it to show its library window and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // In the catalogue folder; it holds the process id of the running copy.
    static constexpr const char* lockFileName = "catalog.lock";
    // Beside the lock while the socket is not in $XDG_RUNTIME_DIR: the socket's path,
    // in a folder made for the running copy alone.
    static constexpr const char* socketRecordName = "catalog.socket";
    // How long a later launch waits for the running copy to answer.
    static constexpr std::chrono::milliseconds answerWait{10000};
    // The request and the answer on the socket, one line each.
    static constexpr const char* showRequest = "show\n";
    static constexpr const char* shownAnswer = "shown\n";

    enum class Outcome {
        // This process holds the catalogue; it runs.
        first,
        // The running copy showed its window; this process ends.
        handedOver,
        // The catalogue is held and nothing could be handed over (see message).
        refused,
    };
    struct Claim {
        Outcome outcome = Outcome::refused;
        // The first launch's lock and socket, held until the process ends.
        std::unique_ptr<SingleInstance> instance;
        // Why the launch cannot go on, in the user's words.
        QString message;
    };

    // Takes the catalogue at `catalogRoot`, or hands over to the copy that has
    // it. Without `handOver` (the screenshot tool) a held catalogue is refused.
    static Claim claim(const std::filesystem::path& catalogRoot, bool handOver = true,
                       std::chrono::milliseconds wait = answerWait);

    // The socket of a catalogue: "instance-" and a digest of the folder's path, in
    // $XDG_RUNTIME_DIR/pebblenook, else the one the record beside the lock names (in a
    // folder of the user's own that mkdtemp made); empty when there is none.
    static std::filesystem::path socketPath(const std::filesystem::path& catalogRoot);

    ~SingleInstance() override;

    // Whether later launches can reach this one (the socket is up).
    bool listening() const;

Q_SIGNALS:
    // A later launch asked to see the library window.
    void reopenRequested();

private:
    // `recordedIn`: the catalogue folder whose record names the socket, or empty.
    SingleInstance(platform::FolderLock lock, const std::filesystem::path& socket,
                   const std::filesystem::path& recordedIn);
    void serve(QLocalSocket* client);

    platform::FolderLock lock_;
    std::unique_ptr<QLocalServer> server_;
    std::filesystem::path socket_;
    std::filesystem::path recordedIn_;
};

} // namespace pebblenook::app
