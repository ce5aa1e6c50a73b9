// The channel's life cycle: listening, the connect request, the posting queue,
// the alive check, incoming connections and the graceful stop with its
// disconnect event.
#include "deviceevents/IDCCommunicator.h"

#include <QHostAddress>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "deviceevents/IDCSessionMessages.h"
#include "foundation/MTSocketBuffer.h"
#include "foundation/VynDeskLogger.h"
#include "mainchannel/MCMemoryUserDefaults.h"

namespace {

// The default clock of the alive check: a main-thread timer.
class QtAliveTimer : public IDCAliveTimer {
public:
    void start(int intervalMs, std::function<void()> tick) override {
        timer_.reset(new QTimer);
        QObject::connect(timer_.get(), &QTimer::timeout, std::move(tick));
        timer_->start(intervalMs);
    }
    void stop() override { timer_.reset(); }

private:
    std::unique_ptr<QTimer> timer_;
};

bool sameAddress(const QHostAddress& a, const QHostAddress& b) {
    return a.isEqual(b, QHostAddress::ConvertV4MappedToIPv4);
}

}  // namespace

IDCCommunicator::IDCCommunicator(std::shared_ptr<MCConnectionRecord> connectionInfo, IDCServices services,
                                 IDCCommunicatorConfig config, CryptoppUtil* crypto)
    : connectionInfo_(std::move(connectionInfo)),
      services_(services),
      config_(config),
      crypto_(crypto),
      aliveTimer_(std::make_unique<QtAliveTimer>()),
      forward_(new ForwardWaiter(
          config.phonePort,
          [record = connectionInfo_, port = config.phonePort] {
              if (record->connectionType() == LoomWireConnectionTypeUSB) {
                  record->listeningInfoForPort(38001);
              }
              return record->connectionInfoForPort(port);
          },
          connectionInfo_ && connectionInfo_->forwardsWaitForDaemon(), this)),
      stopCall_(this),
      disconnectRetry_(this) {
    if (!services_.systemInfo) {
        builtInSystemInfo_ = std::make_unique<MCSystemInfo>();
    }
    if (!services_.userDefaults) {
        builtInDefaults_ = std::make_unique<MCMemoryUserDefaults>();
    }
    isEnableKeyEvent_ = true;
    isDeviceSupportTransferFolder_ = false;
}

IDCCommunicator::~IDCCommunicator() = default;

void IDCCommunicator::setAliveTimer(std::unique_ptr<IDCAliveTimer> timer) {
    if (aliveTimer_) {
        aliveTimer_->stop();
    }
    aliveTimer_ = std::move(timer);
}

MCSystemInfo& IDCCommunicator::systemInfo() const {
    return services_.systemInfo ? *services_.systemInfo : *builtInSystemInfo_;
}

QVariant IDCCommunicator::defaultsValue(const QString& key) const {
    return (services_.userDefaults ? services_.userDefaults : builtInDefaults_.get())->value(key);
}

IDCCodecContext IDCCommunicator::codecContext() const {
    IDCMainControllerServices* main = services_.mainController;
    return IDCCodecContext{crypto_, [main] { return main && main->isAuthComplete(); }};
}

int IDCCommunicator::receiverCount() const {
    int n = 0;
    for (const auto& child : childOperators()) {
        n += qobject_cast<IDCReceiver*>(child.get()) ? 1 : 0;
    }
    return n;
}

// ---- start ----

void IDCCommunicator::exeStart() {
    VYN_LOG("%s", qPrintable(className()));
    // Messages posted before the start wait in the queue for the connect reply.
    isPosting_ = false;
    disconnectSentOnce_ = false;

    // Over USB the daemon delivers the phone's connections to 38001 on the loopback address; that
    // forward and the one to the phone's port are asked for away from the main thread, and asked
    // for again until the phone's port can be reached.
    forward_->start([this](const ServiceInfo& phone) { startWithPhoneAt(phone); });
}

template <class Outgoing>
std::shared_ptr<Outgoing> IDCCommunicator::makeOutgoing(std::shared_ptr<IDCMessage> message,
                                                        const QString& host, int port,
                                                        const QString& encryptKey) {
    auto outgoing = MTOperator::create<Outgoing>(std::move(message), host, quint16(port), encryptKey,
                                                 codecContext(), config_.timeouts);
    outgoing->setDelegate(this);
    return outgoing;
}

