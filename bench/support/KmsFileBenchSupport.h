// What the file benchmarks of the keyboard/mouse channel share: the 100 MiB file they move, kept
// in memory where the machine offers it, the desktop's side of the controller, its settings on
// 127.0.0.1, and the plain TCP copy of the same bytes that each figure stands beside.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>

#include "kms/KMSController.h"

namespace filebench {

inline constexpr qint64 kBytes = 100LL * 1024 * 1024;

// Where the controller puts what the phone sends.
class Folder : public TLTransferServices {
public:
    void chooseDestinationDirectory(std::function<void(const QString&)> chosen) override {
        QTimer::singleShot(0, [chosen = std::move(chosen), f = folder] { chosen(f); });
    }
    QString folder;
};

class Services : public KMSControllerServices {
public:
    TLTransferServices* transferServices() override { return &folder; }
    Folder folder;
};

// The 100 MiB files live in memory where the machine offers it: the figures are about the
// channel, and a shared disk under other work would make them about the disk. `name` starts the
// folder's name.
inline QString inMemoryFolderTemplate(const QString& name) {
    const QString leaf = name + QStringLiteral("-XXXXXX");
    return QFileInfo(QStringLiteral("/dev/shm")).isDir() ? QStringLiteral("/dev/shm/") + leaf
                                                         : QDir::tempPath() + '/' + leaf;
}

// kBytes of a pattern that no compression or sparse file makes cheaper.
inline bool writeBigFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        return false;
    }
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i) {
        block[i] = char(i * 31 + (i >> 11));
    }
    for (qint64 left = kBytes; left > 0; left -= block.size()) {
        if (f.write(block) != block.size()) {
            return false;
        }
    }
    return true;
}

inline double mbPerSecond(qint64 bytes, qint64 ns) {
    return double(bytes) / (double(ns) / 1e9) / 1e6;
}

// The controller's settings for a phone on 127.0.0.1 (as over a USB forward), on one display.
inline KMSControllerConfig controllerConfig(quint16 mainPort, quint16 filePort) {
    KMSControllerConfig config;
    config.communicator.mainPort = mainPort;
    config.communicator.filePort = filePort;
    config.communicator.hostOverride = QStringLiteral("127.0.0.1");
    config.screenManager.displays = [] {
        return QList<std::pair<QString, QRectF>>{{"A", {0, 0, 1920, 1080}}};
    };
    return config;
}

// The same bytes over one plain TCP connection on loopback in this process, paced by the
// writer's buffer: the link's own speed on this machine, now. `wait` turns the caller's loop
// until its condition holds or its bound passes. The nanoseconds it took, or -1.
inline qint64 plainTcpCopyNs(const std::function<bool(const std::function<bool()>&)>& wait) {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    QTcpSocket client;
    qint64 received = 0;
    QTcpSocket* peer = nullptr;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&] { received += peer->readAll().size(); });
    });
    const QByteArray block(64 * 1024, 'x');
    qint64 sent = 0;
    auto pump = [&] {
        while (sent < kBytes && client.bytesToWrite() < (1 << 20)) {
            client.write(block);
            sent += block.size();
        }
    };
    QObject::connect(&client, &QTcpSocket::bytesWritten, pump);
    QObject::connect(&client, &QTcpSocket::connected, pump);
    QElapsedTimer t;
    t.start();
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    if (!wait([&] { return received >= kBytes; })) {
        return -1;
    }
    return t.nsecsElapsed();
}

}  // namespace filebench
