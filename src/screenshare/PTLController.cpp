// The session's life cycle: start and stop, its children, the state machine's callbacks, the
// stream client and the input channels.
#include "screenshare/PTLController.h"

#include "foundation/StreamConnectionInfo.h"
#include "foundation/VynDeskLogger.h"
#include "mainchannel/MCServices.h"
#include "screenshare/EventShareAwaitingTunnel.h"
#include "screenshare/KeyboardEventListener.h"
#include "screenshare/PTLDownloadRun.h"
#include "screenshare/PTLServices.h"
#include "screenshare/PTLUtil.h"
#include "stream/StreamRecords.h"
#include "stream/TLRTSPClientOperator.h"
#include "stream/framed/TLNewPTLClientOperator.h"

PTLController::PTLController(std::shared_ptr<MCConnectionRecord> record,
                             std::shared_ptr<StreamConnectionInfo> streamInfo,
                             PTLSessionEnvironment environment)
    : record_(std::move(record)),
      streamInfo_(std::move(streamInfo)),
      env_(std::move(environment)),
      clock_(env_.clock ? env_.clock : &PTLClock::system()),
      makeUIBC_(makeUIBCChannel),
      makeEventShare_(makeEventShareChannel) {}

PTLController::~PTLController() {
    observers_.clear();
    channelObservers_.clear();
    invalidateButtonTimer();
    for (auto id : gestureTimers_) {
        clock_->cancel(id);
    }
}

void PTLController::setInputChannelFactories(
    std::function<PTLUIBCChannel(const QString&, int)> uibc,
    std::function<PTLEventShareChannel(const QString&, int)> eventShare) {
    makeUIBC_ = std::move(uibc);
    makeEventShare_ = std::move(eventShare);
}

PTLWindowServices* PTLController::window() const {
    return env_.window ? env_.window() : nullptr;
}

int PTLController::ptlType() const {
    return record_ ? record_->value(QStringLiteral("ptlType")).toInt() : 0;
}

bool PTLController::isH() const {
    const QString model = record_ ? record_->value(QStringLiteral("modelName")).toString() : QString();
    return model == QStringLiteral("XK-R400") || model == QStringLiteral("XK-R4005");
}

bool PTLController::isEnabled() const {
    return stateController_ && stateController_->screenShareStatus() == PTLScreenShareStatusEnabled;
}

std::shared_ptr<PTLClientOperator> PTLController::streamClient() const {
    std::lock_guard lock(clientMutex_);
    return client_;
}

QSizeF PTLController::streamScreenSize() const {
    auto c = streamClient();
    return c ? c->screenSize() : QSizeF();
}