void IDCCommunicator::startWithPhoneAt(const ServiceInfo& phone) {
    const bool usb = connectionInfo_->connectionType() == LoomWireConnectionTypeUSB;
    QHostAddress bindAddress;
    if (usb) {
        bindAddress = QHostAddress(QHostAddress::LocalHost);
    } else {
        bindAddress = QHostAddress(connectionInfo_->value("ourIpAddress").toString());
    }
    if (bindAddress.isNull()) {
        stopWithError(idcError(IDCErrorListenFailed, QStringLiteral("no local address to listen on")));
        return;
    }
    server_ = new QTcpServer(this);
    connect(server_, &QTcpServer::newConnection, this, &IDCCommunicator::onNewConnection);
    if (!server_->listen(bindAddress, quint16(config_.listenPort))) {
        const QString why = server_->errorString();
        VYN_LOG("IDC listening on %s:%d failed: %s", qPrintable(bindAddress.toString()), config_.listenPort,
                qPrintable(why));
        stopWithError(idcError(IDCErrorListenFailed, why));
        return;
    }
    MTSocketBuffer::applyRule(int(server_->socketDescriptor()), MTSocketKind::Listening,
                              QStringLiteral("IDC listener"));

    auto requestor = makeOutgoing<IDCRequestor>(connectMessage(), phone.ipAddress, phone.port, QString());
    requestor->setShouldNotFail(true);
    connectRequestor_ = requestor.get();
    startChildOperator(requestor);

    resetBookkeeping();
}

std::shared_ptr<IDCLoomWireConnectMessage> IDCCommunicator::connectMessage() const {
    auto message = std::make_shared<IDCLoomWireConnectMessage>();
    message->serverPort = server_ ? server_->serverPort() : config_.listenPort;
    message->type = QStringLiteral("PC");
    message->net = connectionInfo_->connectionType() == LoomWireConnectionTypeUSB
                       ? QStringLiteral("USB")
                       : QStringLiteral("WIRELESS");
    message->wifiMacAddress = connectionInfo_->value("ourMacAddress").toString();
    message->name = systemInfo().hostName();
    return message;
}

void IDCCommunicator::idcRequestorDidReceiveResponse(IDCRequestor* requestor,
                                                     const std::shared_ptr<IDCMessage>& reply) {
    if (requestor != connectRequestor_) {
        return;  // replies to alive checks and other requests are read and ignored
    }
    auto* connectReply = dynamic_cast<IDCLoomWireConnectMessage*>(reply.get());
    if (!connectReply) {
        VYN_LOG("IDC connect request answered by %s", qPrintable(reply->className()));
        stopCall_.schedule(0.0, [this] {
            stopWithError(
                idcError(IDCErrorUnexpectedReply, QStringLiteral("the connect request was not answered")));
        });
        return;
    }
    processConnectMessage(*connectReply);
}

void IDCCommunicator::processConnectMessage(const IDCLoomWireConnectMessage& reply) {
    resolution_ = reply.resolution;
    if (connectionInfo_->connectionType() == LoomWireConnectionTypeUSB) {
        connectionInfo_->setValue("peerMacAddress", reply.wifiMacAddress);
    }
    const int phonePort = reply.serverPort;
    if (phonePort <= 0 || phonePort > 0xFFFF) {
        VYN_LOG("IDC connect reply names no usable port (%d)", phonePort);
        stopCall_.schedule(0.0, [this] {
            stopWithError(
                idcError(IDCErrorUnexpectedReply, QStringLiteral("no posting port in the connect reply")));
        });
        return;
    }
    const QString key = QString::number(phonePort) + reply.wifiMacAddress;
    // Over USB the record waits for the daemon to open the forward of that port: it is asked for
    // away from the main thread, and asked for again until it opens.
    const bool waits = connectionInfo_->forwardsWaitForDaemon();
    if (!waits) {
        const ServiceInfo posting = connectionInfo_->connectionInfoForPort(phonePort);
        if (ForwardWaiter::usable(posting)) {
            startPostingTo(posting, key);
            return;
        }
    }
    postingForward_ = std::make_unique<ForwardWaiter>(
        phonePort, [record = connectionInfo_, phonePort] { return record->connectionInfoForPort(phonePort); },
        waits);
    postingForward_->start([this, key](const ServiceInfo& posting) {
        startPostingTo(posting, key);
        // What was queued meanwhile goes now, unless the connect request is still finishing: its
        // end posts the queue.
        const auto children = childOperators();
        if (std::none_of(children.begin(), children.end(), [](const auto& child) {
                return qobject_cast<IDCRequestor*>(child.get()) != nullptr;
            })) {
            postQueuedMessageIfAvailable();
        }
    });
}

