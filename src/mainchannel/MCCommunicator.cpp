#include "mainchannel/MCCommunicator.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QSysInfo>
#include <QThread>
#include <QUrl>

#include "foundation/VynDeskLogger.h"
#include "foundation/VynUtility.h"
#include "mainchannel/CryptoppUtil.h"
#include "mainchannel/MCAuthenticationMessages.h"
#include "mainchannel/MCConnectionMessages.h"
#include "mainchannel/MCPhoneEventMessages.h"

namespace {

constexpr int kFarewellTag = 99;
constexpr int kSocketBufferSize = 1048576;

// User defaults kept in memory when the application gives no store.
class MemoryDefaults : public MCUserDefaults {
public:
    QVariant value(const QString& key) const override { return values_.value(key); }
    void setValue(const QString& key, const QVariant& value) override { values_.insert(key, value); }
    void remove(const QString& key) override { values_.remove(key); }

private:
    QVariantMap values_;
};

// A setting read as a boolean; when absent it is written as true and read as true.
bool boolSettingDefaultingTrue(const QVariant& value, bool* absent) {
    *absent = !value.isValid();
    return *absent ? true : value.toBool();
}

}  // namespace

// ---- the built-in system information ----

QString MCSystemInfo::hostName() const {
    return QHostInfo::localHostName();
}

QString MCSystemInfo::macAddressWithIpAddressDelimeter(const QString& ipAddress,
                                                       const QString& delimiter) const {
    const QHostAddress wanted(ipAddress);
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            if (entry.ip().isEqual(wanted, QHostAddress::ConvertV4MappedToIPv4)) {
                QString mac = iface.hardwareAddress().toUpper();
                return mac.replace(":", delimiter);
            }
        }
    }
    return {};
}

QString MCSystemInfo::operatingSystemVersionString() const {
    // The shape the phone expects: "Version <number> (<build>)".
    return QStringLiteral("Version %1 (Kernel %2)")
        .arg(QSysInfo::productVersion(), QSysInfo::kernelVersion());
}

QString MCSystemInfo::applicationShortVersion() const {
    return VynUtility::getVynVersion();
}

// ---- life ----

MCCommunicator::MCCommunicator(std::shared_ptr<MCConnectionRecord> connectionInfo, MCServices services,
                               MCCommunicatorConfig config, CryptoppUtil* crypto)
    : connectionInfo_(std::move(connectionInfo)),
      services_(services),
      config_(config),
      crypto_(crypto ? crypto : &CryptoppUtil::sharedInstance()),
      heartbeatTimer_(new QTimer(this)),
      watchdogTimer_(new QTimer(this)),
      reconnectCall_(this),
      didStartCall_(this),
      listAppCall_(this),
      mediaShareCall_(this),
      pairingTimeout_(this) {
    if (!services_.systemInfo) {
        builtInSystemInfo_ = std::make_unique<MCSystemInfo>();
    }
    if (!services_.userDefaults) {
        builtInDefaults_ = std::make_unique<MemoryDefaults>();
    }
    heartbeatTimer_->setTimerType(Qt::PreciseTimer);
    watchdogTimer_->setTimerType(Qt::PreciseTimer);
    connect(heartbeatTimer_, &QTimer::timeout, this, [this] { postConnectCheckMessage(); });
    connect(watchdogTimer_, &QTimer::timeout, this, [this] { watchdogTick(); });
    if (services_.phoneEvents && connectionInfo_) {
        services_.phoneEvents->setConnectionType(connectionInfo_->connectionType() ==
                                                         LoomWireConnectionTypeWifi
                                                     ? connectionInfo_->value("peerIpAddress").toString()
                                                     : QStringLiteral("127.0.0.1"));
    }
}

MCCommunicator::~MCCommunicator() {
    VYN_LOG("#### Dealloc %s", qPrintable(className()));
    reconnectCall_.cancel();
    didStartCall_.cancel();
    listAppCall_.cancel();
    mediaShareCall_.cancel();
    pairingTimeout_.cancel();
    if (services_.phoneEvents) {
        services_.phoneEvents->setConnectionType(QStringLiteral("127.0.0.1"));
    }
}

MCSystemInfo& MCCommunicator::systemInfo() const {
    return services_.systemInfo ? *services_.systemInfo : *builtInSystemInfo_;
}

QVariant MCCommunicator::defaultsValue(const QString& key) const {
    return (services_.userDefaults ? services_.userDefaults : builtInDefaults_.get())->value(key);
}

void MCCommunicator::setDefaultsValue(const QString& key, const QVariant& value) {
    (services_.userDefaults ? services_.userDefaults : builtInDefaults_.get())->setValue(key, value);
}

void MCCommunicator::removeDefaultsValue(const QString& key) {
    (services_.userDefaults ? services_.userDefaults : builtInDefaults_.get())->remove(key);
}

QString MCCommunicator::phoneHost() const {
    if (connectionInfo_ && connectionInfo_->connectionType() == LoomWireConnectionTypeWifi) {
        return connectionInfo_->value("peerIpAddress").toString();
    }
    return QStringLiteral("127.0.0.1");
}

void MCCommunicator::exeStart() {
    VYN_LOG("%s", qPrintable(className()));
    sequenceNumber_ = 1;
    createSocket();
    const ServiceInfo where = connectionInfo_->connectionInfoForPort(config_.phonePort);
    currentAddr_ = where.ipAddress;
    currentPort_ = where.port;
    connectSocket();
    responseData_.clear();
    downloadIconCount_ = 0;
}

void MCCommunicator::exeStop() {
    VYN_LOG("%s", qPrintable(className()));
    reconnectCall_.cancel();
    didStartCall_.cancel();
    listAppCall_.cancel();
    mediaShareCall_.cancel();
    pairingTimeout_.cancel();
    downloadIconCount_ = 0;
    responseData_.clear();
    stopAliveCheck();
    if (socket_) {
        detachSocket();
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    reader_.reset();
    observingNotifications_ = false;
    farewellPending_ = false;
    VYN_LOG("%s done", qPrintable(className()));
}

void MCCommunicator::exeGraceStop() {
    postFinishApp();
}

void MCCommunicator::didStart() {
    connectionCheckThread();
    observingNotifications_ = true;
    MTOperator::didStart();
}

// ---- socket ----

void MCCommunicator::createSocket() {
    if (socket_) {
        detachSocket();
        socket_->abort();
        socket_->deleteLater();
    }
    socket_ = new QTcpSocket(this);
    attachSocket();
}

void MCCommunicator::attachSocket() {
    connect(socket_, &QTcpSocket::connected, this, &MCCommunicator::onConnected);
    connect(socket_, &QTcpSocket::readyRead, this, &MCCommunicator::onReadyRead);
    connect(socket_, &QTcpSocket::bytesWritten, this, &MCCommunicator::onBytesWritten);
    connect(socket_, &QTcpSocket::errorOccurred, this, &MCCommunicator::onSocketError);
    connect(socket_, &QTcpSocket::disconnected, this, &MCCommunicator::onSocketClosed);
}

void MCCommunicator::detachSocket() {
    if (socket_) {
        socket_->disconnect(this);
    }
}

void MCCommunicator::connectSocket() {
    socketWasConnected_ = false;
    closeHandled_ = false;
    lastSocketError_.reset();
    reader_ = std::make_unique<MCFrameReader>(config_.maxFrameLength);
    socket_->connectToHost(currentAddr_, quint16(currentPort_ & 0xFFFF));
}

void MCCommunicator::restartMCSocket() {
    VYN_LOG("%s", qPrintable(className()));
    if (!services_.session || !services_.session->shouldConnectAgain()) {
        VYN_LOG("No need to Connect Again");
        return;
    }
    detachSocket();
    socket_->abort();
    if (currentPort_ < 1) {
        VYN_LOG("Previously port had a problem, requesting for 15000 again");
        const ServiceInfo where = connectionInfo_->connectionInfoForPort(config_.phonePort);
        currentAddr_ = where.ipAddress;
        currentPort_ = where.port;
    }
    attachSocket();
    connectSocket();
    VYN_LOG("Current address: %s Port: %d", qPrintable(currentAddr_), currentPort_);
}

void MCCommunicator::applyBufferSizes() {
    const qintptr fd = socket_->socketDescriptor();
    if (fd < 1) {
        VYN_LOG("[BUFFER] fd: %d", int(fd));
        return;
    }
    socket_->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kSocketBufferSize);
    socket_->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kSocketBufferSize);
    VYN_LOG("[BUFFER] didConnectToHost:%s fd:%d result %d %d", qPrintable(currentAddr_), int(fd),
            socket_->socketOption(QAbstractSocket::SendBufferSizeSocketOption).toInt(),
            socket_->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt());
}

