// The channel's life cycle, start check, heartbeat, key exchange and the dispatch of what the
// phone sends.
#include "kms/KMSCommunicator.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "foundation/KmsPassCode.h"
#include "foundation/ScanCode.h"
#include "foundation/VynDeskLogger.h"
#include "kms/KMSThreadedFileSocketOperator.h"
#include "platform/ScreenLockMonitor.h"

KMSCommunicator::KMSCommunicator(std::shared_ptr<MCConnectionRecord> connectionInfo, KMSServices services,
                                 KMSCommunicatorConfig config)
    : connectionInfo_(std::move(connectionInfo)), services_(services), config_(std::move(config)) {
    securityHandler_.initialize(false);
    heartbeatTimer_.setInterval(config_.heartbeatIntervalMs);
    connect(&heartbeatTimer_, &QTimer::timeout, this, &KMSCommunicator::heartbeatTick);
    silenceTimer_.setSingleShot(true);
    connect(&silenceTimer_, &QTimer::timeout, this, [this] {
        VYN_LOG("KMS: nothing from the phone for %d ms; the connection is taken as lost",
                config_.silenceTimeoutMs);
        stopWithError(
            Error{KMSCommunicatorErrorDomain, KMSCommunicatorErrorPhoneSilent,
                  QStringLiteral("The phone stopped answering on the keyboard and mouse channel.")});
    });
    requestStream_.isResponse = false;
    responseStream_.isResponse = true;
}

KMSCommunicator::~KMSCommunicator() = default;

bool KMSCommunicator::isWifi() const {
    return connectionInfo_ && connectionInfo_->connectionType() == LoomWireConnectionTypeWifi;
}

QString KMSCommunicator::hostName() const {
    if (!config_.hostOverride.isEmpty()) {
        return config_.hostOverride;
    }
    if (!connectionInfo_) {
        return QStringLiteral("127.0.0.1");
    }
    const QString host =
        connectionInfo_->value(isWifi() ? QStringLiteral("peerIpAddress") : QStringLiteral("ourIpAddress"))
            .toString();
    return host.isEmpty() ? QStringLiteral("127.0.0.1") : host;
}

MCSystemInfo& KMSCommunicator::systemInfo() const {
    if (services_.systemInfo) {
        return *services_.systemInfo;
    }
    if (!ownSystemInfo_) {
        const_cast<KMSCommunicator*>(this)->ownSystemInfo_ = std::make_unique<MCSystemInfo>();
    }
    return *ownSystemInfo_;
}

void KMSCommunicator::post(const QString& name, const QVariantMap& userInfo) {
    emit notificationPosted(name, userInfo);
}

void KMSCommunicator::releaseLater(std::shared_ptr<MTOperator> op) {
    if (!op) {
        return;
    }
    op->stop();
    // The operator may be on the stack that called us: it goes once control is back in the loop.
    QMetaObject::invokeMethod(
        this, [held = std::move(op)] {}, Qt::QueuedConnection);
}

// ---- life cycle ----

void KMSCommunicator::exeStart() {
    confirmConnected_ = false;
    ++startGeneration_;
    const QString host = hostName();
    VYN_LOG("<%s> start on %s to %s", qPrintable(className()), isWifi() ? "Wi-Fi" : "USB", qPrintable(host));
    if (config_.setupTimeoutMs > 0) {
        startSettingUpTimerWithTimeInterval(config_.setupTimeoutMs / 1000.0);
    }

    mainSocket_ = MTOperator::create<KMSTcpSocketOperator>(host, config_.mainPort, config_.connectTimeoutMs);
    mainSocket_->setShouldNotFail(true);
    mainSocket_->setDelegate(this);
    startChildOperator(mainSocket_);

    fileSocket_ = config_.fileSocketFactory ? config_.fileSocketFactory(host, config_.filePort)
                                            : MTOperator::create<KMSThreadedFileSocketOperator>(
                                                  host, config_.filePort, config_.connectTimeoutMs);
    fileSocket_->setShouldNotFail(true);
    fileSocket_->setDelegate(this);
    startChildOperator(fileSocket_);

    if (isWifi()) {
        udpSocket_ = std::make_unique<QUdpSocket>();
        // A socket that cannot connect is not reported: pointer messages then do not arrive.
        udpSocket_->connectToHost(host, config_.udpPort);
    }

    securityHandler_.reset(false);
    requestId_ = 1;
    mouseQueue_ = std::make_unique<MTFifoQueue<KMSMouseMessage>>();
    mouseInFlight_ = 0;
    observeKeyNotifications();
    if (services_.session) {
        services_.session->onConnectionWorking(false);
    }
}

