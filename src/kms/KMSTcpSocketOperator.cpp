#include "kms/KMSTcpSocketOperator.h"

#include <sys/socket.h>

#include "foundation/MTSocketBuffer.h"
#include "foundation/VynDeskLogger.h"

KMSTcpSocketOperator::KMSTcpSocketOperator(QString hostName, quint16 port, int connectTimeoutMs)
    : hostName_(std::move(hostName)), port_(port), connectTimeoutMs_(connectTimeoutMs) {
    connectTimer_.setSingleShot(true);
    connect(&connectTimer_, &QTimer::timeout, this, [this] {
        VYN_LOG("<%s> [%s-%d] connect timed out", qPrintable(className()), qPrintable(hostName_), port_);
        stopWithError(Error{KMSSocketOperatorErrorDomain, KMSSocketOperatorErrorConnectTimedOut,
                            QStringLiteral("The phone did not accept the connection in time.")});
    });
}

KMSTcpSocketOperator::~KMSTcpSocketOperator() {
    dropSocket();
}

void KMSTcpSocketOperator::exeStart() {
    VYN_LOG("<%s> [%s-%d] exe start =========================", qPrintable(className()),
            qPrintable(hostName_), port_);
    dropSocket();
    framer_.reset();
    tracker_.reset();
    socket_ = std::make_unique<QTcpSocket>();
    connect(socket_.get(), &QTcpSocket::connected, this, &KMSTcpSocketOperator::onConnected);
    connect(socket_.get(), &QTcpSocket::readyRead, this, &KMSTcpSocketOperator::onReadyRead);
    connect(socket_.get(), &QTcpSocket::bytesWritten, this, &KMSTcpSocketOperator::onBytesWritten);
    connect(socket_.get(), &QTcpSocket::errorOccurred, this, &KMSTcpSocketOperator::onSocketError);
    connect(socket_.get(), &QTcpSocket::disconnected, this, &KMSTcpSocketOperator::onDisconnected);
    if (connectTimeoutMs_ > 0) {
        connectTimer_.start(connectTimeoutMs_);
    }
    socket_->connectToHost(hostName_, port_);
}

void KMSTcpSocketOperator::exeStop() {
    VYN_LOG("<%s> [%s-%d] exe stop =========================", qPrintable(className()), qPrintable(hostName_),
            port_);
    connectTimer_.stop();
    dropSocket();
    framer_.reset();
    tracker_.reset();
}

void KMSTcpSocketOperator::dropSocket() {
    if (!socket_) {
        return;
    }
    // Detached first: a stop causes no further callbacks.
    socket_->disconnect(this);
    // What was written last still goes out: a stop is often the end of the mode or of the
    // application, and its last messages (the releases of keys and buttons still down on the
    // phone, the pointer back on the desktop) were written a moment before, still in the
    // socket's buffer, which an abort would throw away.
    if (socket_->state() == QAbstractSocket::ConnectedState) {
        socket_->flush();
    }
    socket_->abort();
    socket_.release()->deleteLater();
}

void KMSTcpSocketOperator::onConnected() {
    connectTimer_.stop();
    VYN_LOG("[BUFFER] socket:%p didConnectToHost:%s port:%hu", static_cast<void*>(socket_.get()),
            qPrintable(hostName_), port_);
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    MTSocketBuffer::applyRule(int(socket_->socketDescriptor()), MTSocketKind::Connected,
                              QStringLiteral("KMS %1:%2").arg(hostName_).arg(port_));
    didStart();
    onReadyRead();
}