void PTLController::exeStart() {
    terminatePending_ = false;
    downloading_ = false;
    if (env_.mainController) {
        env_.mainController->setIsTransferor(false);
    }
    isSendCapslockStatus_ = false;
    keysSentDown_.clear();
    shiftPressed_ = false;
    registerNotifications();
    invalidateButtonTimer();
    stateController_ = MTOperator::create<PTLStateController>(this, env_.window, clock_);
    if (auto* w = window()) {
        w->setState(PTLWindowStateConnecting);
        w->setConnectionInfo(record_);
    }
    startChildOperator(stateController_);
    if (env_.transfer) {
        env_.transfer->addPasteboardDelegate(this);
        env_.transfer->addHIDListenerDelegate(this);
    }
    if (env_.createDeviceEventChannel) {
        idc_ = env_.createDeviceEventChannel(this);
    }
    if (idc_.op) {
        idc_.op->setShouldNotFail(true);
        startChildOperator(idc_.op);
    }
    // The channel's own four, then the side buttons.
    auto& bus = channelObservers_;
    bus.add(QStringLiteral("TLPTLMouseMiddleDownNotification"), [this](const Notification&) {
        if (idc())
            idc()->sendMouseMiddleButtonDown();
    });
    bus.add(QStringLiteral("TLPTLMouseMiddleUpNotification"), [this](const Notification&) {
        if (idc())
            idc()->sendMouseMiddleButtonUp();
    });
    bus.add(QStringLiteral("TLPTLDeviceRotateEventNotification"), [this](const Notification& n) {
        QVariant degree;
        if (const auto* v = std::any_cast<QVariant>(&n.object)) {
            degree = *v;
        } else if (const auto* i = std::any_cast<int>(&n.object)) {
            degree = *i;
        }
        if (idc())
            idc()->sendDeviceRotateEventMessage(degree);
    });
    bus.add(QStringLiteral("SHARED_URLS"), [this](const Notification&) {
        if (idc())
            idc()->postRequestUrl();
    });
    auto side = [this](const char* name, void (PTLController::*fn)()) {
        observers_.add(QString::fromLatin1(name), [this, fn](const Notification&) { (this->*fn)(); });
    };
    side("TLPTLMenuButtonDownNotification", &PTLController::startSendMenuButton);
    side("TLPTLMenuButtonUpNotification", &PTLController::stopSendMenuButton);
    side("TLPTLHomeButtonDownNotification", &PTLController::startSendHomeButton);
    side("TLPTLHomeButtonUpNotification", &PTLController::stopSendHomeButton);
    side("TLPTLBackButtonDownNotification", &PTLController::startSendBackButton);
    side("TLPTLBackButtonUpNotification", &PTLController::stopSendBackButton);
    auto es = [this](const char* name, void (PTLEventShareInput::*fn)()) {
        observers_.add(QString::fromLatin1(name), [this, fn](const Notification&) {
            if (eventShare_.sender)
                (eventShare_.sender.get()->*fn)();
        });
    };
    es("HOME_BUTTON_DOWN_NEWPTL", &PTLEventShareInput::sendHomeButtonDown);
    es("HOME_BUTTON_UP_NEWPTL", &PTLEventShareInput::sendHomeButtonUp);
    es("BACK_BUTTON_DOWN_NEWPTL", &PTLEventShareInput::sendBackButtonDown);
    es("BACK_BUTTON_UP_NEWPTL", &PTLEventShareInput::sendBackButtonUp);
    es("MENU_BUTTON_DOWN_NEWPTL", &PTLEventShareInput::sendMenuButtonDown);
    es("MENU_BUTTON_UP_NEWPTL", &PTLEventShareInput::sendMenuButtonUp);
    // Created but neither started nor delegated: no key grab during a session.
    keyboardListener_ = MTOperator::create<KeyboardEventListener>();
    if (env_.mainController) {
        env_.mainController->onConnectionWorking(true);
    }
    if (env_.transfer) {
        env_.transfer->createCallInfo();
    }
    // Nothing is sent to the phone here: the device event channel opens its own listener and
    // connect request.
}

void PTLController::exeStop() {
    if (env_.mainController) {
        env_.mainController->setMainState(0);
    }
    downloading_ = false;
    channelObservers_.clear();
    observers_.clear();
    if (env_.transfer) {
        env_.transfer->removePasteboardDelegate(this);
        env_.transfer->removeHIDListenerDelegate(this);
    }
    downloadRun_.reset();
    mediaUrls_.stop();
    idc_ = {};
    if (uibcForward_) {
        uibcForward_->stop();
    }
    uibc_ = {};
    eventShare_ = {};
    stateController_.reset();
    {
        std::lock_guard lock(clientMutex_);
        client_.reset();
    }
    uploader_.reset();
    downloader_.reset();
    keyboardListener_.reset();
    if (env_.transfer) {
        env_.transfer->releaseCallInfo();
    }
    invalidateButtonTimer();
    for (auto id : gestureTimers_) {
        clock_->cancel(id);
    }
    gestureTimers_.clear();
    if (auto* w = window()) {
        w->willCloseQuickInputIfExist();
    }
    if (env_.destroyWindow) {
        env_.destroyWindow();
    }
}

void PTLController::childOperatorDidStart(MTOperator* child) {
    if (idc_.op && child == idc_.op.get()) {
        if (auto* w = window(); w && !w->isWindowVisible()) {
            w->showWindowWithReposition();
        }
        if (stateController_) {
            stateController_->ptlDidConnect();
        }
    } else if (auto c = streamClient(); c && child == c.get()) {
        if (auto* w = window()) {
            w->setState(PTLWindowStateConnected);
        }
    }
    if (env_.mainController) {
        env_.mainController->setIsLunchFromApplication(false);
    }
}