void MCCommunicator::onConnected() {
    socketWasConnected_ = true;
    VYN_LOG("socket:%p didConnectToHost:%s port:%hu", static_cast<void*>(socket_.data()),
            qPrintable(currentAddr_), quint16(currentPort_));
    applyBufferSizes();
    // A control channel of small messages: no Nagle delay on requests and heartbeats.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const QString local = socket_->localAddress().toString();
    connectionInfo_->setValue("ourIpAddress", local);
    connectionInfo_->setValue("ourMacAddress", systemInfo().macAddressWithIpAddressDelimeter(local, ":"));
    crypto_->initValueMyDomain();
    // Pairing is bounded: a phone that stops answering does not hold the channel forever.
    pairingTimeout_.schedule(config_.pairingTimeoutMs / 1000.0, [this] {
        if (!isAuthenticationComplete_) {
            VYN_LOG("Pairing did not complete within %d ms", config_.pairingTimeoutMs);
            stopWithError(Error{MCCommunicatorErrorDomain, MCCommunicatorErrorPairingTimedOut,
                                QStringLiteral("Pairing with the phone did not complete in time.")});
        }
    });
    postAuthenticationMessage_01();
}

void MCCommunicator::onReadyRead() {
    didConnected_ = true;
    if (!reader_ || !socket_) {
        VYN_LOG("Reading stops here: the channel has stopped");
        return;
    }
    reader_->append(socket_->readAll());
    while (reader_ && socket_) {
        std::optional<MCFrame> frame = reader_->next();
        if (!frame) {
            break;
        }
        bool encrypted = false;
        QString reason;
        auto message = MCFrameCodec::messageWithPayload(frame->payload, isAuthenticationComplete_, *crypto_,
                                                        &encrypted, &reason);
        isMessageEncrypted_ = encrypted;
        if (!message) {
            VYN_LOG("Decode json failured!! (%s)", qPrintable(reason));
            continue;
        }
        didReadMessage(message);
    }
    if (reader_ && reader_->failed()) {
        VYN_LOG("Frame of %u bytes is above the limit of %u; closing the main channel",
                reader_->failedLength(), config_.maxFrameLength);
        stopWithError(Error{MCCommunicatorErrorDomain, MCCommunicatorErrorFrameTooLarge,
                            QStringLiteral("The phone sent a frame above the size limit.")});
    }
}

void MCCommunicator::onBytesWritten() {
    if (farewellPending_ && socket_ && socket_->bytesToWrite() == 0) {
        farewellPending_ = false;
        stopWithError(std::nullopt);
    }
}

void MCCommunicator::onSocketError(QAbstractSocket::SocketError error) {
    if (error != QAbstractSocket::RemoteHostClosedError && socket_) {
        lastSocketError_ = Error{QStringLiteral("QAbstractSocket"), int(error), socket_->errorString()};
    }
    // A connect that fails never reports "disconnected": treat it as the close here.
    if (!socketWasConnected_) {
        onSocketClosed();
    }
}

void MCCommunicator::closeMark() {
    VYN_LOG("Main channel is closing");
    if (services_.session) {
        services_.session->setConnectionStatus(3);
        if (!services_.connectivity || !services_.connectivity->isDeviceRemoved()) {
            services_.session->setShouldReInitService(true);
        }
    }
}

void MCCommunicator::onSocketClosed() {
    if (closeHandled_) {
        return;
    }
    closeHandled_ = true;
    closeMark();
    if (services_.mainWindow) {
        services_.mainWindow->willClosePopAuthenticationPopupIfExist();
    }
    VYN_LOG("Enter");
    const std::optional<Error> error = lastSocketError_;
    if (didConnected_) {
        stopWithError(error ? error : Error{MCWillDisconnectErrorDomain, 0, QString()});
    } else if (state() == SettingUp) {
        reconnectCall_.schedule(config_.reconnectDelayMs / 1000.0, [this] { restartMCSocket(); });
    }
    VYN_LOG("Socket closed: %s", error ? qPrintable(error->description) : "no error");
}

void MCCommunicator::dropConnectionAfterRefusal() {
    // The channel is still the socket's delegate: the close mark and the
    // disconnected handling follow, and the channel stops.
    if (socket_) {
        socket_->disconnectFromHost();
        if (socket_ && socket_->state() == QAbstractSocket::UnconnectedState) {
            onSocketClosed();
        }
    }
}

// ---- sending ----

QByteArray MCCommunicator::encodedDataWithMessage(MCMessage& message) const {
    QByteArray json;
    try {
        json = message.jsonData();
    } catch (const DictionaryCompanionException& e) {
        VYN_LOG("%s cannot be written: %s", qPrintable(message.className()), qPrintable(e.reason()));
        return {};
    }
    QByteArray payload = json;
    if (isAuthenticationComplete_ && !dynamic_cast<MCCheckConnectRequestMessage*>(&message)) {
        const std::optional<QByteArray> ciphertext = crypto_->AESEncrypitWithData(json);
        if (!ciphertext) {
            // Never an empty frame in place of the message.
            return {};
        }
        payload = *ciphertext;
    }
    return MCFrameCodec::frame(message.sid(), payload);
}

void MCCommunicator::postMessage(const std::shared_ptr<MCMessage>& message, qint64 tag) {
    if (!message) {
        return;
    }
    if (!isMainThread()) {
        QMetaObject::invokeMethod(
            this, [this, message, tag] { postMessage(message, tag); }, Qt::QueuedConnection);
        return;
    }
    if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
        VYN_LOG("The main channel socket is not connected or busy; %s dropped",
                qPrintable(message->className()));
        return;
    }
    message->setSid(sequenceNumber_);
    ++sequenceNumber_;
    const QByteArray frame = encodedDataWithMessage(*message);
    if (frame.isEmpty()) {
        VYN_LOG("{MC} Packtet data is nil, so this packet cannot send to device.");
        return;
    }
    if (!dynamic_cast<MCMessageClipboardData*>(message.get())) {
        VYN_LOG("RCD %s", qPrintable(QStringLiteral("MainChannel WRITE:%1").arg(message->description())));
    }
    socket_->write(frame);
    if (tag == kFarewellTag) {
        farewellPending_ = true;
    }
}

// ---- pairing ----

QString MCCommunicator::macAddressText() const {
    return systemInfo().macAddressWithIpAddressDelimeter(
        socket_ ? socket_->localAddress().toString() : QString(), ":");
}

void MCCommunicator::postAuthenticationMessage_01() {
    auto message = std::make_shared<MCAuthenticationRequestMessageFirstSEQ>();
    message->setMessageName(QStringLiteral("SEQ1"));
    message->setValue("deviceType", QStringLiteral("PC"));
    message->setValue("deviceName", systemInfo().hostName());
    message->setValue("connectType", connectionInfo_->connectionType() == LoomWireConnectionTypeUSB
                                         ? QStringLiteral("USB")
                                         : QStringLiteral("WIFI"));
    message->setValue("macAddress", crypto_->getHashOfMacFromSink(macAddressText()));
    postMessage(message);
}