void IDCCommunicator::startPostingTo(const ServiceInfo& posting, const QString& encryptKey) {
    postingHost_ = posting.ipAddress;
    postingPort_ = posting.port;
    encryptKey_ = encryptKey;
    emit resolutionChanged(resolution_);

    keyboardQueue_ = MTOperator::create<IDCAsyncSingleEventQueue>(
        postingHost_, quint16(postingPort_), encryptKey_, codecContext(), config_.timeouts);
    wheelQueue_ = MTOperator::create<IDCAsyncConstantSizeEventQueue>(
        postingHost_, quint16(postingPort_), encryptKey_, codecContext(), config_.timeouts);
    startChildOperator(keyboardQueue_);
    startChildOperator(wheelQueue_);

    aliveTimer_->stop();
    aliveTimer_->start(config_.aliveIntervalMs, [this] {
        VYN_LOG("IDC alive check due");
        postAliveCheckMessage();
    });
    didStart();
}

// ---- posting ----

void IDCCommunicator::postMessage(const std::shared_ptr<IDCMessage>& message) {
    if (!message) {
        return;
    }
    postingQueue_.push_back(message);
    postQueuedMessageIfAvailable();
}

void IDCCommunicator::postMessageInHighPriority(const std::shared_ptr<IDCMessage>& message) {
    if (!message) {
        return;
    }
    postingQueue_.push_front(message);
    postQueuedMessageIfAvailable();
}

void IDCCommunicator::postAliveCheckMessage() {
    postMessageInHighPriority(std::make_shared<IDCAliveCheckMessage>());
}

void IDCCommunicator::forcePost(const std::shared_ptr<IDCMessage>& message) {
    isPosting_ = false;
    postMessageInHighPriority(message);
}

void IDCCommunicator::postQueuedMessageIfAvailable() {
    if (state() != Started || isPosting_ || postingQueue_.empty()) {
        return;
    }
    auto message = postingQueue_.front();
    postingQueue_.pop_front();
    if (message->subCommand == QLatin1String("PAUSE_RESUME_WFD_REQUEST")) {
        VYN_LOG("RCD %s", "Posting pause resume request");
    }
    isPosting_ = true;
    if (message->commandType == QLatin1String("EVENT") ||
        message->subCommand == QLatin1String("FOLDER_TRANSFER")) {
        startChildOperator(makeOutgoing<IDCEventSender>(message, postingHost_, postingPort_, encryptKey_));
    } else {
        startChildOperator(makeOutgoing<IDCRequestor>(message, postingHost_, postingPort_, encryptKey_));
    }
}

void IDCCommunicator::childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) {
    if (child == connectRequestor_) {
        connectRequestor_ = nullptr;
        if (error) {
            VYN_LOG("Failed to request IDC Message %s due to an error %s", "IDCLoomWireConnectMessage",
                    qPrintable(error->description));
        }
        // A failed connect request stops the channel (it is marked should-not-fail), and its parent
        // may release it.
        QPointer<IDCCommunicator> self(this);
        MTOperator::childOperatorDidStopWithError(child, error);
        if (self && state() == Started) {
            isPosting_ = false;
            postQueuedMessageIfAvailable();
        }
        return;
    }
    if (child == disconnectSender_) {
        disconnectSender_ = nullptr;
        if (error) {
            VYN_LOG("Failed to send IDC Message %s due to an error %s", "IDCLoomWireDisconnectMessage",
                    qPrintable(error->description));
        }
        MTOperator::childOperatorDidStopWithError(child, error);
        return;
    }
    if (auto* outgoing = qobject_cast<IDCOutgoingOperator*>(child)) {
        if (error) {
            VYN_LOG("Failed to %s IDC Message %s due to an error %s",
                    qobject_cast<IDCRequestor*>(child) ? "request" : "send",
                    qPrintable(outgoing->message()->className()), qPrintable(error->description));
        }
        QPointer<IDCCommunicator> self(this);
        MTOperator::childOperatorDidStopWithError(child, error);
        if (self) {
            isPosting_ = false;
            postQueuedMessageIfAvailable();
        }
        return;
    }
    if (qobject_cast<IDCReceiver*>(child) && error) {
        VYN_LOG("Failed to service IDC incoming connection due to an error %s",
                qPrintable(error->description));
    }
    MTOperator::childOperatorDidStopWithError(child, error);
}