void PTLController::childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) {
    if (downloader_ && child == downloader_.get()) {
        downloading_ = false;
        if (env_.mainController) {
            env_.mainController->setIsTransferor(false);
        }
        // The phone hears how the share ended: the files it offered, or "-1" for a set that was
        // cancelled or failed (never a count for a set that did not bring its files).
        idcFileShareFinishMessageWithInfo(error ? QStringLiteral("-1")
                                                : QString::number(downloaderFileCount_));
        if (terminatePending_) {
            gestureTimers_.push_back(clock_->schedule(1.0, false, [this] { ptlSafeTerminate(); }));
        }
    }
    if (eventShare_.op && child == eventShare_.op.get()) {
        eventShare_ = {};
    }
    if (uploader_ && child == uploader_.get()) {
        uploader_.reset();
    }
    MTOperator::childOperatorDidStopWithError(child, error);
}

void PTLController::ptlSafeTerminate() {
    if (delegate_) {
        delegate_->controllerSafeTerminate();
    }
}

// ---- State machine callbacks ----

void PTLController::ptlStateControllerDidStartEnablingScreenShare(PTLStateController*) {
    if (auto* w = window()) {
        w->setState(PTLWindowStateConnecting);
    }
}

void PTLController::ptlStateControllerDidEnableScreenShare(PTLStateController*) {
    if (state() == SettingUp) {
        // The only place the session completes its start.
        didStart();
    }
    if (auto* w = window(); w && w->state() != PTLWindowStateConnected) {
        w->setState(PTLWindowStateConnecting);
    }
    auto current = streamClient();
    if (current && (current->state() == Started || current->state() == SettingUp)) {
        return;
    }
    std::shared_ptr<PTLClientOperator> client;
    switch (ptlType()) {
        case 2:
            client = MTOperator::create<TLNewPTLClientOperator>(streamInfo_);
            break;
        case 1:
            client = MTOperator::create<TLRTSPClientOperator>(streamInfo_);
            break;
        default:
            VYN_LOG("No stream client for ptlType %d", ptlType());
            return;
    }
    {
        std::lock_guard lock(clientMutex_);
        client_ = client;
    }
    if (auto* w = window()) {
        w->didCreateStreamClient(client);
    }
    client->setShouldNotFail(true);
    startChildOperatorWithTimeout(client, streamStartTimeout_);
    sourceWorkingState_ = 0;
}

void PTLController::ptlStateControllerDidDisableScreenShare(PTLStateController*) {
    if (env_.mainController) {
        env_.mainController->updatePhoneMirroringButtonState(false);
    }
    if (auto* w = window()) {
        w->setState(PTLWindowStateSourceWorking);
        w->setSourceWorkingSate(int(sourceWorkingState_));
    }
    stopStreamClient();
    stopUIBCCommunicator();
}

void PTLController::ptlStateControllerShouldRequestEnableScreenShare(PTLStateController*) {
    if (idc()) {
        idc()->sendScreenShareMessage();
    }
}

void PTLController::ptlStateControllerShouldNotifyStateChangeToSource(PTLStateController*,
                                                                      const QString& state) {
    if (state == IDCPTLStateSinkWork) {
        if (auto* w = window(); w && w->sideBySideEnable()) {
            return;
        }
    }
    if (idc()) {
        idc()->sendStateChange(state);
    }
}

void PTLController::ptlStateControllerDidReceiveMultiWorkScreenShare(PTLStateController*) {
    if (delegate_) {
        delegate_->ptlControllerDidReceiveMultiWork(this);
    }
}

void PTLController::ptlStateControllerDidReceiveSoruceWorkScreenShare(PTLStateController*) {
    if (delegate_) {
        delegate_->ptlControllerDidReceiveSourceWork(this);
    }
}

// ---- Stream client and input channels ----

void PTLController::stopStreamClient() {
    std::shared_ptr<PTLClientOperator> client;
    {
        std::lock_guard lock(clientMutex_);
        client = std::move(client_);
        client_.reset();
    }
    if (!client) {
        return;
    }
    // Out of the children as if it had ended normally, then stopped once through its own stop
    // with no parent to call back: its hooks run exactly once.
    MTOperator::childOperatorDidStopWithError(client.get(), std::nullopt);
    client->setParentOperator(nullptr);
    client->stop();
}