void MCCommunicator::processAuthenticationMessage_SEQ01(const std::shared_ptr<MCMessage>& message) {
    auto answer = std::static_pointer_cast<MCAuthenticationResponseMessageFirstSEQ>(message);
    crypto_->setHPubKeyFromDevice(answer->hPubKey());
    crypto_->setUidFromDevice(answer->uID());
    crypto_->setIsShow(answer->show());
    crypto_->setDeviceName(answer->deviceName());
    crypto_->generatePublicKey();
    postAuthenticationMessage_02();
}

void MCCommunicator::postAuthenticationMessage_02() {
    if (services_.connectivity) {
        services_.connectivity->stopSendingAppStart();
    }
    auto message = std::make_shared<MCAuthenticationRequestMessageSecondSEQ>();
    message->setMessageName(QStringLiteral("SEQ2"));
    message->setValue("pubKey", crypto_->myPubKey());
    postMessage(message);
}

void MCCommunicator::processAuthenticationMessage_SEQ02(const std::shared_ptr<MCMessage>& message) {
    auto answer = std::static_pointer_cast<MCAuthenticationResponseMessageSecondSEQ>(message);
    crypto_->setPubKeyFromDevice(answer->devicePubKey());
    crypto_->setHMACFromDevice(answer->deviceHMAC());
    crypto_->GenerateSharedSecret(answer->devicePubKey());
    if (crypto_->verificationHMAC(answer->deviceHMAC())) {
        VYN_LOG("AUTHENTICATION Success!");
        postAuthenticationMessage_03();
    } else {
        VYN_LOG("AUTHENTICATION FAILED!");
        VYN_LOG("AUTHENTICATION going to start from SEQ1 again");
        postAuthenticationMessage_01();
    }
}

void MCCommunicator::postAuthenticationMessage_03() {
    auto message = std::make_shared<MCThirdAuthenticationMessageRequest>();
    message->setMessageName(QStringLiteral("SEQ3"));
    message->setValue("hMAC", crypto_->generateHMACValue());
    message->setValue("verify", QStringLiteral("true"));
    postMessage(message);
    crypto_->GenerateSessionKey();
    if (!crypto_->isShow()) {
        VYN_LOG("cryptUtil.isShow is false");
        return;
    }
    // The pass key is computed on demand and never logged.
    VYN_LOG("Key ");
    if (services_.mainWindow) {
        services_.mainWindow->showAuthenticationPopUpWithPassKeyAndDeviceName(crypto_->GeneratePassKey(),
                                                                              crypto_->deviceName());
    }
}

void MCCommunicator::popUpDidClosedWithSenderTag(int tag) {
    VYN_LOG("Button Tag = %d", tag);
    if (tag == 1) {
        VYN_LOG("User Did Click Ok On PC");
        isUserConfirmOnPC_ = true;
        checkConfirmedOnBothSide();
        return;
    }
    VYN_LOG("User Did Click Cancel On PC, should terminate connection");
    isUserConfirmOnPC_ = false;
    if (services_.mainController) {
        services_.mainController->ignoreDeviceAddEvent();
    }
    dropConnectionAfterRefusal();
}

void MCCommunicator::processAuthenticationMessage_SEQ03(const std::shared_ptr<MCMessage>& message) {
    auto answer = std::static_pointer_cast<MCThirdAuthenResponse>(message);
    VYN_LOG("isVerify = %lld", static_cast<long long>(answer->isVerify()));
    isUserConfirmOnMobile_ = answer->isVerify() == 1;
    if (!isUserConfirmOnMobile_) {
        VYN_LOG("User Did Click Cancel on Mobile");
        VYN_LOG("is not varified");
        if (crypto_->isShow()) {
            VYN_LOG("User Did Select Cancel, will terminate Connection");
        }
        dropConnectionAfterRefusal();
        return;
    }
    if (!crypto_->isShow()) {
        completePairing();
    } else {
        checkConfirmedOnBothSide();
    }
}

void MCCommunicator::checkConfirmedOnBothSide() {
    VYN_LOG(" isUserConfirmOnMobile = %d isUserConfirmOnPC = %d", int(isUserConfirmOnMobile_),
            int(isUserConfirmOnPC_));
    if (isUserConfirmOnMobile_ && isUserConfirmOnPC_) {
        completePairing();
    }
}

void MCCommunicator::completePairing() {
    if (isAuthenticationComplete_.exchange(true)) {
        return;
    }
    pairingTimeout_.cancel();
    if (services_.mainController) {
        services_.mainController->setIsAuthComplete(true);
    }
    postTerminalInfo();
}

// ---- start, heartbeat, watchdog, farewell ----

QString MCCommunicator::sinkOSVersionFrom(const QString& systemText) {
    const QStringList parts = systemText.split(' ');
    return parts.size() >= 4 ? parts[1] : systemText;
}

void MCCommunicator::postTerminalInfo() {
    VYN_LOG("Enter");
    auto message = std::make_shared<MCTerminalInfoRequestMessage>();
    message->setValue("sinkType", QStringLiteral("MAC"));
    message->setValue("sinkName", systemInfo().hostName());
    const QString local = socket_ ? socket_->localAddress().toString() : QString();
    if (local.isEmpty()) {
        VYN_LOG("sinkIPAdress is NIL");
    }
    message->setValue("sinkIPAddress", local);
    message->setValue("sinkMacAddress", crypto_->getHashOfMacFromSink(macAddressText()));
    message->setValue("kmsVersion", QStringLiteral("KMS_3.0"));
    message->setValue("callForwardVersion", 40);
    message->setValue("sinkEncryptVersion", 1);
    message->setValue("pcVersion", systemInfo().applicationShortVersion().replace('_', '.'));
    message->setValue("sinkIDCConnectBeforehand", true);
    const QString os = systemInfo().operatingSystemVersionString();
    if (os.isEmpty()) {
        VYN_LOG("Can't find OS Version...");
    }
    message->setValue("sinkOSVersion", os.isEmpty() ? QString() : sinkOSVersionFrom(os));
    QVariant ratio = defaultsValue("VynUIRatio");
    if (ratio.isValid()) {
        VYN_LOG("Already has UI Ratio");
    } else {
        ratio = 80;
        setDefaultsValue("VynUIRatio", 80);
        VYN_LOG("No ratio found...");
    }
    message->setValue("sinkUIRatio", ratio.toDouble());
    switch (connectionInfo_->connectionType()) {
        case LoomWireConnectionTypeUSB:
            message->setValue("connectedSourceIP", local.isEmpty() ? QStringLiteral("127.0.0.1") : local);
            break;
        case LoomWireConnectionTypeWifi:
            message->setValue("connectedSourceIP", connectionInfo_->value("peerIpAddress").toString());
            break;
        default:
            VYN_LOG(
                "*****Enter into Else Block, no match LoomWireConnectionTypeUSB and "
                "LoomWireConnectionTypeWifi");
            message->setValue("connectedSourceIP", QStringLiteral("127.0.0.1"));
            break;
    }
    const std::pair<const char*, const char*> flags[] = {
        {"sinkCmdCtrlStatus", "ENABLE_COMMAND_AS_CONTROL"},
        {"sinkNotificationStatus", "IS_RECEIVED_NOTIFICATION"},
        {"sinkAutoStartStatus", "StartAtLogIn"}};
    for (const auto& [property, key] : flags) {
        bool absent = false;
        const bool on = boolSettingDefaultingTrue(defaultsValue(key), &absent);
        if (absent) {
            setDefaultsValue(key, true);
        }
        message->setValue(property, on);
    }
    postMessage(message);
}

