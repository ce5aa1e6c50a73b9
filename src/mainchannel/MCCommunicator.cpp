// The channel's life, its socket, sending, the terminal information it sends, the heartbeat and
// the requests. Pairing, received messages, the app list and the clipboard have files of their own
// (MCCommunicatorPairing.cpp, MCCommunicatorReceived.cpp, MCCommunicatorAppList.cpp,
// MCCommunicatorClipboard.cpp).
#include "mainchannel/MCCommunicator.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QSysInfo>

#include "foundation/VynDeskLogger.h"
#include "foundation/VynUtility.h"
#include "mainchannel/CryptoppUtil.h"
#include "mainchannel/MCAuthenticationMessages.h"
#include "mainchannel/MCConnectionMessages.h"
#include "mainchannel/MCMemoryUserDefaults.h"
#include "mainchannel/MCPhoneEventMessages.h"
#include "mainchannel/MCPhoneFetcher.h"

namespace {

constexpr int kFarewellTag = 99;
constexpr int kSocketBufferSize = 1048576;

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
      forward_(new ForwardWaiter(
          config.phonePort,
          [record = connectionInfo_, port = config.phonePort] { return record->connectionInfoForPort(port); },
          connectionInfo_ && connectionInfo_->forwardsWaitForDaemon(), this)),
      phoneUrls_(new PhoneUrlWaiter(this)),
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
        builtInDefaults_ = std::make_unique<MCMemoryUserDefaults>();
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
    responseData_.clear();
    downloadIconCount_ = 0;
    forward_->start([this](const ServiceInfo& where) {
        currentAddr_ = where.ipAddress;
        currentPort_ = where.port;
        connectSocket();
    });
}

void MCCommunicator::exeStop() {
    VYN_LOG("%s", qPrintable(className()));
    forward_->stop();
    phoneUrls_->stop();
    reconnectCall_.cancel();
    didStartCall_.cancel();
    listAppCall_.cancel();
    mediaShareCall_.cancel();
    pairingTimeout_.cancel();
    downloadIconCount_ = 0;
    responseData_.clear();
    stopAliveCheck();
    if (socket_) {
        releaseSocket();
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
        releaseSocket();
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

// The stop can run inside one of the socket's own signals (its close), and the channel may be
// destroyed before that signal returns: the socket leaves the channel's children, so it is not
// deleted with it, and goes once control is back in the event loop.
void MCCommunicator::releaseSocket() {
    detachSocket();
    socket_->abort();
    socket_->setParent(nullptr);
    socket_->deleteLater();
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
    attachSocket();
    if (currentPort_ < 1) {
        VYN_LOG("Previously port had a problem, requesting for %d again", config_.phonePort);
        forward_->start([this](const ServiceInfo& where) {
            currentAddr_ = where.ipAddress;
            currentPort_ = where.port;
            connectSocket();
            VYN_LOG("Current address: %s Port: %d", qPrintable(currentAddr_), currentPort_);
        });
        return;
    }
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
