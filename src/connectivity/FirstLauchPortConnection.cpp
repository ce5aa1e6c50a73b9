#include "connectivity/FirstLauchPortConnection.h"

#include <QTcpSocket>

#include "foundation/VynDeskLogger.h"

FirstLauchPortConnection& FirstLauchPortConnection::sharedInstance() {
    static FirstLauchPortConnection* instance = new FirstLauchPortConnection();
    return *instance;
}

FirstLauchPortConnection::FirstLauchPortConnection(FirstLaunchServices* view, quint16 port, QObject* parent)
    : QObject(parent), view_(view), port_(port) {}

FirstLauchPortConnection::~FirstLauchPortConnection() {
    for (auto& server : servers_) {
        server->disconnect(this);
    }
    servers_.clear();
}

bool FirstLauchPortConnection::startBroadcast(const QList<QHostAddress>& addresses) {
    started_ = true;
    return listen(addresses);
}

void FirstLauchPortConnection::codeShown(const QList<QHostAddress>& addresses) {
    if (started_) {
        listen(addresses);
    }
}

void FirstLauchPortConnection::stop() {
    started_ = false;
    closeListeners();
}

bool FirstLauchPortConnection::listen(const QList<QHostAddress>& addresses) {
    closeListeners();
    quint16 port = port_;
    for (const QHostAddress& address : addresses) {
        auto server = std::make_unique<QTcpServer>();
        if (!server->listen(address, port)) {
            VYN_LOG("Unable to create socket");
            continue;
        }
        // Every address of one code listens on the same port, chosen once when 0 was asked for.
        port = server->serverPort();
        QTcpServer* raw = server.get();
        connect(raw, &QTcpServer::newConnection, this, [this, raw] { accepted(raw); });
        servers_.push_back(std::move(server));
    }
    boundPort_ = servers_.empty() ? 0 : port;
    if (servers_.empty()) {
        VYN_LOG("Unable to create socket");
        return false;
    }
    return true;
}

void FirstLauchPortConnection::closeListeners() {
    for (auto& server : servers_) {
        server->disconnect(this);
        server->close();
        server.release()->deleteLater();  // may be the sender of the signal being handled
    }
    servers_.clear();
}

void FirstLauchPortConnection::accepted(QTcpServer* server) {
    QTcpSocket* socket = server->nextPendingConnection();
    if (!socket) {
        return;
    }
    QHostAddress peer = socket->peerAddress();
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    if (isV4) {
        peer = QHostAddress(v4);  // an IPv4-mapped peer is reported in its IPv4 form
    }
    socket->abort();
    socket->deleteLater();
    // One phone per code: close every listener before anything else can be accepted.
    closeListeners();
    const QString address = peer.toString();
    VYN_LOG("QR listener accepted a phone");
    emit phoneConnected(address);
    if (view_) {
        view_->willConnectByQRImage({{QStringLiteral("ip"), address}});
    }
}