void MCCommunicator::connectionCheckThread() {
    VYN_LOG("Enter");
    stopAliveCheck();
    setIgnoreRunLoop(true);
    recvMsgCnt_ = 0;
    // The first heartbeat goes out at once, then one per period.
    postConnectCheckMessage();
    heartbeatTimer_->start(config_.heartbeatIntervalMs);
    watchdogTimer_->start(config_.watchdogTickMs);
    VYN_LOG("connectionCheckThread started");
}

void MCCommunicator::stopAliveCheck() {
    heartbeatTimer_->stop();
    watchdogTimer_->stop();
}

void MCCommunicator::postConnectCheckMessage() {
    postMessage(std::make_shared<MCCheckConnectRequestMessage>());
}

void MCCommunicator::watchdogTick() {
    const int old = recvMsgCnt_.fetch_add(1);
    if (old > config_.watchdogLimit - 1) {
        VYN_LOG("{MC} Connect check message timeout.");
        stopAliveCheck();
        stopWithError(Error{MCDisconnectedErrorDomain, MCDisconnectedErrorCode, QString()});
    }
}

void MCCommunicator::postFinishApp() {
    postMessage(std::make_shared<MCFinishAppRequestMessage>(), kFarewellTag);
}

// ---- dispatch ----

void MCCommunicator::didReadMessage(const std::shared_ptr<MCMessage>& message) {
    if (!MCFrameCodec::isHandledInPairingState(message->type(), message->messageName(),
                                               isAuthenticationComplete_)) {
        VYN_LOG("MainChannel READ before pairing dropped: %s %s", qPrintable(message->type()),
                qPrintable(message->messageName()));
        return;
    }
    if (services_.session) {
        services_.session->setShouldConnectAgain(false);
    }
    if (!dynamic_cast<MCMessageClipboardData*>(message.get())) {
        VYN_LOG("RCD %s", qPrintable(QStringLiteral("MainChannel READ: %1").arg(message->description())));
    }
    if (std::dynamic_pointer_cast<MCAuthenticationResponseMessageFirstSEQ>(message)) {
        if (reconnectCall_.isPending()) {
            VYN_LOG("Canceling restartMCSocket");
        }
        reconnectCall_.cancel();
        processAuthenticationMessage_SEQ01(message);
        return;
    }
    if (std::dynamic_pointer_cast<MCAuthenticationResponseMessageSecondSEQ>(message)) {
        processAuthenticationMessage_SEQ02(message);
        return;
    }
    if (std::dynamic_pointer_cast<MCThirdAuthenResponse>(message)) {
        processAuthenticationMessage_SEQ03(message);
        return;
    }
    if (message->messageName() == QLatin1String("TerminalInfo")) {
        const QVariant param = message->originalDictionary().value("PARAM");
        const QVariant other = param.toMap().value("ConnectedOtherDevice");
        if (param.typeId() == QMetaType::QVariantMap && other.isValid() &&
            other.typeId() != QMetaType::QString && other.toDouble() == 1.0) {
            VYN_LOG("Device already connected to other PC?Tablet");
            VYN_LOG("=================== IGNORE ================");
            if (services_.mainController) {
                services_.mainController->gracefullyStopWithTimeout(1.0);
            }
            return;
        }
    }
    MCCommunicatorDelegate* delegate = services_.delegate;
    if (auto m = std::dynamic_pointer_cast<MCFileTranferIDNotification>(message)) {
        emit notificationPosted(QStringLiteral("GetKMSDragDropIDFromMain"),
                                {{QStringLiteral("DragDropID"), m->getFileTransferNotiID()}});
    } else if (auto m = std::dynamic_pointer_cast<MCShowBatteryRespone>(message)) {
        batteryPercent_ = int(m->level());
    } else if (std::dynamic_pointer_cast<MCFinishAppByDeviceNotiMessage>(message)) {
        if (services_.mainController) {
            services_.mainController->gracefullyStopWithTimeout(1.0);
        }
    } else if (std::dynamic_pointer_cast<MCTerminalInfoResponseMessage>(message)) {
        applyTerminalInfo(message);
    } else if (auto m = std::dynamic_pointer_cast<MCChangePTLStateResponseMessage>(message)) {
        if (m->result().toLongLong() != 0 && delegate) {
            delegate->mainChannelDidEnablePTL(this);
        }
    } else if (auto m = std::dynamic_pointer_cast<MCChangeKMSStateResponseMessage>(message)) {
        if (m->result().toLongLong() != 0 && delegate) {
            delegate->mainChannelDidEnableKMS(this);
        }
    } else if (std::dynamic_pointer_cast<MCCheckConnectResponseMessage>(message)) {
        recvMsgCnt_ = 0;
    } else if (auto m = std::dynamic_pointer_cast<MCEnableMobileHotspotResponse>(message)) {
        if (m->result().typeId() == QMetaType::Bool && m->result().toBool() && services_.connectivity) {
            services_.connectivity->parseInstanceHotspotInfo(m->ssid(), m->password(), m->macAddress());
        }
    } else if (std::dynamic_pointer_cast<MCDisplayChangedNotificationMessage>(message)) {
        processDisplayChanged(message);
    } else if (auto m = std::dynamic_pointer_cast<MCListAppNotificationMessage>(message)) {
        processListApp(m);
    } else if (std::dynamic_pointer_cast<MCInstanceHotspotStatus>(message)) {
        processHotspotStatus(message);
    } else if (auto m = std::dynamic_pointer_cast<MCListNotificationMessage>(message)) {
        QVariantMap info{{QStringLiteral("DETAIL_MESSAGE"), m->notiInfo()}};
        if (m->hasValue("notiInitial")) {
            info.insert(QStringLiteral("NOTI_INITIAL"), m->value("notiInitial"));
        }
        if (m->hasValue("oneSelf")) {
            info.insert(QStringLiteral("ONE_SELF"), m->value("oneSelf"));
        }
        if (delegate) {
            delegate->addNotificationWithMessage(info);
        }
    } else if (auto m = std::dynamic_pointer_cast<MCNotificationChangedMessage>(message)) {
        if (delegate) {
            delegate->addNotificationWithMessage({{QStringLiteral("DETAIL_MESSAGE"), m->notiInfo()}});
        }
    } else if (auto m = std::dynamic_pointer_cast<MCCallStateMessage>(message)) {
        const QString callState = m->callState();
        if (delegate && (callState == QLatin1String("Ringing") || callState == QLatin1String("Idle"))) {
            delegate->updateLoomWireStateWithCallState(callState);
        }
        if (services_.phoneEvents) {
            services_.phoneEvents->processCallStateMessage(*m);
        }
    } else if (auto m = std::dynamic_pointer_cast<MCCallForwardMessage>(message)) {
        if (services_.phoneEvents) {
            services_.phoneEvents->processCallForwardMessage(*m);
        }
    } else if (std::dynamic_pointer_cast<MCVideoInfoMessage>(message)) {
        const QVariant isVideo = connectionInfo_->value("isVideo");
        const QVariant continuePlay = defaultsValue("CONTINUE_PLAY");
        if ((!isVideo.isValid() || isVideo.toInt() == 1) &&
            (!continuePlay.isValid() || continuePlay.toBool()) && delegate) {
            delegate->addNotificationWithMessage(
                {{QStringLiteral("DETAIL_MESSAGE"), message->originalDictionary().value("PARAM")}});
        }
    } else if (std::dynamic_pointer_cast<MCVideoDashboardShareMessage>(message)) {
        playDashboardVideoShare(message);
    } else if (std::dynamic_pointer_cast<MCRemoveVideoNotiMessage>(message)) {
        if (delegate) {
            delegate->addNotificationWithMessage(
                {{QStringLiteral("DETAIL_MESSAGE"),
                  QStringLiteral("99") + MCFieldSeparator + QStringLiteral("android.loomwire.noti.VIDEO")}});
        }
    } else if (auto m = std::dynamic_pointer_cast<MCMusicMsgFromSrc>(message)) {
        if (delegate) {
            delegate->playMusicWithMusicDataAndMusicState(m->musicParamInfo(), m->musicSubMsg());
        }
    } else if (auto m = std::dynamic_pointer_cast<MCMessageClipboardData>(message)) {
        if (MCMessageClipboardData::getNotiTypeValue() == MCClipboardModeCapability) {
            VYN_LOG("Received Clipboard Supported status: %d", int(m->isSupportedClipboard()));
            if (services_.session) {
                services_.session->setIsSrcSupportClipboard(m->isSupportedClipboard());
            }
        } else {
            VYN_LOG("Received Contents from device Clipboard! Clipboard Type: %s",
                    qPrintable(m->clipBoardType()));
            processClipboardContentWithMessage(m);
        }
    }
}