void PTLController::performStopRTSPObserverObject(std::function<void(const Notification&)> target,
                                                  std::any object) {
    auto client = streamClient();
    if (!client) {
        return;
    }
    if (auto* rtsp = dynamic_cast<TLRTSPClientOperator*>(client.get())) {
        rtsp->performStopRTSPObserverObject(std::move(target), std::move(object));
        return;
    }
    // The framed client has no stream session of its own to stop: it is stopped, then the
    // caller is told, as the Wi-Fi Display client does once its session ended.
    stopStreamClient();
    if (target) {
        target(Notification{QStringLiteral("ptlStopRtsp"), std::move(object), {}});
    }
}

void PTLController::didReceiveStreamStatus(const Notification& n) {
    const int type = ptlType();
    if (type == 2) {
        startEventShareCommunicator();
        return;
    }
    if (type != 1) {
        return;
    }
    auto status = n.objectAs<Rtsp_Status>();
    if (!status || status->status != kRtspStatusFirstPicture) {
        return;
    }
    if (isH()) {
        startUIBCCommunicator();
    }
    if (auto* w = window(); w && w->sideBySideEnable() && idc()) {
        idc()->sendRemoveBlackScreenRequest(QStringLiteral("true"));
    }
}

void PTLController::didReceiveUIBCStatus(const Notification& n) {
    auto status = n.objectAs<::UIBC_Status>();
    if (!status || status->uibc_enable == 0) {
        return;
    }
    uibcPort_ = status->uibc_port;
    if (!isH()) {
        startUIBCCommunicator();
    }
}

void PTLController::startUIBCCommunicator() {
    if (uibc_) {
        return;
    }
    // A port of 0 means none was announced yet: there is nothing to connect to.
    if (uibcPort_ <= 0 || uibcPort_ > 65535) {
        VYN_LOG("UIBC not started: no port announced (%d)", uibcPort_);
        return;
    }
    if (uibcForward_ && uibcForward_->isWaiting()) {
        return;
    }
    if (!streamInfo_) {
        openUIBCCommunicatorAt(ServiceInfo{QStringLiteral("127.0.0.1"), uibcPort_});
        return;
    }
    // Over USB the record waits for the daemon: the forward is asked for away from the main
    // thread, and asked for again until it opens.
    const bool waits = streamInfo_->forwardsWaitForDaemon();
    if (!waits) {
        const ServiceInfo where = streamInfo_->connectionInfoForPort(uibcPort_);
        if (ForwardWaiter::usable(where)) {
            openUIBCCommunicatorAt(where);
            return;
        }
    }
    const int port = uibcPort_;
    uibcForward_ = std::make_unique<ForwardWaiter>(
        port, [record = streamInfo_, port] { return record->connectionInfoForPort(port); }, waits);
    uibcForward_->start([this](const ServiceInfo& where) { openUIBCCommunicatorAt(where); });
}

void PTLController::openUIBCCommunicatorAt(const ServiceInfo& where) {
    uibc_ = makeUIBC_(where.ipAddress, where.port);
    if (!uibc_) {
        return;
    }
    uibc_.op->setShouldNotFail(true);
    startChildOperator(uibc_.op);
}

void PTLController::stopUIBCCommunicator() {
    if (uibcForward_) {
        uibcForward_->stop();
    }
    auto channel = std::move(uibc_);
    uibc_ = {};
    if (channel.op) {
        channel.op->stop();
    }
}

void PTLController::startEventShareCommunicator() {
    // A new channel replaces the old one, which is stopped rather than left running unused.
    auto old = std::move(eventShare_);
    eventShare_ = {};
    if (old.op) {
        old.op->stop();
    }
    // Over USB the record waits for the daemon, and the tunnel may not be open yet: the channel
    // waits for it, asking away from the main thread.
    ServiceInfo where{QStringLiteral("127.0.0.1"), kEventSharePhonePort};
    if (streamInfo_) {
        where = streamInfo_->forwardsWaitForDaemon()
                    ? ServiceInfo{}
                    : streamInfo_->connectionInfoForPort(kEventSharePhonePort);
    }
    eventShare_ = EventShareAwaitingTunnel::channelFor(streamInfo_, where, makeEventShare_);
    if (eventShare_.op) {
        startChildOperator(eventShare_.op);
    }
}