void KMSCommunicator::observeKeyNotifications() {
    keyObservers_.clear();
    auto scanCodeOf = [](const Notification& n) {
        return n.userInfo.value(QStringLiteral("ScanCode")).toLongLong();
    };
    keyObservers_.add(
        QStringLiteral("PTL_SEND_KEY_DOWN_WITH_SCANCODE"),
        [this, scanCodeOf](const Notification& n) { sendPTLKeyDownWithScanCode(scanCodeOf(n)); });
    keyObservers_.add(QStringLiteral("PTL_SEND_KEY_UP_WITH_SCANCODE"),
                      [this, scanCodeOf](const Notification& n) { sendPTLKeyUpWithScanCode(scanCodeOf(n)); });
    // The windows' own key events: only the mode hot keys of the function-key settings act.
    keyObservers_.add(QStringLiteral("PTL_SEND_KEY_UP"), [this](const Notification& n) {
        const qint64 scanCode =
            services_.session
                ? services_.session->scanCodeOfKeyEvent(n.userInfo.value(QStringLiteral("KeyUpScanCode")))
                : 0;
        sendPTLKeyUpOnKMS(scanCode, ScanCode::isModifierScanCode(scanCode));
    });
    keyObservers_.add(QStringLiteral("FOCUS_OUT_VIRTUAL"),
                      [this](const Notification&) { focusOutVirtual(); });
    keyObservers_.add(QStringLiteral("MAC_LOCKING_FOUND"),
                      [this](const Notification&) { macLockingFound(); });
    keyObservers_.add(QStringLiteral("sendDummyEventForResume"),
                      [this](const Notification&) { sendDummyEventForResume(); });
    screenLock_ = std::make_unique<ScreenLockMonitor>();
    connect(screenLock_.get(), &ScreenLockMonitor::screenLocked, this, &KMSCommunicator::screenIsLocked);
    screenLock_->start();
}

void KMSCommunicator::exeStop() {
    keyObservers_.clear();
    screenLock_.reset();
    heartbeatTimer_.stop();
    silenceTimer_.stop();
    releaseLater(std::move(requestReassembly_));
    releaseLater(std::move(responseReassembly_));
    releaseLater(std::move(clipboardReassembly_));
    releaseLater(std::move(requestStream_.sender));
    releaseLater(std::move(responseStream_.sender));
    releaseLater(std::move(clipboardSender_));
    if (mainSocket_) {
        mainSocket_->setDelegate(nullptr);
    }
    if (fileSocket_) {
        fileSocket_->setDelegate(nullptr);
    }
    releaseLater(std::move(mainSocket_));
    releaseLater(std::move(fileSocket_));
    if (udpSocket_) {
        udpSocket_->close();
        udpSocket_.release()->deleteLater();
    }
    requestStream_.queue.clear();
    responseStream_.queue.clear();
    mouseQueue_.reset();
    mouseInFlight_ = 0;
    // Completions still queued from this run carry the old generation and are ignored.
    ++startGeneration_;
}

void KMSCommunicator::childOperatorDidStart(MTOperator* child) {
    if (!isMainThread()) {
        // The file connection reports from its own thread: the check runs on the main thread.
        QPointer<KMSCommunicator> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, child] {
                if (self && child == self->fileSocket_.get()) {
                    self->checkAndSetToStart();
                }
            },
            Qt::QueuedConnection);
        return;
    }
    if (child && child == mainSocket_.get()) {
        heartbeatTimer_.start(config_.heartbeatIntervalMs);
        if (isWifi()) {
            noteActivity();
            sendKeyExchangeHello();
        } else {
            postMessageAnyway(KMSConfirmConnectedMessage());
        }
        return;
    }
    checkAndSetToStart();
}

