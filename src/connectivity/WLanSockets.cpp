#include "connectivity/WLanSockets.h"

#include <QNetworkDatagram>
#include <QStringDecoder>

#include "foundation/VynDeskLogger.h"

bool WLanUdpSender::StartWLanUdpSenderWithPort(quint16 port) {
    if (!socket_.bind(QHostAddress::AnyIPv4, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        VYN_LOG("Error binding: %s", qPrintable(socket_.errorString()));
        return false;
    }
    // Answers to this port are not read; pending datagrams are dropped so none pile up.
    connect(&socket_, &QUdpSocket::readyRead, this, [this] {
        while (socket_.hasPendingDatagrams()) {
            socket_.receiveDatagram(0);
        }
    });
    return true;
}

bool WLanUdpSender::SendUdpMsgDataToHost(const QByteArray& data, const QHostAddress& host, quint16 port) {
    return socket_.writeDatagram(data, host, port) == data.size();
}

void WLanUdpSender::StopWLanUdpSender() {
    socket_.disconnect(this);
    socket_.close();
}

bool WLanUdpReceiver::StartWLanUdpReceiverWithPort(quint32 port) {
    if (port > 65535) {
        return false;
    }
    if (!socket_.bind(QHostAddress::AnyIPv4, quint16(port),
                      QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)) {
        VYN_LOG("Error starting server (bind): %s", qPrintable(socket_.errorString()));
        return false;
    }
    connect(&socket_, &QUdpSocket::readyRead, this, &WLanUdpReceiver::readPending);
    return true;
}

void WLanUdpReceiver::StopWLanUdpReceiver() {
    socket_.disconnect(this);
    socket_.close();
}

void WLanUdpReceiver::readPending() {
    while (socket_.hasPendingDatagrams()) {
        const QNetworkDatagram d = socket_.receiveDatagram(65536);
        bool v4 = false;
        const quint32 sender = d.senderAddress().toIPv4Address(&v4);
        if (!v4) {
            continue;
        }
        emit didReceiveMessageData(d.data(), QHostAddress(sender));
    }
}

WLanTcpMessageReader::WLanTcpMessageReader(QTcpSocket* socket, QObject* parent)
    : QObject(parent), socket_(socket) {
    // What the socket holds unread stays within one message, whatever the peer sends.
    socket->setReadBufferSize(kMaxMessage);
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, &WLanTcpMessageReader::finish);
    timeout_.start(kTimeoutMs);
    connect(socket, &QTcpSocket::readyRead, this, &WLanTcpMessageReader::poll);
    connect(socket, &QTcpSocket::disconnected, this, &WLanTcpMessageReader::finish);
    QTimer::singleShot(0, this, &WLanTcpMessageReader::poll);
}

void WLanTcpMessageReader::poll() {
    if (done_ || !socket_) {
        return;
    }
    data_ += socket_->read(kMaxMessage - data_.size());
    if (data_.endsWith('\n') || data_.size() >= kMaxMessage) {
        finish();
    }
}

void WLanTcpMessageReader::finish() {
    if (done_) {
        return;
    }
    if (socket_) {
        data_ += socket_->read(kMaxMessage - data_.size());
    }
    done_ = true;
    timeout_.stop();
    emit finished(data_);
}

WLanTcpReceiver::~WLanTcpReceiver() {
    StopWLanTcpReceiver();
}

bool WLanTcpReceiver::StartWLanTcpReceiverWithPort(quint16 port) {
    if (!server_.listen(QHostAddress::AnyIPv4, port)) {
        VYN_LOG("Error binding: %s", qPrintable(server_.errorString()));
        return false;
    }
    connect(&server_, &QTcpServer::newConnection, this, &WLanTcpReceiver::accept);
    return true;
}

void WLanTcpReceiver::StopWLanTcpReceiver() {
    server_.disconnect(this);
    server_.close();
    for (auto& c : clients_) {
        if (c) {
            c->disconnect(this);
            c->abort();
            c->deleteLater();
        }
    }
    clients_.clear();
}

void WLanTcpReceiver::accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Connections that are closed (or closing) no longer count.
        std::erase_if(clients_, [](const QPointer<QTcpSocket>& c) {
            return c.isNull() || c->state() != QAbstractSocket::ConnectedState;
        });
        if (int(clients_.size()) >= kMaxClients) {
            VYN_LOG("TCP Receiver refused client %s:%hu: %d connections open",
                    qPrintable(socket->peerAddress().toString()), socket->peerPort(), kMaxClients);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        VYN_LOG("TCP Receiver Accepted client %s:%hu", qPrintable(socket->peerAddress().toString()),
                socket->peerPort());
        clients_.emplace_back(socket);
        bool v4 = false;
        const QHostAddress peer(socket->peerAddress().toIPv4Address(&v4));
        auto* reader = new WLanTcpMessageReader(socket, socket);
        connect(reader, &WLanTcpMessageReader::finished, this, [this, socket, peer, v4](QByteArray data) {
            // The connection carries one message: it is closed before the message is handed on,
            // since a handler may stop the receiver.
            socket->abort();
            socket->deleteLater();
            // Only a trailing line end is the phone's framing; the message itself is kept whole.
            if (data.endsWith("\r\n")) {
                data.chop(2);
            } else if (data.endsWith('\n')) {
                data.chop(1);
            }
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString text = decoder(data);
            if (decoder.hasError()) {
                VYN_LOG("Error converting received data into UTF-8 String");
                return;
            }
            if (v4) {
                emit didReceiveMessage(text, peer);
            }
        });
    }
}

bool WLanTcpSender::StartWLanTcpSenderToHostOnPortWithMsg(const QHostAddress& host, quint16 port,
                                                          const QString& message) {
    if (host.isNull() || port == 0) {
        VYN_LOG("Error connect to : %s: %s", qPrintable(host.toString()), "no address");
        return false;
    }
    message_ = message;
    host_ = host;
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        auto* reader = new WLanTcpMessageReader(&socket_, this);
        connect(reader, &WLanTcpMessageReader::finished, this, [this](const QByteArray& data) {
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString text = decoder(data);
            if (!decoder.hasError() && !data.isEmpty()) {
                emit didReceiveMessage(text);
            }
        });
        const QByteArray bytes = message_.toUtf8();
        socket_.write(bytes);
        connect(&socket_, &QTcpSocket::bytesWritten, this, [this] {
            if (socket_.bytesToWrite() == 0) {
                VYN_LOG("Write message: %s", qPrintable(message_));
                emit didFinish();
            }
        });
    });
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError) {
            VYN_LOG("Error connect to : %s: %s", qPrintable(host_.toString()),
                    qPrintable(socket_.errorString()));
        }
    });
    socket_.connectToHost(host, port);
    return true;
}

void WLanTcpSender::StopWLanTcpSender() {
    socket_.disconnect(this);
    socket_.abort();
}