int MCCommunicator::compareVersions(const QString& a, const QString& b) {
    const QStringList left = a.split('.');
    const QStringList right = b.split('.');
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const qlonglong x = i < left.size() ? left[i].trimmed().toLongLong() : 0;
        const qlonglong y = i < right.size() ? right[i].trimmed().toLongLong() : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

bool MCCommunicator::isNewDnDSupported(const QString& apkVersion) {
    static const QString reference = QStringLiteral("1.2.00.2");
    VYN_LOG("[DnD] Version from Device: %s, supported new DnD: %s", qPrintable(apkVersion),
            qPrintable(reference));
    const QStringList version = apkVersion.split('.');
    const QStringList supported = reference.split('.');
    if (version.size() != supported.size()) {
        VYN_LOG(
            "[DnD] Version format mismatch. Version count %lu supported version count %lu. This version will "
            "NOT "
            "support new D&D Logic",
            static_cast<unsigned long>(version.size()), static_cast<unsigned long>(supported.size()));
        return false;
    }
    for (qsizetype i = 0; i < version.size(); ++i) {
        const int device = version[i].toInt();
        const int wanted = supported[i].toInt();
        if (device > wanted) {
            VYN_LOG("[DnD] This version will support new D&D Logic. larger value at index %d", int(i));
            return true;
        }
        if (device < wanted) {
            VYN_LOG(
                "[DnD] Version mismatch. Comparing index %d : Device Apk %d supported %d. This version will "
                "NOT "
                "support new D&D Logic",
                int(i), device, wanted);
            return false;
        }
    }
    VYN_LOG("[DnD] This version will support new D&D Logic");
    return true;
}

void MCCommunicator::applyTerminalInfo(const std::shared_ptr<MCMessage>& message) {
    auto info = std::static_pointer_cast<MCTerminalInfoResponseMessage>(message);
    MCConnectionRecord& record = *connectionInfo_;
    // 1. The connection record.
    for (const char* field :
         {"modelName", "userFriendlyDisplayName", "hasHardwareMenuKey", "isSupportTraybar", "hasHardwareKeys",
          "simState", "isSupportSymmetric", "serialNumber", "callForwardVersion"}) {
        if (info->hasValue(field)) {
            record.setValue(field, info->value(field));
        }
    }
    record.setValue("peerMacAddress", info->wifiMacAddress());
    const QVariantMap resolution = info->deviceResolution();
    record.setValue("widthRes", resolution.value("Width").toInt());
    record.setValue("heightRes", resolution.value("Height").toInt());
    record.setValue("platformVersion", info->platformVersion());
    // 2. Audio path: versions compare as numbers, "10" above "7.0".
    isSupportAudioPathChange_ = compareVersions(info->platformVersion(), QStringLiteral("7.0")) >= 0;
    if (!isSupportAudioPathChange_) {
        setDefaultsValue("AUDIO_PATH_CHANGE_TO_DEVICE", false);
    }
    // 3-7.
    if (services_.phoneEvents) {
        services_.phoneEvents->setCallVersion(record.value("callForwardVersion").toString());
    }
    if (info->hasValue("isVideo")) {
        record.setValue("isVideo", info->value("isVideo"));
        const QVariant previous = defaultsValue("CONTINUE_PLAY");
        setDefaultsValue("CONTINUE_PLAY",
                         info->integerValue("isVideo") == 1 && (!previous.isValid() || previous.toBool()));
    }
    if (info->hasValue("qbrowser")) {
        record.setValue("qbrowser", info->value("qbrowser"));
    }
    record.setValue("srcWfdSupport", info->srcWfdSupport());
    record.setValue("SrcSwmSupport", info->srcSwmSupport());
    record.setValue("ptlType", info->srcWfdSupport() == 1 ? 1 : (info->srcSwmSupport() == 1 ? 2 : 0));
    record.setValue("sourceEncryptVersion", info->value("sourceEncryptVersion"));
    // 8.
    if (info->deviceType() == 1) {
        VYN_LOG("DeviceType is Tablet!!");
        record.setValue("isTabletMode", true);
    }
    if (services_.delegate) {
        services_.delegate->setIsTabletMode(int(info->deviceType()));
    }
    // 9-11.
    if (services_.mainController) {
        services_.mainController->setIsSwitchToUSB(false);
    }
    if (services_.mainWindow) {
        services_.mainWindow->setHasDeviceNode(false);
    }
    listAppCall_.schedule(config_.listAppDelayMs / 1000.0, [this] { postRequestListAppMessage(); });
    if (services_.mainWindow) {
        services_.mainWindow->setWindowIgnoresMouseEvents(false);
    }
    // 12.
    setDefaultsValue("ScanForOtherDevices", false);
    if (record.connectionType() == LoomWireConnectionTypeUSB) {
        setDefaultsValue("CurrentDeviceLocationID", record.usbLocationId());
    } else {
        removeDefaultsValue("CurrentDeviceLocationID");
        setDefaultsValue("CurrentDeviceSerialNumber", record.value("serialNumber"));
    }
    removeDefaultsValue("SCANNING_OTHER_DEVICES");
    removeDefaultsValue("DEVICE_WILL_BE_IGNORE");
    // 13.
    record.setValue("verticalTablet", QStringLiteral("1"));
    record.setValue("orientationType", QStringLiteral("V"));
    const int height = record.value("heightRes").toInt();
    record.setValue("screenRatio",
                    height != 0 ? float(record.value("widthRes").toInt()) / float(height) : 0.0f);
    // 14-16.
    const QVariantMap param = info->originalDictionary().value("PARAM").toMap();
    const QString apk = param.value("ApkVersion").toString();
    if (services_.session) {
        services_.session->checkApkVersion(apk);
    }
    setDefaultsValue("DnDSupport", isNewDnDSupported(apk));
    setDefaultsValue("apkVersion", apk);
    const QString platformVersion = param.value("PlatformVersion").toString();
    if (services_.mainWindow) {
        services_.mainWindow->setDevicePlatformVersion(platformVersion);
    }
    VYN_LOG("platformVersion = %s", qPrintable(platformVersion));
    if (services_.mainWindow) {
        services_.mainWindow->checkPlatformVersion(platformVersion);
    }
    if (!apk.isEmpty() && compareVersions(apk, QStringLiteral("3.2.0.8")) >= 0) {
        emit notificationPosted(QStringLiteral("SetSelectionPopup"), {});
    }
    // 17-18.
    if (services_.delegate) {
        services_.delegate->connectingToDeviceVia(*info, record.connectionType());
    }
    didStartCall_.schedule(config_.didStartDelayMs / 1000.0, [this] { didStart(); });
    // 19-20.
    if (defaultsValue("RegisterAutoConnectDevice").toBool()) {
        setDefaultsValue("DeviceName", record.value("modelName"));
        setDefaultsValue("DeviceMacAddress", record.value("peerMacAddress"));
    } else {
        removeDefaultsValue("DeviceName");
        removeDefaultsValue("DeviceMacAddress");
    }
    if (services_.mainController) {
        services_.mainController->setStartAtLogin(defaultsValue("StartAtLogIn").toBool());
    }
    // 21. Over USB the other channels' forwards are set up now, before anyone needs them.
    if (record.connectionType() == LoomWireConnectionTypeUSB) {
        record.listeningInfoForPort(38001);
        record.connectionInfoForPort(7246);
        record.connectionInfoForPort(7236);
        record.connectionInfoForPort(6007);
        record.bidirectionalUdpListeningInfoForPort(19000, 18000);
        record.bidirectionalUdpListeningInfoForPort(19001, 18001);
        record.connectionInfoForPort(30830);
        record.connectionInfoForPort(30831);
        if (record.value("callForwardVersion").toString() == QLatin1String("40")) {
            record.bidirectionalUdpListeningInfoForPort(13700, 13600);
            record.listeningInfoForPort(13601);
            record.connectionInfoForPort(13701);
        }
    }
    // 22-23.
    saveConnectionInfo_ = connectionInfo_.get();
    setDefaultsValue("SwitchToUSBDevice", false);
    setDefaultsValue("SHOW_CHANGE_MODE_POPUP", true);
    setDefaultsValue("SHOW_CHANGE_MODE_POPUP_KMS_MODE", true);
}

void MCCommunicator::processDisplayChanged(const std::shared_ptr<MCMessage>& message) {
    auto display = std::static_pointer_cast<MCDisplayChangedNotificationMessage>(message)->display();
    if (!display) {
        return;
    }
    const QString orientation = display->orientation();
    const bool tablet = connectionInfo_->value("isTabletMode").toBool();
    bool portrait =
        (orientation == QLatin1String("V") && !tablet) || (orientation == QLatin1String("H") && tablet);
    const int width = display->deviceResolution().value("Width").toInt();
    const int height = display->deviceResolution().value("Height").toInt();
    if (width > height) {
        portrait = false;
    }
    if (services_.session) {
        services_.session->setIsVerticalDisplay(portrait);
        services_.session->setResulationWidthHeight(width, height);
    }
    if (!orientation.isEmpty() && services_.delegate) {
        services_.delegate->mainChannelDidChangeScreenOrientation(orientation == QLatin1String("V"));
    }
}

void MCCommunicator::processHotspotStatus(const std::shared_ptr<MCMessage>& message) {
    auto status = std::static_pointer_cast<MCInstanceHotspotStatus>(message);
    if (status->simStatus() == 0) {
        connectionInfo_->setValue("simState", 0);
    } else if (status->simStatus() == 1) {
        connectionInfo_->setValue("simState", 1);
        if ((status->hotspotStatus() == 0 || status->hotspotStatus() == 1) && services_.mainController) {
            services_.mainController->setDeviceHotspotStatus(status->hotspotStatus() == 1);
        }
    }
    if (services_.mainController && services_.mainController->isHotspotWorking()) {
        services_.mainController->setIsHotspotWorking(false);
    }
}

// ---- requests ----

void MCCommunicator::enablePTL() {
    auto message = std::make_shared<MCChangePTLStateRequestMessage>();
    message->setValue("ptlState", MCPTLStateConnect);
    message->setValue("ptlMode", MCPTLModeNormal);
    int width = 0;
    int height = 0;
    if (connectionInfo_->connectionType() == LoomWireConnectionTypeUSB) {
        width = 1920;
        height = 1080;
    } else if (connectionInfo_->connectionType() == LoomWireConnectionTypeWifi) {
        const QVariant slider = defaultsValue("PositionSlider");
        const int position = slider.isValid() ? slider.toInt() : 1;
        if (position == 1) {
            width = 540;
            height = 960;
        } else if (position == 2) {
            width = 768;
            height = 1024;
        } else if (position == 3) {
            width = 1080;
            height = 1920;
        }
    }
    if (width > 0) {
        message->setValue("wfdResolutionWidth", width);
        message->setValue("wfdResolutionHeight", height);
    }
    postMessage(message);
}

void MCCommunicator::enablePTLMulti() {
    auto message = std::make_shared<MCChangePTLStateRequestMessage>();
    message->setValue("ptlState", MCPTLStateConnect);
    message->setValue("ptlMode", MCPTLModeMultiWindow);
    postMessage(message);
}

void MCCommunicator::disablePTL() {
    auto message = std::make_shared<MCChangePTLStateRequestMessage>();
    message->setValue("ptlState", MCPTLStateDisconnect);
    message->setValue("ptlMode", MCPTLModeNormal);
    postMessage(message);
}

void MCCommunicator::enableKMS() {
    auto message = std::make_shared<MCChangeKMSStateRequestMessage>();
    message->setValue("kmsState", MCKMSStateConnect);
    postMessage(message);
}

void MCCommunicator::launchAppRequestWithPackage(const QVariantMap& app) {
    int type = app.value("TYPE").toInt();
    if (type == 0) {
        type = app.value("NOTITYPE").toInt();
    }
    QStringList fields{QString::number(type)};
    if (type == 19) {
        fields << app.value("PACKAGENAME").toString() << app.value("THREADKEY").toString()
               << app.value("REPLYTEXT").toString();
    } else if (type == 12) {
        fields << app.value("PACKAGENAME").toString() << app.value("IDENTIFIER").toString();
        if (app.contains("REPLYTEXT")) {
            fields << app.value("REPLYTEXT").toString();
        }
    } else {
        fields << app.value("PACKAGENAME").toString() << QString::number(app.value("QUANTITY").toInt());
        if (app.contains("DETAIL")) {
            fields << app.value("DETAIL").toString();
        }
    }
    launchAppRequestWithMessage(fields.join(MCFieldSeparator));
}

void MCCommunicator::launchAppRequestWithMessage(const QString& notiInfo) {
    auto message = std::make_shared<MCLauchAppRequestMessage>();
    message->setNotiInfo(notiInfo);
    postMessage(message);
}

void MCCommunicator::postRemoveNotificationMessageWithPackageName(const QVariantMap& notification) {
    auto message = std::make_shared<MCLauchAppRequestMessage>();
    message->setType(MCMessageTypeNoti);
    message->setNotiInfo(QStringList{QStringLiteral("99"), notification.value("PACKAGENAME").toString(),
                                     notification.value("DETAIL").toString()}
                             .join(MCFieldSeparator));
    postMessage(message);
}

void MCCommunicator::postClearAllNotificationMessage() {
    auto message = std::make_shared<MCLauchAppRequestMessage>();
    message->setType(MCMessageTypeNoti);
    message->setNotiInfo(
        QStringList{QStringLiteral("99"), QStringLiteral("none"), QStringLiteral("all")}.join(
            MCFieldSeparator));
    postMessage(message);
}

void MCCommunicator::postOpeningAppMessage() {
    launchAppRequestWithMessage(QStringLiteral("20"));
}

void MCCommunicator::postQuickInputMessage(const QString& text) {
    auto message = std::make_shared<MCQuickInputMessage>();
    message->setValue("inputType", QStringLiteral("TEXT"));
    message->setValue("contents", text);
    postMessage(message);
}

void MCCommunicator::postToggleContinuePlayVideoMessageWithParam(const QString& param) {
    auto message = std::make_shared<VideoStreamingEnable>();
    message->setIsEnablePlayVideo(param);
    postMessage(message);
}

void MCCommunicator::requestDashboardVideoShare() {
    postMessage(std::make_shared<MCVideoDashboardRequest>());
}

namespace {
std::shared_ptr<MCRequestMessage> namedRequest(const QString& name) {
    auto message = std::make_shared<MCRequestMessage>();
    message->setMessageName(name);
    return message;
}
}  // namespace

void MCCommunicator::enableMobileHotspot() {
    postMessage(namedRequest(MCEnableInstanceHotspot));
}
void MCCommunicator::enableMobileHotspot_OK() {
    postMessage(namedRequest(MCEnableInstanceHotspotOk));
}
void MCCommunicator::disableMobileHotspot() {
    postMessage(namedRequest(MCDisableInstanceHotspot));
}

void MCCommunicator::requestInstanceHotspotInfo() {
    if (observingNotifications_) {
        postMessage(namedRequest(MCRequestInstanceHotspotInfo));
    }
}

void MCCommunicator::sendCloseWindowMessage() {
    if (observingNotifications_) {
        postMessage(std::make_shared<MCCloseWindowMessage>());
    }
}

void MCCommunicator::postRequestListAppMessage() {
    postMessage(std::make_shared<MCListAppRequestMessage>());
}

void MCCommunicator::sendCallForwardingAction(const std::shared_ptr<MCMessage>& message) {
    postMessage(message);
}

void MCCommunicator::launchMusicApp() {
    launchAppRequestWithMessage(QStringLiteral(
        "12/&%com.tvn.android.app.music/&%com.tvn.android.app.music.common.activity.PlayerActivity/"
        "&%launchMusicPlayer"));
}

void MCCommunicator::postSupportMusic(const QString& control) {
    auto message = std::make_shared<MCMusicMsgFromSink>();
    message->setType(MCMessageTypeNoti);
    message->setValue("musicSubMsg", control.isEmpty() ? QStringLiteral("Support_MusicData")
                                                       : QStringLiteral("MusicControl"));
    message->setValue("musicParamInfo", control);
    postMessage(message);
}

void MCCommunicator::sendAudioPathChange() {
    auto message = std::make_shared<MCAudioPathChangeMessage>();
    message->setIsChangePath(isSupportAudioPathChange_ &&
                             defaultsValue("AUDIO_PATH_CHANGE_TO_DEVICE").toBool());
    postMessage(message);
}

// ---- clipboard ----

QString MCCommunicator::trancateTextToMaxToMaxSizeOf(const QString& text, qsizetype maxBytes) {
    const QByteArray utf8 = text.toUtf8();
    if (text.isEmpty()) {
        VYN_LOG("[ClipboardSize] Text Size %lu bytes", 0ul);
        return text;
    }
    if (utf8.size() <= maxBytes) {
        VYN_LOG("[ClipboardSize] Text Size of given string %lu bytes",
                static_cast<unsigned long>(utf8.size()));
        return text;
    }
    // Back off from the limit to the last character boundary (at most three continuation bytes).
    qsizetype length = maxBytes;
    while (length > 0 && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80) {
        --length;
    }
    const QString cut = QString::fromUtf8(utf8.left(length));
    VYN_LOG("[ClipboardSize] Total text size of updated text is %lu bytes",
            static_cast<unsigned long>(length));
    return cut;
}

std::shared_ptr<MCMessageClipboardData> MCCommunicator::getClipboardSharedMessageWithTypeIsHtml(
    const QString& text, bool isHtml) {
    auto message = std::make_shared<MCMessageClipboardData>();
    const qsizetype size = text.toUtf8().size();
    VYN_LOG("[ClipboardSize] Text Size %lu bytes", static_cast<unsigned long>(size));
    if (size > kMCClipboardHardLimit) {
        message->setValue("clipboardResult", QStringLiteral("ExceedSize"));
        message->setValue("clipBoardData", QString(""));
    } else if (size > kMCClipboardSoftLimit) {
        message->setValue("clipBoardData", trancateTextToMaxToMaxSizeOf(text, kMCClipboardSoftLimit));
        message->setValue("clipboardResult", QStringLiteral("OverLimit"));
    } else {
        message->setValue("clipBoardData", text);
        message->setValue("clipboardResult", QStringLiteral("None"));
    }
    message->setValue("clipBoardType", isHtml ? QStringLiteral("HTML") : QStringLiteral("TXT"));
    message->setValue("sURL", QVariantList());
    return message;
}

void MCCommunicator::sendClipboard(const std::shared_ptr<MCMessageClipboardData>& message) {
    VYN_LOG("Sending Clipboard Data. Clipboard type: %s, result: %s", qPrintable(message->clipBoardType()),
            qPrintable(message->clipboardResult()));
    postMessage(message);
}

void MCCommunicator::shouldSendClipboardWithText(const QString& text) {
    MCMessageClipboardData::setNotiTypeValue(MCClipboardModeText);
    sendClipboard(getClipboardSharedMessageWithTypeIsHtml(text, false));
}

void MCCommunicator::shouldSendClipboardWithHtmlText(const QString& html) {
    MCMessageClipboardData::setNotiTypeValue(MCClipboardModeHTML);
    sendClipboard(getClipboardSharedMessageWithTypeIsHtml(html, true));
}

void MCCommunicator::shouldSendClipboardWithFile(const QStringList& paths) {
    MCMessageClipboardData::setNotiTypeValue(MCClipboardModeFiles);
    auto message = std::make_shared<MCMessageClipboardData>();
    message->setValue("clipBoardData", QString(""));
    message->setValue("clipBoardType", QStringLiteral("FILE"));
    QStringList names = getFilteredUrls(paths);
    if (names.isEmpty()) {
        names << QStringLiteral("TorvaneVyn.png");
    }
    message->setValue("sURL", QVariant(names).toList());
    message->setValue("clipboardResult",
                      isFileCountMax_ ? QStringLiteral("ExceedCount") : QStringLiteral("None"));
    isFileCountMax_ = false;
    sendClipboard(message);
}

QStringList MCCommunicator::getFilteredUrls(const QStringList& paths) {
    isFileCountMax_ = false;
    auto nameFits = [](const QFileInfo& info) {
        return info.completeBaseName().size() <= kMCClipboardMaxNameLength;
    };
    bool hasFolder = false;
    for (const QString& path : paths) {
        hasFolder = hasFolder || QFileInfo(path).isDir();
    }
    QStringList result;
    if (!hasFolder) {
        QStringList files;
        for (const QString& path : paths) {
            if (QFileInfo(path).isFile()) {
                files << path;
            }
        }
        isFileCountMax_ = files.isEmpty() || files.size() > kMCClipboardMaxFiles;
        for (const QString& path : files) {
            const QFileInfo info(path);
            if (info.suffix() != QLatin1String("textClipping") && nameFits(info)) {
                result << info.fileName();
            }
        }
        return result;
    }
    QStringList items;
    for (const QString& path : paths) {
        items << path;
        if (QFileInfo(path).isDir()) {
            QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString item = it.next();
                if (!it.fileName().startsWith('.')) {
                    items << item;
                }
            }
        }
    }
    isFileCountMax_ = items.isEmpty() || items.size() > kMCClipboardMaxFiles + 1;
    if (items.isEmpty()) {
        return result;
    }
    const QString base = QFileInfo(items.first()).absolutePath() + '/';
    for (qsizetype i = 1; i < items.size(); ++i) {
        const QFileInfo info(items[i]);
        if (nameFits(info)) {
            result << info.absoluteFilePath().mid(base.size());
        }
    }
    return result;
}