void KMSCommunicator::checkAndSetToStart() {
    if (state() != SettingUp) {
        return;
    }
    const bool mainUp = mainSocket_ && mainSocket_->state() == Started;
    bool ready = false;
    if (isWifi()) {
        ready = mainUp && fileSocket_ && fileSocket_->state() == Started && securityHandler_.isKeyExchanged();
    } else {
        ready = mainUp && confirmConnected_;
    }
    if (ready) {
        didStart();
    }
}

// ---- heartbeat and liveness ----

void KMSCommunicator::heartbeatTick() {
    if (state() == Started) {
        postMessage(KMSHeartBeatMessage());
    }
}

void KMSCommunicator::noteActivity() {
    if (isWifi() && config_.silenceTimeoutMs > 0 && (state() == SettingUp || state() == Started)) {
        silenceTimer_.start(config_.silenceTimeoutMs);
    }
}

// ---- key exchange ----

void KMSCommunicator::sendKeyExchangeHello() {
    const QString mac =
        systemInfo().macAddressWithIpAddressDelimeter(mainSocket_->localHost(), QStringLiteral(":"));
    QByteArray code = KmsPassCode::fromMacAddress(mac).toUtf8();
    int length = 0;
    char* helloBytes = securityHandler_.createHelloPacket(code.data(), int(code.size()),
                                                          length);  // sets length before it is read
    SecurityBuffer hello(helloBytes, length);
    code.fill('\0');
    if (!hello) {
        VYN_LOG("%s: Creating the hello packet failed", qPrintable(className()));
        return;
    }
    KMSSecurityKeyExchangeMessage message;
    message.segment = QByteArray(reinterpret_cast<const char*>(hello.bytes()), hello.length);
    postMessageAnyway(message);
}

void KMSCommunicator::handleKeyExchange(const KMSSecurityKeyExchangeMessage& message) {
    QByteArray packet = message.segment;
    const int result = securityHandler_.parseSecurityPacket(packet.data(), int(packet.size()));
    switch (result) {
        case SecurityHandler::kRejected:
            VYN_LOG("%s: Parsing security packet failed", qPrintable(className()));
            stop();
            return;
        case SecurityHandler::kSendAck: {
            int length = 0;
            char* ackBytes = securityHandler_.createAckPacket(length);  // sets length before it is read
            SecurityBuffer ack(ackBytes, length);
            if (ack) {
                KMSSecurityKeyExchangeMessage reply;
                reply.segment = QByteArray(reinterpret_cast<const char*>(ack.bytes()), ack.length);
                postMessageAnyway(reply);
            }
            break;
        }
        case SecurityHandler::kSendHello:
            sendKeyExchangeHello();
            break;
        default:
            break;
    }
    checkAndSetToStart();
}

// ---- receiving ----

void KMSCommunicator::kmsTcpSocketOperatorDidReadMessage(KMSTcpSocketOperator* op,
                                                         const std::shared_ptr<KMSMessage>& message) {
    if (op == mainSocket_.get()) {
        didReadMessage(message);
    }
}

void KMSCommunicator::kmsFileSocketOperatorDidReadMessage(KMSFileSocketOperator* op,
                                                          const std::shared_ptr<KMSMessage>& message) {
    QPointer<KMSCommunicator> self(this);
    auto deliver = [self, op, message] {
        if (self && op == self->fileSocket_.get()) {
            self->didReadMessage(message);
        }
    };
    if (isMainThread()) {
        deliver();
    } else {
        QMetaObject::invokeMethod(this, deliver, Qt::QueuedConnection);
    }
}

void KMSCommunicator::didReadMessage(const std::shared_ptr<KMSMessage>& message) {
    if (!message || state() == Stopped) {
        return;
    }
    noteActivity();
    dispatch(message, 0);
}

