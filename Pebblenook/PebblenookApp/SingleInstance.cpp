#include "Pebblenook/PebblenookApp/SingleInstance.hpp"

#include "PebblenookCore/Platform/FileDescriptor.hpp"
#include "PebblenookCore/Platform/Sha256.hpp"

#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pebblenook::app {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The most a request or an answer may hold, and how long a client may take.
constexpr qint64 lineLimit = 64;
constexpr int clientMs = 5000;

// A folder that is ours alone as it stands: a real folder, not a link, owned by us and
// closed to everyone else.
bool ownFolder(const fs::path& folder, bool tighten) {
    const platform::FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.isOpen()) return false;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) return false;
    return (status.st_mode & 077) == 0 || (tighten && ::fchmod(fd.get(), 0700) == 0);
}

// A folder that is ours alone, made when missing (tightened when it is ours with looser bits).
bool privateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return ownFolder(folder, true);
}

// The socket's folder in $XDG_RUNTIME_DIR, the same for every process of the user;
// none without one.
std::optional<fs::path> runtimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/') return std::nullopt;
    const fs::path folder = fs::path(runtime) / "pebblenook";
    if (!privateFolder(folder)) return std::nullopt;
    return folder;
}

fs::path socketName(const fs::path& catalogRoot) {
    platform::Sha256 digest;
    digest.update(fs::weakly_canonical(catalogRoot).string());
    return "instance-" + platform::Sha256::hex(digest.finish(), 16);
}

// The socket the record beside the lock names, when its folder is still ours alone.
std::optional<fs::path> recordedSocket(const fs::path& catalogRoot) {
    std::ifstream in(catalogRoot / SingleInstance::socketRecordName);
    std::string line;
    if (!std::getline(in, line) || line.empty() || line.front() != '/') return std::nullopt;
    const fs::path socket(line);
    if (!ownFolder(socket.parent_path(), false)) return std::nullopt;
    return socket;
}

// Without $XDG_RUNTIME_DIR a name in the shared temporary folder could be taken by
// anyone first: the socket goes into a folder mkdtemp makes for us, and the record
// beside the lock tells later launches where it is. The lock is ours when this runs.
// Empty when neither can be made.
fs::path newRecordedSocket(const fs::path& catalogRoot) {
    if (auto kept = recordedSocket(catalogRoot)) return *kept;  // a crashed run's folder
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "pebblenook-XXXXXX").string();
    if (error || !::mkdtemp(pattern.data())) return {};
    const fs::path socket = fs::path(pattern) / socketName(catalogRoot);
    const fs::path record = catalogRoot / SingleInstance::socketRecordName;
    const fs::path part = record.string() + ".part";
    {
        std::ofstream out(part, std::ios::trunc);
        out << socket.string() << '\n';
        if (!out.flush()) error = std::make_error_code(std::errc::io_error);
    }
    if (!error) fs::rename(part, record, error);
    if (!error) return socket;
    fs::remove(part, error);
    fs::remove(pattern, error);
    return {};
}