void MCCommunicator::processClipboardContentWithMessage(
    const std::shared_ptr<MCMessageClipboardData>& message) {
    if (!services_.transfer) {
        return;
    }
    if (message->clipBoardType() == QLatin1String("TXT")) {
        services_.transfer->writeText(message->clipBoardData());
    } else if (message->clipBoardType() == QLatin1String("HTML")) {
        services_.transfer->writeHTMLToClipboard(message->clipBoardData());
    }
}

// ---- app list ----

void MCCommunicator::processListApp(const std::shared_ptr<MCListAppNotificationMessage>& message) {
    if (services_.mainWindow && !services_.mainWindow->connectComplete()) {
        services_.mainWindow->setConnectComplete(true);
    }
    switch (message->typeMsg()) {
        case 21:
            processOpeningApp(message->notiInfo());
            break;
        case 14: {
            if (!services_.mainWindow || !services_.mainWindow->isLoadedIcon()) {
                VYN_LOG("Icon not downloaded yet, dont do anything");
                break;
            }
            VYN_LOG("kMes = %s", qPrintable(message->description()));
            QVariantMap entry{{"TYPE", QString::number(message->typeMsg())},
                              {"name", message->appName()},
                              {"PACKAGENAME", message->packageName()},
                              {"IDENTIFIER", message->activityName()},
                              {"ICONSIZE", 0},
                              {"tag", 2}};
            // The icon is fetched first; the entry joins the lists with it (or without it when the load
            // fails).
            ensureNetwork();
            const QUrl iconUrl(QString(message->iconApp()).replace("ipaddr", phoneHost()));
            QNetworkReply* reply = network_->get(QNetworkRequest(iconUrl));
            connect(reply, &QNetworkReply::finished, this, [this, reply, entry]() mutable {
                reply->deleteLater();
                if (reply->error() == QNetworkReply::NoError) {
                    entry.insert("icon", reply->readAll());
                }
                listAppInfo_.append(entry);
                if (services_.mainWindow) {
                    services_.mainWindow->addFavoriteAppEntry(entry);
                }
            });
            break;
        }
        case 13: {
            VYN_LOG("Will remove app from list App Info");
            if (!services_.mainWindow || !services_.mainWindow->isLoadedIcon()) {
                break;
            }
            for (qsizetype i = 0; i < listAppInfo_.size(); ++i) {
                if (listAppInfo_[i].value("PACKAGENAME").toString() == message->packageName()) {
                    services_.mainWindow->removeAppEntry(message->packageName());
                    listAppInfo_.removeAt(i);
                    services_.mainWindow->storeUserCustomize();
                    break;
                }
            }
            break;
        }
        case 12: {
            const QString host = phoneHost();
            iconURL_ = QString(message->iconApp()).replace("ipaddr", host);
            const QString listUrl = QString(message->infoApp()).replace("ipaddr", host);
            ensureNetwork();
            QNetworkReply* reply = network_->get(QNetworkRequest(QUrl(listUrl)));
            connect(reply, &QNetworkReply::finished, this, [this, reply] {
                reply->deleteLater();
                processInfoData(reply->error() == QNetworkReply::NoError ? QString::fromUtf8(reply->readAll())
                                                                         : QString());
                downloadAppIcons();
            });
            break;
        }
        default:
            break;
    }
}