void KMSTcpSocketOperator::onReadyRead() {
    // Exact reads: never more than the current packet still needs.
    while (socket_ && state() == Started && socket_->bytesAvailable() > 0) {
        const QByteArray bytes = socket_->read(framer_.bytesWanted());
        switch (framer_.append(bytes)) {
            case KMSPacketFramer::Status::NeedMore:
                break;
            case KMSPacketFramer::Status::BadLength:
                VYN_LOG("<%s> [%s-%d] packet length below 4", qPrintable(className()), qPrintable(hostName_),
                        port_);
                stopWithError(Error{KMSSocketOperatorErrorDomain, KMSSocketOperatorErrorBadLength,
                                    QStringLiteral("The phone sent a packet length below its header.")});
                return;
            case KMSPacketFramer::Status::Packet: {
                const QByteArray packet = framer_.takePacket();
                auto message = KMSMessage::kmsMessageWithData(packet);
                if (!message) {
                    VYN_LOG("KMS READ: refused packet type 0x%02x length %d", unsigned(uchar(packet[1])),
                            int(packet.size()));
                    break;
                }
                if (message->shouldLogMessage()) {
                    VYN_LOG("KMS READ: %s", qPrintable(message->description()));
                }
                if (delegate_) {
                    delegate_->kmsTcpSocketOperatorDidReadMessage(this, message);
                }
                break;
            }
        }
    }
}

bool KMSTcpSocketOperator::postMessage(const KMSMessage& message, qint64 tag) {
    if (state() != Started || !socket_) {
        VYN_LOG("<%s> [%s-%d] not operating!!", qPrintable(className()), qPrintable(hostName_), port_);
        return false;
    }
    const QByteArray packet = message.dataToWrite("KMS WRITE");
    if (packet.isEmpty()) {
        return false;
    }
    return postPacket(packet, tag);
}

bool KMSTcpSocketOperator::postMessageNow(const KMSMessage& message, qint64 tag) {
    if (state() != Started || !socket_) {
        VYN_LOG("<%s> [%s-%d] not operating!!", qPrintable(className()), qPrintable(hostName_), port_);
        return false;
    }
    const QByteArray packet = message.dataToWrite("KMS WRITE");
    return !packet.isEmpty() && postPacketNow(packet, tag);
}

bool KMSTcpSocketOperator::postPacket(const QByteArray& packet, qint64 tag) {
    if (state() != Started || !socket_ || packet.isEmpty()) {
        return false;
    }
    if (socket_->write(packet) != packet.size()) {
        return false;
    }
    tracker_.track(packet.size(), tag);
    return true;
}

bool KMSTcpSocketOperator::postPacketNow(const QByteArray& packet, qint64 tag, bool more) {
    if (state() != Started || !socket_ || packet.isEmpty()) {
        return false;
    }
    qsizetype sent = 0;
    if (socket_->bytesToWrite() == 0 && tracker_.pendingCount() == 0) {
        // Nothing of ours waits in the socket's buffer: the kernel's buffer is next in line.
        const ssize_t n = ::send(int(socket_->socketDescriptor()), packet.constData(), size_t(packet.size()),
                                 MSG_DONTWAIT | MSG_NOSIGNAL | (more ? MSG_MORE : 0));
        if (n == packet.size()) {
            if (delegate_) {
                delegate_->kmsTcpSocketOperatorDidWriteMessageWithTag(this, tag);
            }
            return true;
        }
        // A full buffer takes part or nothing; a broken connection is the socket's to report.
        sent = n > 0 ? qsizetype(n) : 0;
    }
    const QByteArray rest = sent > 0 ? packet.mid(sent) : packet;
    if (socket_->write(rest) != rest.size()) {
        return false;
    }
    tracker_.track(rest.size(), tag);
    return true;
}

void KMSTcpSocketOperator::onBytesWritten(qint64 count) {
    const QList<qint64> tags = tracker_.bytesWritten(count);
    for (qint64 tag : tags) {
        if (delegate_) {
            delegate_->kmsTcpSocketOperatorDidWriteMessageWithTag(this, tag);
        }
    }
}

void KMSTcpSocketOperator::onSocketError() {
    if (!socket_) {
        return;
    }
    VYN_LOG("[%s-%d] %s", qPrintable(hostName_), port_, qPrintable(socket_->errorString()));
    stopWithError(Error{KMSSocketOperatorErrorDomain, int(socket_->error()), socket_->errorString()});
}

void KMSTcpSocketOperator::onDisconnected() {
    VYN_LOG("[%s-%d]", qPrintable(hostName_), port_);
    // A close by the phone reports its error first; what is left is a close of our own.
    stop();
}

QString KMSTcpSocketOperator::localHost() const {
    return socket_ ? socket_->localAddress().toString() : QString();
}
