#include "deviceevents/IDCTransport.h"

#include "foundation/MTSocketBuffer.h"
#include "foundation/VynDeskLogger.h"

Error idcError(int code, const QString& description) {
    return Error{IDCErrorDomain, code, description};
}

// ---- shared ----

IDCConnectionOperator::IDCConnectionOperator(QString encryptKey, IDCCodecContext context,
                                             IDCTimeouts timeouts)
    : encryptKey_(std::move(encryptKey)),
      context_(std::move(context)),
      timeouts_(timeouts),
      timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
}

IDCConnectionOperator::~IDCConnectionOperator() {
    releaseSocket();
}

void IDCConnectionOperator::exeStop() {
    disarmTimer();
    releaseSocket();
}

void IDCConnectionOperator::attachSocket(QTcpSocket* socket) {
    socket_ = socket;
    socket->setParent(nullptr);
    connect(socket, &QTcpSocket::connected, this, [this] { onConnected(); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this] { onBytesWritten(); });
    connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
    connect(socket, &QTcpSocket::errorOccurred, this, &IDCConnectionOperator::handleError);
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        if (!closedReported_) {
            closedReported_ = true;
            onClosed(std::nullopt);
        }
    });
}

void IDCConnectionOperator::handleError(QAbstractSocket::SocketError error) {
    if (closedReported_) {
        return;
    }
    closedReported_ = true;
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onClosed(std::nullopt);
        return;
    }
    onClosed(idcError(IDCErrorSocket, socket_ ? socket_->errorString() : QStringLiteral("socket error")));
}

void IDCConnectionOperator::releaseSocket() {
    if (!socket_) {
        return;
    }
    QTcpSocket* socket = socket_;
    socket_ = nullptr;
    socket->disconnect(this);
    // A graceful close: bytes already handed to the kernel still reach the phone.
    socket->close();
    socket->deleteLater();
}

void IDCConnectionOperator::armTimer(int ms, int errorCode, const QString& what) {
    timer_->disconnect();
    connect(timer_, &QTimer::timeout, this, [this, errorCode, what] {
        VYN_LOG("%s: %s timed out", qPrintable(className()), qPrintable(what));
        // Ended from the event loop, not inside the timer's own signal: the stop may release
        // this operator, and its timer with it.
        QMetaObject::invokeMethod(
            this,
            [this, errorCode, what] { finish(idcError(errorCode, what + QStringLiteral(" timed out"))); },
            Qt::QueuedConnection);
    });
    timer_->start(std::max(ms, 1));
}

void IDCConnectionOperator::disarmTimer() {
    timer_->stop();
}

void IDCConnectionOperator::finish(const OptionalError& error) {
    disarmTimer();
    stopWithError(error);
}

// ---- outgoing: event sender and requestor ----

IDCOutgoingOperator::IDCOutgoingOperator(std::shared_ptr<IDCMessage> message, QString host, quint16 port,
                                         QString encryptKey, IDCCodecContext context, IDCTimeouts timeouts,
                                         QString role)
    : IDCConnectionOperator(std::move(encryptKey), std::move(context), timeouts),
      message_(std::move(message)),
      host_(std::move(host)),
      port_(port),
      role_(std::move(role)),
      connectCall_(this) {}

void IDCOutgoingOperator::exeStart() {
    attachSocket(new QTcpSocket);
    didStart();
    connectCall_.schedule(0.0, [this] { connectToPhone(); });
}

void IDCOutgoingOperator::exeStop() {
    connectCall_.cancel();
    IDCConnectionOperator::exeStop();
}

void IDCOutgoingOperator::connectToPhone() {
    armTimer(timeouts_.connectMs, IDCErrorConnectTimedOut, QStringLiteral("connect"));
    socket_->connectToHost(host_, port_);
}