void MCCommunicator::ensureNetwork() {
    if (!network_) {
        network_ = new QNetworkAccessManager(this);
        // The phone is on the link or the loopback forward: never through a proxy.
        network_->setProxy(QNetworkProxy::NoProxy);
    }
}

void MCCommunicator::processInfoData(const QString& text) {
    listAppInfo_.clear();
    iconsSize_ = 0;
    const QStringList lines = text.split('\n');
    if (lines.size() == 1) {
        return;
    }
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QStringList fields = lines[i].split(MCFieldSeparator);
        if (fields.size() < 5) {
            continue;
        }
        listAppInfo_.append(QVariantMap{{"TYPE", fields[0]},
                                        {"name", fields[1]},
                                        {"PACKAGENAME", fields[2]},
                                        {"IDENTIFIER", fields[3]},
                                        {"ICONSIZE", fields[4]},
                                        {"tag", 2}});
        iconsSize_ += fields[4].toULongLong();
    }
}

void MCCommunicator::downloadAppIcons() {
    if (downloadIconCount_ == 0 && !iconURL_.isEmpty()) {
        loadIcons();
    }
}

void MCCommunicator::loadIcons() {
    ++downloadIconCount_;
    responseData_.clear();
    ensureNetwork();
    QNetworkReply* reply = network_->get(QNetworkRequest(QUrl(iconURL_)));
    connect(reply, &QNetworkReply::readyRead, this,
            [this, reply] { responseData_.append(reply->readAll()); });
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            downloadIconCount_ = 0;
            responseData_.clear();
            return;
        }
        responseData_.append(reply->readAll());
        if (quint64(responseData_.size()) < iconsSize_ && downloadIconCount_ < 3) {
            VYN_LOG("Icon load %d: %lld of %llu bytes", downloadIconCount_,
                    static_cast<long long>(responseData_.size()),
                    static_cast<unsigned long long>(iconsSize_));
            loadIcons();
        } else if (!listAppInfo_.isEmpty()) {
            if (downloadIconCount_ < 3) {
                processAppIconData(responseData_);
            } else {
                VYN_LOG("Icon download failed after %d loads", downloadIconCount_);
                downloadIconCount_ = 0;
            }
        }
    });
}