// The other end of the socket runs as this user; anyone else is no copy of ours.
bool samePeer(qintptr socket) {
    struct ucred peer {};
    socklen_t length = sizeof peer;
    if (socket < 0 || ::getsockopt(int(socket), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0) return false;
    return peer.uid == ::geteuid();
}

int msLeft(Clock::time_point deadline) {
    return int(std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
}

// Asks the copy listening on `socket` to show its window; true once it said it did.
bool askToShow(const fs::path& socket, Clock::time_point deadline) {
    QLocalSocket client;
    client.connectToServer(QString::fromStdString(socket.string()));
    if (!client.waitForConnected(msLeft(deadline)) || !samePeer(client.socketDescriptor())) return false;
    client.write(SingleInstance::showRequest);
    if (!client.waitForBytesWritten(msLeft(deadline))) return false;
    QByteArray answer;
    while (!answer.contains('\n') && answer.size() < lineLimit) {
        if (client.bytesAvailable() == 0 && !client.waitForReadyRead(msLeft(deadline))) break;
        answer += client.read(lineLimit - answer.size());
    }
    return answer == SingleInstance::shownAnswer;
}

QString heldMessage(const fs::path& root, bool handOver) {
    const auto pid = platform::FolderLock::holder(root / SingleInstance::lockFileName);
    const QString who = pid ? QStringLiteral(" (process %1)").arg(*pid) : QString();
    const QString where = QString::fromStdString(root.string());
    if (!handOver) {
        return QStringLiteral("Pebblenook is already running with the catalogue at %1%2. Quit it first.").arg(where, who);
    }
    return QStringLiteral("Pebblenook is already running with the catalogue at %1%2, but it does not answer. "
                          "Quit it, then open Pebblenook again.")
        .arg(where, who);
}

} // namespace

fs::path SingleInstance::socketPath(const fs::path& catalogRoot) {
    if (const auto folder = runtimeFolder()) return *folder / socketName(catalogRoot);
    return recordedSocket(catalogRoot).value_or(fs::path());
}

SingleInstance::Claim SingleInstance::claim(const fs::path& catalogRoot, bool handOver, std::chrono::milliseconds wait) {
    const fs::path lockFile = catalogRoot / lockFileName;
    const auto deadline = Clock::now() + wait;
    Claim claim;
    try {
        for (;;) {
            if (auto lock = platform::FolderLock::tryTake(lockFile)) {
                claim.outcome = Outcome::first;
                const auto runtime = runtimeFolder();
                const fs::path socket = runtime ? *runtime / socketName(catalogRoot) : newRecordedSocket(catalogRoot);
                claim.instance.reset(new SingleInstance(std::move(*lock), socket, runtime ? fs::path() : catalogRoot));
                return claim;
            }
            if (!handOver) break;
            // The holder may still be starting: its socket comes up right after its lock.
            if (const auto socket = socketPath(catalogRoot); !socket.empty() && askToShow(socket, deadline)) {
                claim.outcome = Outcome::handedOver;
                return claim;
            }
            if (Clock::now() >= deadline) break;
            QThread::msleep(100);
        }
    } catch (const std::exception& error) {
        claim.message = QStringLiteral("Pebblenook can't open its catalogue at %1: %2")
                            .arg(QString::fromStdString(catalogRoot.string()), QString::fromLocal8Bit(error.what()));
        return claim;
    }
    claim.message = heldMessage(catalogRoot, handOver);
    return claim;
}

SingleInstance::SingleInstance(platform::FolderLock lock, const fs::path& socket, const fs::path& recordedIn)
    : lock_(std::move(lock)), server_(std::make_unique<QLocalServer>()), socket_(socket), recordedIn_(recordedIn) {
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = server_->nextPendingConnection()) serve(client);
    });
    const QString name = QString::fromStdString(socket.string());
    // The lock is ours, so a socket left there is a crashed run's: take it over.
    QLocalServer::removeServer(name);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!privateFolder(socket.parent_path()) || !server_->listen(name)) {
        // Runs all the same; a later launch then says this copy does not answer.
        qWarning("Pebblenook: no socket for later launches at %s: %s", socket.c_str(), qPrintable(server_->errorString()));
    }
}

SingleInstance::~SingleInstance() {
    server_->close();
    if (recordedIn_.empty()) return;
    // The folder and its record are this run's own; the lock, still held, keeps others off them.
    std::error_code ignored;
    fs::remove(recordedIn_ / socketRecordName, ignored);
    fs::remove(socket_, ignored);
    fs::remove(socket_.parent_path(), ignored);
}

bool SingleInstance::listening() const { return server_->isListening(); }

void SingleInstance::serve(QLocalSocket* client) {
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    if (!samePeer(client->socketDescriptor())) {
        client->abort();
        client->deleteLater();
        return;
    }
    // A client that says nothing is not kept waiting for.
    QTimer::singleShot(clientMs, client, [client] { client->abort(); });
    connect(client, &QLocalSocket::readyRead, this, [this, client] {
        if (!client->canReadLine()) {
            if (client->bytesAvailable() >= lineLimit) client->abort();
            return;
        }
        if (client->readLine(lineLimit) == showRequest) {
            Q_EMIT reopenRequested();
            client->write(shownAnswer);
            client->flush();
        }
        client->disconnectFromServer();
    });
}

} // namespace pebblenook::app