void PTLController::outPTLWindow() {
    if (env_.mainController && env_.mainController->mainState() == 1) {
        if (auto* w = window()) {
            w->orderOut();
        }
    }
}

void PTLController::sendQuickPanelAction() {
    if (idc()) {
        idc()->requestActionShowHideQuickPanel();
    }
}

void PTLController::hideVideoWindow() {
    if (env_.mainController) {
        env_.mainController->fullScreenAcceptMouseMoved();
    }
}

// ---- Device event channel: screen-share answers and states ----

void PTLController::updateKeyEventSwitch() {
    if (idc() && stateController_) {
        idc()->setIsEnableKeyEvent(stateController_->screenShareStatus() != PTLScreenShareStatusDisabled);
    }
}

void PTLController::idcDidEnableScreenShareWithResultStatus(const QString& result, const QString& status) {
    if (!stateController_) {
        return;
    }
    if (result == ScreenShareEnabledWfdRequestCancel) {
        stateController_->setScreenShareStatus(PTLScreenShareStatusDisabled);
        if (auto* w = window()) {
            w->ptlWindowCloseFromUser();
        }
        return;
    }
    stateController_->ptlDidEnableScreenShareWithResultStatus(result, status);
    updateKeyEventSwitch();
    if (idc()) {
        idc()->checkDeviceSupportTransferFolder();
    }
    if (env_.mainController && env_.mainController->isOpenFileBrowser()) {
        openFileTransferSkinActionWithTag(env_.mainController->skinActionTag());
        env_.mainController->setIsOpenFileBrowser(false);
    }
    sendLockKeyState();
}

void PTLController::idcDidChangePTLState(const QString& state) {
    if (!stateController_) {
        return;
    }
    stateController_->ptlDidChangeStateFromSource(state);
    updateKeyEventSwitch();
}

// ---- Notifications ----