void IDCOutgoingOperator::onConnected() {
    VYN_LOG("[BUFFER] socket:%p didConnectToHost:%s port:%hu", static_cast<void*>(socket_.data()),
            qPrintable(host_), port_);
    MTSocketBuffer::applyRule(int(socket_->socketDescriptor()), MTSocketKind::Connected, role_);
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QString whyNot;
    const auto packet = message_->packetData(encryptKey_, context_, &whyNot);
    if (!packet) {
        finish(idcError(IDCErrorPacketRefused, whyNot));
        return;
    }
    armTimer(timeouts_.writeMs, IDCErrorWriteTimedOut, QStringLiteral("write"));
    writing_ = true;
    socket_->write(*packet);
    didWritePacket();
}

// ---- event sender ----

IDCEventSender::IDCEventSender(std::shared_ptr<IDCMessage> message, QString host, quint16 port,
                               QString encryptKey, IDCCodecContext context, IDCTimeouts timeouts)
    : IDCOutgoingOperator(std::move(message), std::move(host), port, std::move(encryptKey),
                          std::move(context), timeouts, QStringLiteral("IDC sender")) {}

void IDCEventSender::didWritePacket() {
    if (delegate_) {
        delegate_->idcEventSenderDidWrite(this);
    }
}

void IDCEventSender::onBytesWritten() {
    if (!writing_ || !socket_ || socket_->bytesToWrite() > 0) {
        return;
    }
    if (message_->shouldLogMessage()) {
        VYN_LOG("IDC WRITE: %s", qPrintable(message_->logSummary()));
    }
    releaseSocket();
    QPointer<IDCEventSender> self(this);
    if (delegate_) {
        delegate_->idcEventSenderDidFinish(this);
    }
    if (self) {
        finish(std::nullopt);
    }
}

void IDCEventSender::onClosed(const OptionalError& socketError) {
    VYN_LOG("Enter");
    // Closed before the packet was written: the message did not go, whatever the socket says.
    finish(socketError ? socketError
                       : idcError(IDCErrorClosedEarly, QStringLiteral("closed before written")));
}

// ---- requestor ----

IDCRequestor::IDCRequestor(std::shared_ptr<IDCMessage> message, QString host, quint16 port,
                           QString encryptKey, IDCCodecContext context, IDCTimeouts timeouts)
    : IDCOutgoingOperator(std::move(message), std::move(host), port, std::move(encryptKey),
                          std::move(context), timeouts, QStringLiteral("IDC requestor")) {}

QString IDCRequestor::localHost() const {
    return socket_ ? socket_->localAddress().toString() : QString();
}

void IDCRequestor::onBytesWritten() {
    if (!writing_ || !socket_ || socket_->bytesToWrite() > 0) {
        return;
    }
    writing_ = false;
    if (message_->shouldLogMessage()) {
        VYN_LOG("IDC REQUESTOR WRITE: %s", qPrintable(message_->logSummary()));
    }
    awaitingReply_ = true;
    armTimer(timeouts_.replyMs, IDCErrorReplyTimedOut, QStringLiteral("reply"));
    onReadyRead();
}

void IDCRequestor::onReadyRead() {
    if (!awaitingReply_ || !socket_) {
        return;
    }
    while (reader_.state() != IDCPacketReader::State::Complete && socket_->bytesAvailable() > 0) {
        reader_.append(socket_->read(reader_.bytesWanted()));
    }
    if (reader_.state() != IDCPacketReader::State::Complete) {
        return;
    }
    awaitingReply_ = false;
    if (reader_.isEmptyPacket()) {
        finish(idcError(IDCErrorEmptyReply, QStringLiteral("empty reply")));
        return;
    }
    const IDCParseResult parsed = IDCMessage::idcMessageWithData(reader_.body(), encryptKey_, context_);
    if (!parsed.message) {
        finish(idcError(IDCErrorInvalidMessage, parsed.error));
        return;
    }
    if (parsed.message->shouldLogMessage()) {
        VYN_LOG("IDC REQUESTOR READ: %s (%d bytes)", qPrintable(parsed.message->logSummary()),
                reader_.bodyLength());
    }
    QPointer<IDCRequestor> self(this);
    if (delegate_) {
        delegate_->idcRequestorDidReceiveResponse(this, parsed.message);
    }
    if (self) {
        finish(std::nullopt);
    }
}