void KMSCommunicator::dispatch(const std::shared_ptr<KMSMessage>& message, int depth) {
    KMSCommunicatorDelegate* delegate = services_.delegate;
    switch (message->messageType()) {
        case KMSTypeConfirmConnected:
            confirmConnected_ = true;
            checkAndSetToStart();
            return;
        case KMSTypeSecurityKeyExchange:
            handleKeyExchange(static_cast<const KMSSecurityKeyExchangeMessage&>(*message));
            return;
        case KMSTypeDisplayResolution: {
            const auto& resolution = static_cast<const KMSDisplayResolutionMessage&>(*message);
            if (delegate && delegate->answersDisplayResolution()) {
                if (services_.session) {
                    services_.session->setResulationWidthHeight(resolution.width, resolution.height);
                }
                delegate->kmsCommunicatorDidGetDisplayResolutionWithWidthHeight(this, resolution.width,
                                                                                resolution.height);
            }
            return;
        }
        case KMSTypeEncrypted: {
            if (depth > 0) {
                return;  // a record inside a record is nothing the phone sends
            }
            QByteArray record = static_cast<const KMSEncryptedMessage&>(*message).segment;
            int length = 0;
            char* plainBytes = securityHandler_.decryptData(record.data(), int(record.size()),
                                                            length);  // sets length before it is read
            SecurityBuffer plain(plainBytes, length);
            if (!plain || plain.length <= 0) {
                return;  // no key yet, or a record the handler cannot open
            }
            auto inner = KMSMessage::kmsMessageWithData(
                QByteArray(reinterpret_cast<const char*>(plain.bytes()), plain.length));
            if (!inner) {
                VYN_LOG("KMS Decrypted message refused (length %d)", plain.length);
                return;
            }
            if (inner->shouldLogMessage()) {
                VYN_LOG("KMS Decrypted message: %s ", qPrintable(inner->description()));
            }
            dispatch(inner, depth + 1);
            return;
        }
        case KMSTypeDataCommonRequestStart:
            openReassembly(requestReassembly_,
                           static_cast<const KMSDataCommonRequestStartMessage&>(*message).dataLength);
            return;
        case KMSTypeDataCommonRequestBuffer:
            appendReassembly(requestReassembly_, static_cast<const KMSSegmentMessage&>(*message).segment);
            return;
        case KMSTypeDataCommonRequestEnd:
            closeReassembly(requestReassembly_);
            return;
        case KMSTypeDataCommonResponseStart:
            openReassembly(responseReassembly_,
                           static_cast<const KMSDataCommonRequestStartMessage&>(*message).dataLength);
            return;
        case KMSTypeDataCommonResponseBuffer:
            appendReassembly(responseReassembly_, static_cast<const KMSSegmentMessage&>(*message).segment);
            return;
        case KMSTypeDataCommonResponseEnd:
            closeReassembly(responseReassembly_);
            return;
        case KMSTypeClipboardStart:
            openReassembly(clipboardReassembly_,
                           static_cast<const KMSClipboardStartMessage&>(*message).clipboardDataLength);
            return;
        case KMSTypeClipboardBuffer:
            appendReassembly(clipboardReassembly_, static_cast<const KMSSegmentMessage&>(*message).segment);
            return;
        case KMSTypeClipboardEnd:
            closeReassembly(clipboardReassembly_);
            return;
        case KMSTypeFileStart:
            if (delegate) {
                delegate->kmsCommunicatorWillStartFileTransfer(this);
            }
            return;
        case KMSTypeFileStatus:
            if (delegate) {
                delegate->kmsCommunicatorDidReceiveFileData(
                    this, static_cast<const KMSSegmentMessage&>(*message).segment);
            }
            return;
        case KMSTypeFileEnd:
            if (delegate) {
                delegate->kmsCommunicatorDidEndFileTransfer(this);
            }
            return;
        case KMSTypeFileFailed:
            if (delegate) {
                delegate->kmsCommunicatorDidFailFileTransfer(this);
            }
            return;
        case KMSTypeFileSendCanceled:
            if (delegate) {
                delegate->kmsCommunicatorDidCancelFileTransfer(this);
            }
            return;
        case KMSTypeFileReceiveCanceled:
            if (delegate) {
                delegate->kmsCommunicatorDidCancelFileTransferByDevice(this);
            }
            return;
        default:
            return;  // heartbeats, pointer, keys, requests nobody acts on, unknown types
    }
}

