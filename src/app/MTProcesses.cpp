#include "app/MTProcesses.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include "foundation/VynDeskLogger.h"
#include "platform/Paths.h"
#include "platform/ProcessList.h"

QVector<QVariantMap> MTProcesses::getProcessList() {
    QVector<QVariantMap> out;
    for (const ProcessEntry& p : ProcessList::currentUserProcesses()) {
        out.push_back({{QStringLiteral("pname"), p.name},
                       {QStringLiteral("pname_executable"), p.executableName},
                       {QStringLiteral("pid"), QString::number(p.pid)},
                       {QStringLiteral("uid"), QString::number(p.uid)}});
    }
    return out;
}

namespace {

constexpr QByteArrayView kReopen = "reopen\n";

std::function<void()>& reopenHandler() {
    static std::function<void()> handler;
    return handler;
}

std::unique_ptr<QLocalServer>& reopenServer() {
    static std::unique_ptr<QLocalServer> server;
    return server;
}

// The lock is ours: a socket left by a copy that crashed is stale.
void listenForReopen() {
    auto& server = reopenServer();
    server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(MTProcesses::reopenSocketPath());
    if (!server->listen(MTProcesses::reopenSocketPath())) {
        VYN_LOG("A second launch cannot reach this copy: %s", qPrintable(server->errorString()));
        server.reset();
        return;
    }
    QObject::connect(server.get(), &QLocalServer::newConnection, server.get(), [s = server.get()] {
        while (QLocalSocket* socket = s->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                if (socket->bytesAvailable() < qint64(kReopen.size())) {
                    return;
                }
                const bool asked = socket->read(kReopen.size()) == kReopen;
                socket->disconnectFromServer();
                if (asked) {
                    VYN_LOG("A second launch asked this copy to show its window");
                    if (const auto& handler = reopenHandler()) {
                        handler();
                    }
                }
            });
        }
    });
}

// Bounded: a copy that does not answer at once is left to run on, and this one ends.
void askRunningCopyToReopen() {
    QLocalSocket socket;
    socket.connectToServer(MTProcesses::reopenSocketPath());
    if (!socket.waitForConnected(2000)) {
        VYN_LOG("The running copy cannot be asked to show its window: %s", qPrintable(socket.errorString()));
        return;
    }
    socket.write(kReopen.data(), kReopen.size());
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
}

}  // namespace

std::unique_ptr<QLockFile>& MTProcesses::lock() {
    static std::unique_ptr<QLockFile> held;
    return held;
}

QString MTProcesses::instanceLockPath() {
    return Paths::runtimeDir() + QStringLiteral("/torvane-vyn.lock");
}

QString MTProcesses::reopenSocketPath() {
    return Paths::runtimeDir() + QStringLiteral("/torvane-vyn.reopen");
}

void MTProcesses::setReopenHandler(std::function<void()> handler) {
    reopenHandler() = std::move(handler);
}

bool MTProcesses::terminateIfAlreadyRunning() {
    auto& held = lock();
    if (held && held->isLocked()) {
        return true;
    }
    held = std::make_unique<QLockFile>(instanceLockPath());
    // A lock is stale only when its owner is gone, never because the first copy has run long.
    held->setStaleLockTime(0);
    if (held->tryLock(0)) {
        listenForReopen();
        return true;
    }
    qint64 pid = 0;
    QString host;
    QString app;
    held->getLockInfo(&pid, &host, &app);
    VYN_LOG("Termenating Because another app is running (pid %lld)", static_cast<long long>(pid));
    held.reset();
    askRunningCopyToReopen();
    return false;
}

void MTProcesses::stopListeningForReopen() {
    reopenServer().reset();
}

void MTProcesses::releaseInstanceLock() {
    reopenServer().reset();
    lock().reset();
}