void MCCommunicator::processAppIconData(const QByteArray& data) {
    qsizetype offset = 0;
    for (qsizetype i = 0; i < listAppInfo_.size(); ++i) {
        const qsizetype size = listAppInfo_[i].value("ICONSIZE").toLongLong();
        // Sizes come from the phone's list: compare against what is left, so a huge size cannot
        // overflow the sum and pass the check.
        if (size < 0 || size > data.size() - offset) {
            VYN_LOG("Icon %lld beyond the data: %lld bytes left, %lld announced", static_cast<long long>(i),
                    static_cast<long long>(data.size() - offset), static_cast<long long>(size));
            return;
        }
        // The encoded image; the window decodes it when it shows it.
        listAppInfo_[i].insert("icon", data.mid(offset, size));
        offset += size;
    }
    if (services_.delegate) {
        services_.delegate->setIsDownloadedFavApps(true);
    }
    VYN_LOG("PARSE SUCCESSFULL !!!!!!!!!!!");
    emit notificationPosted(QStringLiteral("DOWNLOADED_ICON"), {});
}

void MCCommunicator::processOpeningApp(const QString& text) {
    const QStringList fields = text.split(MCFieldSeparator);
    if (fields.size() < 3 || !services_.mainWindow) {
        return;
    }
    const QVariantMap app{{"PACKAGENAME", fields[1]}, {"ACTIVITYNAME", fields[2]}, {"TYPE", fields[0]}};
    services_.mainWindow->checkAppIsOnListAll(app);
    services_.mainWindow->checkThisOpeningAppIsOnDashBoard(app);
    services_.mainWindow->checkNumberAppOnDashBoard();
}

// ---- media share ----

std::optional<std::pair<QString, double>> MCCommunicator::parseMediaShare(const QString& param) {
    const qsizetype http = param.indexOf(QLatin1String("http://"));
    if (http < 0) {
        return std::nullopt;
    }
    const QString rest = param.mid(http + 7);
    const qsizetype question = rest.indexOf('?');
    if (question < 0) {
        return std::nullopt;
    }
    const QString address = QStringLiteral("http://") + rest.left(question);
    const QStringList items = rest.mid(question + 1).split('&');
    if (items.size() < 4) {
        return std::nullopt;
    }
    const QStringList pair = items[3].split('=');
    if (pair.size() < 2 || pair[1].size() < 3) {
        return std::nullopt;
    }
    const QString v = pair[1];
    bool ok = false;
    const double position = (v.left(v.size() - 3) + '.' + v.right(3)).toDouble(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return std::make_pair(address, position);
}

void MCCommunicator::playDashboardVideoShare(const std::shared_ptr<MCMessage>& message) {
    VYN_LOG("Enter (+)");
    const auto share = parseMediaShare(message->originalDictionary().value("PARAM").toString());
    if (!share) {
        VYN_LOG("Media share without a playable address");
        return;
    }
    const QString address = QString(share->first).replace("ipaddr", phoneHost());
    const double position = share->second;
    VYN_LOG("playDashboardVideoShare: %s at %.3f", qPrintable(address), position);
    mediaShareCall_.schedule(config_.mediaShareDelayMs / 1000.0, [this, address, position] {
        VYN_LOG("Enter (+)");
        if (services_.mainController) {
            services_.mainController->didUseFunctionWithType(QStringLiteral("MediaShare"));
            services_.mainController->playMedia(address, position);
        }
        VYN_LOG("End (-)");
    });
    VYN_LOG("End (-)");
}