void KMSCommunicator::openReassembly(std::shared_ptr<MTInMemoryBufferReceiver>& slot, quint64 length) {
    closeReassembly(slot);  // an unfinished one reports its underflow first
    slot = MTOperator::create<MTInMemoryBufferReceiver>(length);
    slot->setDelegate(this);
    startChildOperator(slot);
}

void KMSCommunicator::appendReassembly(const std::shared_ptr<MTInMemoryBufferReceiver>& slot,
                                       const QByteArray& bytes) {
    if (auto receiver = slot) {  // held: the outcome releases the slot
        receiver->receiveDataSegment(bytes);
    }
}

void KMSCommunicator::closeReassembly(std::shared_ptr<MTInMemoryBufferReceiver>& slot) {
    if (auto receiver = slot) {
        receiver->receiveFinished();
        if (slot == receiver) {
            releaseLater(std::move(slot));
        }
    }
}

void KMSCommunicator::bufferReceiverFinsihed(MTBufferReceiver* receiver) {
    auto* memory = static_cast<MTInMemoryBufferReceiver*>(receiver);
    const QByteArray text = memory->receivingData();
    if (receiver == requestReassembly_.get()) {
        releaseLater(std::move(requestReassembly_));
        if (auto message = decodeCommonText(text, true)) {
            didReadCommonRequest(message);
        }
    } else if (receiver == responseReassembly_.get()) {
        releaseLater(std::move(responseReassembly_));
        if (auto message = decodeCommonText(text, false)) {
            didReadCommonResponse(message);
        }
    } else if (receiver == clipboardReassembly_.get()) {
        releaseLater(std::move(clipboardReassembly_));
        if (services_.delegate) {
            services_.delegate->kmsCommunicatorDidReceiveClipboardText(this, QString::fromUtf8(text));
        }
    }
}

void KMSCommunicator::bufferReceiverOverflowed(MTBufferReceiver* receiver) {
    if (receiver == requestReassembly_.get()) {
        VYN_LOG("KMS READING COMMON REQUEST OVERFLOWED");
        releaseLater(std::move(requestReassembly_));
    } else if (receiver == responseReassembly_.get()) {
        VYN_LOG("KMS READING COMMON RESPONSE OVERFLOWED");
        releaseLater(std::move(responseReassembly_));
    } else if (receiver == clipboardReassembly_.get()) {
        releaseLater(std::move(clipboardReassembly_));
    }
}

void KMSCommunicator::bufferReceiverUnderflowed(MTBufferReceiver* receiver) {
    if (receiver == requestReassembly_.get()) {
        VYN_LOG("KMS READING COMMON REQUEST UNDERFLOW");
        releaseLater(std::move(requestReassembly_));
    } else if (receiver == responseReassembly_.get()) {
        VYN_LOG("KMS READING COMMON RESPONSE UNDERFLOW");
        releaseLater(std::move(responseReassembly_));
    } else if (receiver == clipboardReassembly_.get()) {
        releaseLater(std::move(clipboardReassembly_));
    }
}

std::shared_ptr<KMSDataCommonMessage> KMSCommunicator::decodeCommonText(const QByteArray& text,
                                                                        bool dropFeatureList) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        VYN_LOG("KMS dropped a data-common text that is not a JSON object (%d bytes)", int(text.size()));
        return nullptr;
    }
    const QVariantMap dictionary = document.object().toVariantMap();
    if (dropFeatureList && dictionary.value("MSG").toString() == QStringLiteral("FeatureList")) {
        return nullptr;
    }
    try {
        return KMSDataCommonMessage::messageWithDictionary(dictionary);
    } catch (const DictionaryCompanionException& e) {
        VYN_LOG("KMS dropped a data-common message that does not map: %s", qPrintable(e.name()));
        return nullptr;
    }
}