void IDCRequestor::onClosed(const OptionalError& socketError) {
    if (socket_ && socket_->bytesAvailable() > 0) {
        // The reply may have come with the close; reading it may end (and release) this operator.
        QPointer<IDCRequestor> self(this);
        onReadyRead();
        if (!self || state() == Stopped) {
            return;
        }
    }
    VYN_LOG("Enter");
    if (message_->shouldLogMessage()) {
        VYN_LOG("Disconnect while writing %s", qPrintable(message_->logSummary()));
    }
    // A request closed before its reply has failed, orderly close or not.
    finish(socketError ? socketError
                       : idcError(IDCErrorClosedEarly, QStringLiteral("closed before the reply")));
}

// ---- receiver ----

IDCReceiver::IDCReceiver(QTcpSocket* socket, QString encryptKey, IDCCodecContext context,
                         IDCTimeouts timeouts)
    : IDCConnectionOperator(std::move(encryptKey), std::move(context), timeouts) {
    attachSocket(socket);
}

void IDCReceiver::exeStart() {
    didStart();
    if (state() != Started) {
        return;
    }
    armTimer(timeouts_.receiveMs, IDCErrorReceiveTimedOut, QStringLiteral("receive"));
    // Bytes (and a close) may have arrived before the start; handling them may end (and release)
    // this operator.
    QPointer<IDCReceiver> self(this);
    onReadyRead();
    if (self && socket_ && state() == Started && socket_->state() != QAbstractSocket::ConnectedState) {
        onClosed(std::nullopt);
    }
}

void IDCReceiver::onReadyRead() {
    if (!socket_ || state() != Started) {
        return;
    }
    const bool wasReadingLength = reader_.state() == IDCPacketReader::State::ReadingLength;
    while (reader_.state() != IDCPacketReader::State::Complete && socket_->bytesAvailable() > 0) {
        reader_.append(socket_->read(reader_.bytesWanted()));
    }
    if (wasReadingLength && reader_.state() != IDCPacketReader::State::ReadingLength &&
        reader_.bodyLength() > 200) {
        VYN_LOG("TEST");
    }
    if (reader_.state() != IDCPacketReader::State::Complete) {
        return;
    }
    if (reader_.isEmptyPacket()) {
        // Nothing will follow a length of 0: end now rather than wait for the phone to close.
        finish(std::nullopt);
        return;
    }
    const IDCParseResult parsed = IDCMessage::idcMessageWithData(reader_.body(), encryptKey_, context_);
    if (!parsed.message) {
        finish(idcError(IDCErrorInvalidMessage, parsed.error));
        return;
    }
    if (parsed.message->subCommand == QLatin1String("PAUSE_RESUME_WFD_REQUEST")) {
        VYN_LOG("RCD %s", qPrintable(QStringLiteral("socket: localport %1 connectedPort %2")
                                         .arg(socket_->localPort())
                                         .arg(socket_->peerPort())));
    }
    if (parsed.message->shouldLogMessage()) {
        VYN_LOG("IDC RECEIVER READ: %s (%d bytes)", qPrintable(parsed.message->logSummary()),
                reader_.bodyLength());
    }
    QPointer<IDCReceiver> self(this);
    if (delegate_) {
        delegate_->idcReceiverDidReceiveMessage(this, parsed.message);
    }
    if (self) {
        finish(std::nullopt);
    }
}

void IDCReceiver::onClosed(const OptionalError&) {
    QPointer<IDCReceiver> self(this);
    if (socket_ && socket_->bytesAvailable() > 0) {
        onReadyRead();
    }
    if (self && state() == Started) {
        VYN_LOG("Enter");
        finish(std::nullopt);
    }
}
