#include "app/MTProcesses.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSysInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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

int& MTProcesses::lockDescriptor() {
    static int fd = -1;
    return fd;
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
    int& held = lockDescriptor();
    if (held >= 0) {
        return true;
    }
    const QByteArray path = QFile::encodeName(instanceLockPath());
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        // No lock to be had (no runtime folder): run, as a single copy cannot be told apart.
        VYN_LOG("The instance lock %s cannot be opened: %s", path.constData(), std::strerror(errno));
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        const QByteArray info = QByteArray::number(qint64(::getpid())) + '\n' +
                                QCoreApplication::applicationName().toUtf8() + '\n' +
                                QSysInfo::machineHostName().toUtf8() + '\n';
        if (::ftruncate(fd, 0) != 0 || ::write(fd, info.constData(), size_t(info.size())) != info.size()) {
            VYN_LOG("The instance lock %s holds no pid: %s", path.constData(), std::strerror(errno));
        }
        held = fd;
        listenForReopen();
        return true;
    }
    char text[32] = {};
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    ::close(fd);
    const long long pid = n > 0 ? std::atoll(text) : 0;
    VYN_LOG("Termenating Because another app is running (pid %lld)", pid);
    askRunningCopyToReopen();
    return false;
}

void MTProcesses::stopListeningForReopen() {
    reopenServer().reset();
}

void MTProcesses::releaseInstanceLock() {
    reopenServer().reset();
    int& held = lockDescriptor();
    if (held >= 0) {
        // Removed while still locked, so a copy that starts now makes a file of its own.
        QFile::remove(instanceLockPath());
        ::close(held);
        held = -1;
    }
}