void KMSCommunicator::didReadCommonRequest(const std::shared_ptr<KMSDataCommonMessage>& message) {
    if (std::dynamic_pointer_cast<KMSFileListShareMessage>(message)) {
        VYN_LOG("KMS File List share found...");
    } else {
        VYN_LOG("KMS DATA COMMON REQUEST (DID READ): %s", qPrintable(message->description()));
    }
    KMSCommunicatorDelegate* delegate = services_.delegate;
    if (std::dynamic_pointer_cast<KMSUIBCResumeRequestMessage>(message)) {
        post("Start_UIBC_Again");
    } else if (auto mode = std::dynamic_pointer_cast<KMSVynDesktopModeMessage>(message)) {
        post("Start_Vyn_Buffer", {{"desktopMode", mode->value("desktopMode")}});
    } else if (auto share = std::dynamic_pointer_cast<KMSFileListShareMessage>(message)) {
        post("GETKMSFileListShare", {{"kmsFileList", share->dictionary()}});
    } else if (std::dynamic_pointer_cast<KMSDataCommonNotificationMessage>(message)) {
        if (auto cursor = std::dynamic_pointer_cast<KMSMouseChangedNotificationMessage>(message)) {
            if (cursor->hasValue("mouseId") && cursor->hasValue("isNightMode")) {
                post("UpdateMouseCursor",
                     {{"cursorType", cursor->value("mouseId")}, {"nightMode", cursor->value("isNightMode")}});
            }
        } else if (auto list =
                       std::dynamic_pointer_cast<KMSSendFileBrowserListNotificationMessage>(message)) {
            if (delegate) {
                delegate->kmsComunicatorDidReceiveSendFileBrowserListMessage(this, list);
            }
        } else if (auto ready = std::dynamic_pointer_cast<KMSDragReadyNotificationMessage>(message)) {
            if (delegate) {
                delegate->kmsCommunicatorDidReceiveDragReadyNotification(this, ready);
            }
        } else if (auto drag = std::dynamic_pointer_cast<KMSDragStartNotificationMessage>(message)) {
            if (delegate) {
                delegate->kmsCommunicatorDidReceiveDragStartNotification(this, drag);
            }
        } else if (auto speed = std::dynamic_pointer_cast<KMSMouseSpeedChangedNotificationMessage>(message)) {
            if (delegate) {
                delegate->kmsCommunicatorDidReceiveMouseSpeedChangedNotification(this,
                                                                                 speed->value("settingNum"));
            }
        } else if (auto display = std::dynamic_pointer_cast<KMSDisplayChangedNotificationMessage>(message)) {
            if (services_.session) {
                services_.session->setResulationWidthHeight(display->width(), display->height());
            }
            if (delegate) {
                delegate->kmsCommunicatorDidGetDisplayResolutionWithWidthHeight(this, display->width(),
                                                                                display->height());
            }
        }
    } else if (auto request = std::dynamic_pointer_cast<KMSInitFileTransferRequestMessage>(message)) {
        if (delegate) {
            delegate->kmsCommunicatorDidReceiveFileTransferRequest(this, request);
        }
    }
}

void KMSCommunicator::didReadCommonResponse(const std::shared_ptr<KMSDataCommonMessage>& message) {
    VYN_LOG("KMS DATA COMMON RESPONSE (DID READ): %s", qPrintable(message->description()));
    if (auto transfer = std::dynamic_pointer_cast<KMSInitFileTransferResponseMessage>(message)) {
        VYN_LOG("UIBC_RESUME not found, but KMSInitFileTransferResponseMessage found.");
        post("Start_UIBC_Again");
        if (services_.delegate) {
            services_.delegate->kmsCommunicatorDidReceiveFileTransferResponse(this, transfer);
        }
    }
    if (auto features = std::dynamic_pointer_cast<KMSFeatureListResponseMessage>(message)) {
        isSupportTransferFolder_ = isSupportTransferFolderKMS(*features);
        VYN_LOG("end");
    }
}

bool KMSCommunicator::isSupportTransferFolderKMS(const KMSFeatureListResponseMessage& response) {
    return response.features().contains(QStringLiteral("KMS_FT_SUPPORTED"));
}