// ---- incoming connections ----

bool IDCCommunicator::isPhoneAddress(const QHostAddress& peer) const {
    if (connectionInfo_->connectionType() == LoomWireConnectionTypeUSB) {
        return sameAddress(peer, QHostAddress(QHostAddress::LocalHost));
    }
    const QHostAddress phone(connectionInfo_->value("peerIpAddress").toString());
    return !phone.isNull() && sameAddress(peer, phone);
}

void IDCCommunicator::onNewConnection() {
    while (server_ && server_->hasPendingConnections()) {
        QTcpSocket* socket = server_->nextPendingConnection();
        const int s = state();
        QString refusal;
        if (s != Started && s != SettingUp) {
            refusal = QStringLiteral("the channel is stopping");
        } else if (!isPhoneAddress(socket->peerAddress())) {
            refusal = QStringLiteral("not the phone's address");
        } else if (receiverCount() >= config_.maxReceivers) {
            refusal = QStringLiteral("too many connections at once");
        }
        if (!refusal.isEmpty()) {
            VYN_LOG("IDC incoming connection from %s refused: %s",
                    qPrintable(socket->peerAddress().toString()), qPrintable(refusal));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const auto result = MTSocketBuffer::applyRule(int(socket->socketDescriptor()), MTSocketKind::Accepted,
                                                      QStringLiteral("IDC receiver"));
        VYN_LOG("[BUFFER] didAcceptNewSocket:%p fd:%d result %d %d", static_cast<void*>(socket),
                int(socket->socketDescriptor()), result.sendResult, result.receiveResult);
        auto receiver =
            MTOperator::create<IDCReceiver>(socket, encryptKey_, codecContext(), config_.timeouts);
        receiver->setDelegate(this);
        startChildOperator(receiver);
    }
}

void IDCCommunicator::idcReceiverDidReceiveMessage(IDCReceiver*, const std::shared_ptr<IDCMessage>& message) {
    didReadMessage(message);
}

// ---- stop ----

void IDCCommunicator::sendDisconnect() {
    auto message = std::make_shared<IDCLoomWireDisconnectMessage>();
    message->stopReason = QStringLiteral("BY_PTL");
    message->name = systemInfo().hostName();
    message->wifiMacAddress = connectionInfo_->value("ourMacAddress").toString();
    auto sender = makeOutgoing<IDCEventSender>(message, postingHost_, postingPort_, encryptKey_);
    disconnectSender_ = sender.get();
    disconnectSentOnce_ = true;
    startChildOperator(sender);
}

void IDCCommunicator::idcEventSenderDidFinish(IDCEventSender* sender) {
    if (sender != disconnectSender_) {
        return;
    }
    disconnectSender_ = nullptr;
    // The stop completes once the sender has gone; during a graceful stop the framework then
    // runs the graceful step again, which ends it.
    disconnectDelivered_ = true;
    if (state() != TearingDown) {
        stopCall_.schedule(0.0, [this] { stop(); });
    }
}

void IDCCommunicator::exeGraceStop() {
    aliveTimer_->stop();
    postingQueue_.clear();
    if (disconnectDelivered_ || postingHost_.isEmpty() || postingPort_ < 1) {
        MTOperator::exeGraceStop();
        return;
    }
    if (!disconnectSentOnce_) {
        sendDisconnect();
    } else {
        // Retried until written or the grace time is over, with a breath between attempts.
        disconnectRetry_.schedule(config_.disconnectRetryMs / 1000.0, [this] {
            if (state() == TearingDown) {
                sendDisconnect();
            }
        });
    }
}

void IDCCommunicator::exeStop() {
    VYN_LOG("%s", qPrintable(className()));
    forward_->stop();
    if (postingForward_) {
        postingForward_->stop();
    }
    if (aliveTimer_) {
        aliveTimer_->stop();
    }
    stopCall_.cancel();
    disconnectRetry_.cancel();
    postingQueue_.clear();
    isPosting_ = false;
    keyboardQueue_.reset();
    wheelQueue_.reset();
    if (server_) {
        server_->disconnect(this);
        server_->close();
        server_->deleteLater();
        server_ = nullptr;
    }
    postingHost_.clear();
    postingPort_ = 0;
    encryptKey_.clear();
    connectRequestor_ = nullptr;
    disconnectSender_ = nullptr;
    disconnectDelivered_ = false;
}