void PTLController::registerNotifications() {
    auto on = [this](const char* name, std::function<void(const Notification&)> fn) {
        observers_.add(QString::fromLatin1(name), std::move(fn));
    };
    on("PTLSinkWantToUseNotification", [this](const Notification&) {
        if (stateController_)
            stateController_->ptlSinkWantToUse();
    });
    on("PTLChangeToSourceWorkingNotification", [this](const Notification& n) {
        sourceWorkingState_ = n.userInfo.value(QStringLiteral("SOURCE_STATE")).toLongLong();
        idcDidChangePTLState(IDCPTLStateSrcWork);
        if (idc())
            idc()->deviceScreenOn();
    });
    on("TLPTLInvisiablePTLWindow", [this](const Notification&) {
        if (idc())
            idc()->deviceScreenOn();
        PTLUtil::sharedInstance().setIsMinimized(false);
        if (auto* w = window()) {
            w->makeInvisible();
            w->willCloseQuickInputIfExist();
            w->didCloseTip();
        }
        if (env_.mainController)
            env_.mainController->setIsPermission(false);
    });
    on("ClosePTLWindow", [this](const Notification&) {
        VYN_LOG("PTL Window is getting Closed");
        if (stateController_)
            stateController_->setScreenShareStatus(PTLScreenShareStatusDisabled);
    });
    on("UIBC_Status", [this](const Notification& n) { didReceiveUIBCStatus(n); });
    on("Status_Notification", [this](const Notification& n) { didReceiveStreamStatus(n); });

    // Pointer and wheel.
    on("TLPTLMouseMoveNotification", [this](const Notification& n) { sendPTLMouseMove(n.userInfo); });
    on("TLPTLMouseDownNotification", [this](const Notification& n) { sendPTLMouseDown(n.userInfo); });
    on("TLPTLMouseUpNotification", [this](const Notification& n) { sendPTLMouseUp(n.userInfo); });
    on("TLPTLMouseRightDownNotification",
       [this](const Notification& n) { sendPTLMouseRightDown(n.userInfo); });
    on("TLPTLMouseRightUpNotification", [this](const Notification& n) { sendPTLMouseRightUp(n.userInfo); });
    on("TLPTLMouseDragStartNotification", [this](const Notification&) { sendMouseDragStart(); });
    for (const char* dir : {"UP", "DOWN", "LEFT", "RIGHT"}) {
        const QString d = QString::fromLatin1(dir);
        observers_.add(QStringLiteral("SCROLL_%1_NEWPTL").arg(d),
                       [this, d](const Notification& n) { sendPTLMouseScroll(d, n.userInfo); });
        const QString camel = d.left(1) + d.mid(1).toLower();
        observers_.add(QStringLiteral("TLPTLMouseScroll%1Notification").arg(camel),
                       [this, d](const Notification& n) { sendPTLMouseScroll(d, n.userInfo); });
    }
    on("TLPTLMouseStartScrollZoomingNotification",
       [this](const Notification& n) { sendPTLZoomingStart(n.userInfo); });
    // Keys typed into a window as scan codes (no poster in the system).
    on("TLPTLKeyDownEventNotification", [this](const Notification& n) {
        keyboardEventListenerKeyDownForKeyWithScanCode(
            n.userInfo.value(QStringLiteral("TLPTLNotificationEventKey")).toInt());
    });
    on("TLPTLKeyUpEventNotification", [this](const Notification& n) {
        keyboardEventListenerKeyUpForKeyWithScanCode(
            n.userInfo.value(QStringLiteral("TLPTLNotificationEventKey")).toInt());
    });
    on("SendCapsLockStatus", [this](const Notification&) { sendLockKeyState(); });

    // Hooks.
    on("TLPTLDropDestinationDecided", [this](const Notification& n) {
        sendDragDropMessageWithDestinationFolder(
            n.userInfo.value(QStringLiteral("drop_destination")).toUrl());
    });
    on("Send_Resume_Req", [this](const Notification&) {
        VYN_LOG("Sending Resume Request");
        if (idc())
            idc()->sendResumeRequest();
        VYN_LOG("Sending Resume Request Done");
    });
    on("SendMsgToOpenApp", [this](const Notification& n) {
        if (idc())
            idc()->sendIDCToOpenApp(n.userInfo.value(QStringLiteral("TypeAppOnDevice")).toString());
    });
    on("REMOVE_BLACK_SCREEN_RQ", [this](const Notification& n) {
        const auto* text = std::any_cast<QString>(&n.object);
        if (text && !text->isEmpty() && idc()) {
            idc()->sendRemoveBlackScreenRequest(*text);
        }
    });
    on("TLShouldSendFilesNotification", [this](const Notification& n) {
        QList<QUrl> urls;
        for (const QVariant& v : n.userInfo.value(QStringLiteral("TLFileURLsKey")).toList()) {
            urls << v.toUrl();
        }
        sendFilesWithUrls(urls);
    });
    on("GetPositionDragEnd", [this](const Notification& n) {
        clickPoint_ = QPointF(n.userInfo.value(QStringLiteral("positionX")).toDouble(),
                              1.0 - n.userInfo.value(QStringLiteral("positionY")).toDouble());
    });
    on("CALLFORWARDING_ACTION", [this](const Notification& n) {
        const QString action = n.userInfo.value(QStringLiteral("Action")).toString();
        VYN_LOG("CALLFORWARDING_ACTION %s", qPrintable(action));
        if (idc())
            idc()->idcToAnswerOrRejectCall(action);
    });
    on("INSTANCE_HOTSPOT", [this](const Notification& n) {
        const auto& u = n.userInfo;
        VYN_LOG("INSTANCE_HOTSPOT %s %s %s", qPrintable(u.value(QStringLiteral("SUB_Command")).toString()),
                qPrintable(u.value(QStringLiteral("Command_type")).toString()),
                qPrintable(u.value(QStringLiteral("Command_action")).toString()));
        if (idc()) {
            idc()->sendIDCMobileHotspot(u.value(QStringLiteral("SUB_Command")).toString(),
                                        u.value(QStringLiteral("Command_type")).toString(),
                                        u.value(QStringLiteral("Command_action")).toString(),
                                        u.value(QStringLiteral("Command_info")).toString());
        }
    });
    on("CLOSE_ALL_CONNECTION", [this](const Notification&) {
        VYN_LOG("closeAllConnectionInHotspotMode + ");
        if (env_.mainController)
            env_.mainController->gracefullyStopWithTimeout(3.0);
        VYN_LOG("closeAllConnectionInHotspotMode - ");
    });
}
