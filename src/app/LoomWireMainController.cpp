#include "app/LoomWireMainController.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <utility>

#include "app/AppAlert.h"
#include "app/CRMLogController.h"
#include "app/LaunchServices.h"
#include "app/UserDefaultUtil.h"
#include "foundation/Localized.h"
#include "foundation/Settings.h"
#include "foundation/VynDeskLogger.h"

namespace {
LoomWireMainController* gShared = nullptr;
constexpr int kRestartAfterWakeMs = 5000;
const QString kKMS = QStringLiteral("KMS");
const QString kPTL = QStringLiteral("PTL");
}  // namespace

LoomWireMainController* LoomWireMainController::sharedInstance() {
    return gShared;
}

void LoomWireMainController::setSharedInstance(LoomWireMainController* controller) {
    gShared = controller;
}

LoomWireMainController::LoomWireMainController(LoomWireChildFactory& factory, LoomWireServices services,
                                               Settings& settings)
    : factory_(factory), services_(services), settings_(settings) {
    if (services_.connectivity == nullptr) {
        services_.connectivity = &noConnectivity_;
    }
    if (services_.session == nullptr) {
        services_.session = &noSession_;
    }
    if (services_.mainWindow == nullptr) {
        services_.mainWindow = &noMainWindow_;
    }
    if (services_.phone == nullptr) {
        services_.phone = &noPhone_;
    }
    restartTimer_.setSingleShot(true);
    restartTimer_.setInterval(kRestartAfterWakeMs);
    connect(&restartTimer_, &QTimer::timeout, this, &LoomWireMainController::restartLoomWireUSBMode);
    defaultObservers_.add(LoomWireNotification::SetSelectionPopup,
                          [this](const Notification&) { isSupportSelectionPopup_ = true; });
}

// ---- start ----

void LoomWireMainController::startWithConnectionInfo(std::shared_ptr<MCConnectionRecord> connectionInfo) {
    connectionInfo_ = std::move(connectionInfo);
    services_.mainWindow->onConnectionWorking(true);
    start();
}

LoomWireConnectionType LoomWireMainController::connectionType() const {
    return connectionInfo_ ? connectionInfo_->connectionType() : LoomWireConnectionTypeNone;
}

QString LoomWireMainController::displayName() const {
    return connectionInfo_ ? connectionInfo_->value(QStringLiteral("userFriendlyDisplayName")).toString()
                           : QString();
}

void LoomWireMainController::exeStart() {
    VYN_LOG("%s with ConnectionInfo %p", qPrintable(className()), static_cast<void*>(connectionInfo_.get()));
    mConnectionInfo_ = connectionInfo_;
    canSwitchMode_ = false;
    if (mConnectionInfo_ && mConnectionInfo_->connectionType() == LoomWireConnectionTypeUSB) {
        services_.connectivity->openDevice(*mConnectionInfo_);
    }
    services_.session->setConnectionStatus(2);
    if (mcCommunicator_) {
        VYN_LOG("Releasing MCCommunicator %p", static_cast<void*>(mcCommunicator_.get()));
        releaseMainChannel();
    }
    mcCommunicator_ = factory_.makeMainChannel(mConnectionInfo_, *this);
    if (mcCommunicator_) {
        auto channel = mcCommunicator_->channelOperator();
        // Any end of the channel, with or without an error, ends this connection.
        channel->setShouldNotFail(true);
        channel->setShouldNotStopBySelf(true);
        changeConnectionMode_ = 0;
        startChildOperator(channel);
    }
    services_.session->setConnectionStatus(2);
    struct Flag {
        const char* key;
        bool* field;
    };
    for (const Flag& f : {Flag{"IS_RECEIVED_NOTIFICATION", &isReceivingNotification_},
                          Flag{"IS_SHOW_POPUP_NOTI", &isShowPopupNotification_},
                          Flag{"IS_RECEIVE_INTERNET_NOTI", &isReceiveInternetNotification_}}) {
        const QString key = QString::fromLatin1(f.key);
        if (settings_.contains(key)) {
            *f.field = settings_.boolForKey(key);
        } else {
            *f.field = true;
            settings_.setValue(key, true);
        }
    }
    updateReceivedNotification();
    listFavoriteApps_.clear();
    checkConnect_ = true;
    isHotspotWorking_ = false;
    isPermission_ = 0;
    isVersionUpdating_ = false;
    deviceHotspotStatus_ = 0;
    if (!mcCommunicator_) {
        stopWithError(Error{MTOperatorErrorDomain, MTOperatorErrorStoppedUnexpectedly,
                            QStringLiteral("No main channel could be made.")});
    }
}

void LoomWireMainController::updateReceivedNotification() {
    isReceivingNotification_ = settings_.boolForKey(QStringLiteral("IS_RECEIVED_NOTIFICATION"));
    isShowPopupNotification_ = settings_.boolForKey(QStringLiteral("IS_SHOW_POPUP_NOTI"));
    isReceiveInternetNotification_ = settings_.boolForKey(QStringLiteral("IS_RECEIVE_INTERNET_NOTI"));
}

void LoomWireMainController::childOperatorDidStart(MTOperator* child) {
    if (mcCommunicator_ && child == mcCommunicator_->channelOperator().get()) {
        setUpDesiredModeFromUserDefaults();
        setMainState(LoomWireMainStateConnected);
        emit connectionDidStart();
        const QString serial =
            connectionInfo_ ? connectionInfo_->value(QStringLiteral("serialNumber")).toString() : QString();
        listFavoriteApps_ =
            UserDefaultUtil(settings_).getListFavoritesAppByDeviceCode(serial).value_or(QVariantList{});
        isGotFavAppsCustomize_ = true;
        // The keyboard/mouse controller is asked for on every connection, whatever the mode.
        kmsAskedWithConnection_ = true;
        mcCommunicator_->enableKMS();
        if (settings_.boolForKey(QStringLiteral("StartAtLogIn"))) {
            VYN_LOG("[DockerWindowStatus] dockerIconActionStatus Changed");
            NotificationCenter::defaultCenter().post(
                LoomWireNotification::dockerIconActionStatus, {},
                {{QStringLiteral("usbStatus"), true}, {QStringLiteral("actionStatus"), true}});
        }
        NotificationCenter::defaultCenter().post(
            LoomWireNotification::MenuBarShowConnectedPopup, this,
            {{QStringLiteral("MenuBarDeviceNameKey"), displayName()},
             {QStringLiteral("MenuBarConnectionMethodKey"),
              connectionType() == LoomWireConnectionTypeWifi ? QStringLiteral("MenuBarConnectionMethodWifi")
                                                             : QStringLiteral("MenuBarConnectionMethodUSB")},
             {QStringLiteral("MenuBarConnectionModeKey"), desiredMode_ == kPTL
                                                              ? QStringLiteral("MenuBarConnectionModePTL")
                                                              : QStringLiteral("MenuBarConnectionModeKMS")},
             {QStringLiteral("RegistryDeviceCode"), serial},
             {QStringLiteral("SrcWfdSupport"), 1}});
        CRMLogController::sharedInstance().didConnectWithInfo(
            connectionType(),
            connectionInfo_ ? connectionInfo_->value(QStringLiteral("modelName")).toString() : QString());
        return;
    }
    const bool isKMS = kmsController_ && child == kmsController_->controllerOperator().get();
    const bool isPTL = ptlController_ && child == ptlController_->controllerOperator().get();
    if (!isKMS && !isPTL) {
        return;
    }
    if (state() == SettingUp) {
        didStart();
    } else if (state() == Started) {
        // A keyboard/mouse controller that starts while screen sharing runs takes the phone-screen
        // window's place, unless both run at once (multi-window). Not the connection's own: its
        // start may just finish after screen sharing's (over Wi-Fi it waits for its key exchange
        // and file channel), and the window the user is looking at must stay.
        if (isKMS && !isMultiWindowState_ && !kmsIsTheConnections_ && ptlController_) {
            ptlController_->outPTLWindow();
        }
        calcalateCanSwitchMode();
    }
}

void LoomWireMainController::childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) {
    // Which child it was is decided before the base step, which may stop this controller and
    // release the children.
    const bool isMode = (kmsController_ && child == kmsController_->controllerOperator().get()) ||
                        (ptlController_ && child == ptlController_->controllerOperator().get());
    MTOperator::childOperatorDidStopWithError(child, error);
    if (!isMode) {
        return;
    }
    if (isMultiWindowState_) {
        isMultiWindowState_ = false;
    } else {
        calcalateCanSwitchMode();
    }
}

// ---- mode controllers ----

void LoomWireMainController::mainChannelDidEnablePTL(MCCommunicator*) {
    auto ptl = factory_.makePTLController(mConnectionInfo_, *this);
    if (!ptl) {
        VYN_LOG("Screen sharing is not available in this build");
        return;
    }
    ptlController_ = std::move(ptl);
    auto op = ptlController_->controllerOperator();
    op->setShouldNotFail(true);
    ptlController_->setPtlSupportSelectionPopup(isSupportSelectionPopup_);
    startChildOperator(op);
    calcalateCanSwitchMode();
}

void LoomWireMainController::mainChannelDidEnableKMS(MCCommunicator*) {
    startKMSController();
}

void LoomWireMainController::startKMSController() {
    kmsIsTheConnections_ = std::exchange(kmsAskedWithConnection_, false);
    if (kmsController_) {
        kmsController_->controllerOperator()->stop();
        kmsController_.reset();
    }
    auto kms = factory_.makeKMSController(mConnectionInfo_, *this);
    if (!kms) {
        VYN_LOG("Keyboard and mouse sharing is not available in this build");
        return;
    }
    kmsController_ = std::move(kms);
    auto op = kmsController_->controllerOperator();
    op->setShouldNotFail(true);
    kmsController_->setKmsSupportSelectionPopup(isSupportSelectionPopup_);
    startChildOperator(op);
    calcalateCanSwitchMode();
    transferingFile_ = false;
}

void LoomWireMainController::stopKMSController() {
    if (kmsController_) {
        auto op = kmsController_->controllerOperator();
        if (op->state() == SettingUp || op->state() == Started) {
            op->gracefullyStopWithTimeout(1.0);
        }
    }
    isMultiWindowState_ = false;
}

void LoomWireMainController::calcalateCanSwitchMode() {
    const bool kmsRunning = kmsController_ && kmsController_->controllerOperator()->state() != Stopped;
    const bool ptlRunning = ptlController_ && ptlController_->controllerOperator()->state() != Stopped;
    canSwitchMode_ = kmsRunning != ptlRunning;
}

void LoomWireMainController::ptlControllerDidReceiveMultiWork() {
    isMultiWindowState_ = true;
    const int kmsState = kmsController_ ? kmsController_->controllerOperator()->state() : Stopped;
    if (kmsState != SettingUp && kmsState != Started && mcCommunicator_) {
        mcCommunicator_->enableKMS();
    }
}

void LoomWireMainController::mainChannelDidSetPTLIsOn(MCCommunicator*, bool on) {
    isMultiWindowState_ = on;
    if (on && mcCommunicator_) {
        mcCommunicator_->replyToSetPTLModeRequest();
        mcCommunicator_->enablePTLMulti();
    }
}

void LoomWireMainController::mainChannelDidChangeScreenOrientation(bool portrait) {
    services_.session->ptlAutoRotation(!portrait);
}

void LoomWireMainController::addNotificationWithMessage(const QVariantMap&) {
    if (isReceivingNotification_) {
        services_.mainWindow->requestUserAttention();
    }
}

void LoomWireMainController::playMusicWithMusicDataAndMusicState(const QVariant& parameters,
                                                                 const QString& subMessage) {
    services_.mainWindow->setPlayMusicView(parameters, subMessage, srcWfdSupport());
}

void LoomWireMainController::updateLoomWireStateWithCallState(const QString& callState) {
    services_.phone->updateLoomWireStateWithCallState(callState, srcWfdSupport());
}

bool LoomWireMainController::srcWfdSupport() const {
    return connectionInfo_ && connectionInfo_->value(QStringLiteral("ptlType")).toInt() != 0;
}

// ---- the mode machine ----

bool LoomWireMainController::isIncomingCall() const {
    return services_.phone->isIncomingCall();
}

void LoomWireMainController::setMainState(int newState) {
    const int oldState = mainState_;
    VYN_LOG("RCD %s",
            qPrintable(QStringLiteral("previous state = %1 current state = %2").arg(oldState).arg(newState)));
    LoomWireSessionServices& session = *services_.session;
    if (newState == oldState) {
        if (session.ptlWindowState() == 3) {
            session.didClickSourceWorkingViewButton();
        }
        return;
    }
    if (newState == LoomWireMainStatePTL && session.ptlWindowIsDidLoad()) {
        session.bringPTLWindowToFront();
        if (session.ptlWindowState() == 3) {
            if (!isIncomingCall()) {
                NotificationCenter::defaultCenter().post(LoomWireNotification::PTLSinkWantToUse);
            } else {
                showPTLViewWithIncominhCall();
            }
        }
    }
    // Screen sharing asked for again once it was requested shows the window it already has.
    auto showRequestedPTL = [&] {
        if (!isIncomingCall()) {
            session.visiablePTLWindow();
        } else {
            showPTLViewWithIncominhCall();
        }
    };
    switch (oldState) {
        case LoomWireMainStateNone:
        case LoomWireMainStateConnected:
            if (newState == LoomWireMainStatePTL) {
                if (!isStartedPTLMode_) {
                    if (!isIncomingCall()) {
                        isStartedPTLMode_ = true;
                        startPTLController();
                    } else {
                        showPTLViewWithIncominhCall();
                    }
                } else {
                    showRequestedPTL();
                }
            } else if (newState == LoomWireMainStateKMS) {
                startLoomWireWithKMS(true);
            }
            break;
        case LoomWireMainStatePTL:
            if (!isStartedPTLMode_) {
                session.closePTLWindow();
            } else {
                session.invisiablePTLWindowNotification();
            }
            if (newState == LoomWireMainStateKMS) {
                startLoomWireWithKMS(true);
            }
            if (session.sideBySideEnable()) {
                session.didClickSideBySideButton();
            }
            break;
        case LoomWireMainStateKMS:
            startLoomWireWithKMS(false);
            if (newState == LoomWireMainStatePTL) {
                if (!isStartedPTLMode_) {
                    isStartedPTLMode_ = true;
                    startPTLController();
                } else {
                    showRequestedPTL();
                }
            }
            break;
        default:
            break;
    }
    services_.mainWindow->setKMSButtonTitle(localized(newState == LoomWireMainStateKMS
                                                          ? QStringLiteral("TLK_KMS_DISABLE")
                                                          : QStringLiteral("TLK_KMS_ENABLE")));
    isKMSEnabled_ = newState == LoomWireMainStateKMS;
    const auto isMode = [](int s) { return s == LoomWireMainStatePTL || s == LoomWireMainStateKMS; };
    if (isMode(oldState) && isMode(newState)) {
        ++modeSwitches_;
    }
    mainState_ = newState;
    emit mainStateChanged(newState);
}

void LoomWireMainController::startPTLController() {
    CRMLogController::sharedInstance().didUseFunctionWithType(CRMFunctionTypePTL);
    if (mcCommunicator_) {
        mcCommunicator_->enablePTL();
    }
}

void LoomWireMainController::startLoomWireWithKMS(bool enable) {
    if (kmsController_) {
        kmsController_->enableScreenManager(enable);
    }
}

void LoomWireMainController::switchMode() {
    if (mainState_ != LoomWireMainStatePTL) {
        setMainState(LoomWireMainStatePTL);
    } else {
        services_.session->closeFullScreenIfActive();
        setMainState(LoomWireMainStateKMS);
    }
}

void LoomWireMainController::handlePTLWindowState() {
    switch (mainState_) {
        case LoomWireMainStateKMS:
            if (isChangeModePopUp_ || isDisconnectPopup_) {
                return;
            }
            if (!settings_.boolForKey(QStringLiteral("SHOW_CHANGE_MODE_POPUP_KMS_MODE"))) {
                switchMode();
            } else {
                services_.mainWindow->showChangeModePopup();
            }
            break;
        case LoomWireMainStatePTL:
            setMainState(LoomWireMainStateConnected);
            if (isChangeModePopUp_) {
                NotificationCenter::defaultCenter().post(LoomWireNotification::CLOSE_CHANGE_MODE_POPUP);
            }
            break;
        case LoomWireMainStateNone:
        case LoomWireMainStateConnected:
            setMainState(LoomWireMainStatePTL);
            break;
        default:
            break;
    }
}

void LoomWireMainController::setUpDesiredModeFromUserDefaults() {
    UserDefaultUtil util(settings_);
    const QString name = displayName();
    QVariantMap option;
    if (auto saved = util.savedSharingOptionWithUserFrendlyDisplayName(name)) {
        option = *saved;
        desiredMode_ = option.value(QStringLiteral("TLDeviceStartMode")).toString();
    } else {
        option = {{QStringLiteral("TLDeviceUserFrendlyDisplayName"), name},
                  {QStringLiteral("TLDeviceStartMode"), kPTL}};
        desiredMode_ = kPTL;
    }
    util.saveSharingOption(option);
}

void LoomWireMainController::setMainStateAccordingToDesiredMode() {
    setMainState(desiredMode_ == kKMS ? LoomWireMainStateKMS : LoomWireMainStatePTL);
}

void LoomWireMainController::enableKMS() {
    desiredMode_ = kKMS;
    if (mcCommunicator_) {
        mcCommunicator_->enableKMS();
    }
    setMainStateAccordingToDesiredMode();
}

void LoomWireMainController::disableKMS() {
    desiredMode_ = kPTL;
    setMainStateAccordingToDesiredMode();
}

void LoomWireMainController::ptlDisconnect() {
    if (ptlController_) {
        ptlController_->controllerOperator()->gracefullyStopWithTimeout(3.0);
    }
}

// ---- stop ----

void LoomWireMainController::stopWithError(const OptionalError& error) {
    if (!isMainThread() && QCoreApplication::instance() != nullptr) {
        // The tree's hooks (and the children's sockets) belong to the main thread.
        QMetaObject::invokeMethod(
            this, [this, error] { MTOperator::stopWithError(error); }, Qt::QueuedConnection);
        return;
    }
    MTOperator::stopWithError(error);
}

void LoomWireMainController::releaseMainChannel() {
    mcCommunicator_.reset();
}

void LoomWireMainController::exeStop() {
    VYN_LOG("%s", qPrintable(className()));
    fileNotifications();
    services_.mainWindow->closeAllPopups();
    VYN_LOG("MLPopupManager closeAllPopups done");
    if (connectionInfo_ && connectionInfo_->connectionType() == LoomWireConnectionTypeUSB) {
        services_.connectivity->closeDevice(*connectionInfo_);
    }
    services_.mainWindow->closeUsbDisconnectUi();
    VYN_LOG("Releasing mcCommunicator");
    releaseMainChannel();
    VYN_LOG("Releasing ptlController");
    ptlController_.reset();
    stopKMSController();
    VYN_LOG("Releasing _kmsController");
    kmsController_.reset();
    desiredMode_.clear();
    NotificationCenter::defaultCenter().post(LoomWireNotification::ENABLE_STATTUS_ITEM);
    defaultObservers_.clear();
    services_.session->setConnectionStatus(4);
    VYN_LOG("%s END", qPrintable(className()));
}

void LoomWireMainController::didStopWithError(const OptionalError& error) {
    isCryptoPPShouldGenerated_ = false;
    QVariantMap userInfo{{QStringLiteral("MenuBarDeviceNameKey"), displayName()}};
    if (error) {
        userInfo.insert(QStringLiteral("MenuBarErrorKey"),
                        QVariantMap{{QStringLiteral("domain"), error->domain},
                                    {QStringLiteral("code"), error->code},
                                    {QStringLiteral("description"), error->description}});
    }
    NotificationCenter::defaultCenter().post(LoomWireNotification::MenuBarShowDisconnectedPopup, this,
                                             userInfo);
    services_.mainWindow->willClosePopAuthenticationPopupIfExist();
    services_.mainWindow->hiddenWifiSignal();
    services_.session->enableScreenSaver();
    services_.mainWindow->setIsLoadedIcon(false);
    checkConnect_ = false;
    isStartedPTLMode_ = false;
    isGotFavAppsCustomize_ = false;
    isDownloadedFavApps_ = false;
    isHorizontalOrientation_ = true;
    services_.mainWindow->closeDashBoardByError();
    listFavoriteApps_.clear();
    connectionInfo_.reset();
    mConnectionInfo_.reset();
    services_.phone->callControllerDidStop();
    // A connection that ended leaves no mode behind, whichever mode it was in (a session that
    // only shared the keyboard and mouse would otherwise keep 2 until the next connection).
    if (mainState_ != LoomWireMainStateNone) {
        mainState_ = LoomWireMainStateNone;
        isKMSEnabled_ = false;
        emit mainStateChanged(mainState_);
    }
    MTOperator::didStopWithError(error);
}

void LoomWireMainController::controllerSafeTerminate() {
    gracefullyStopWithTimeout(3.0);
    QTimer::singleShot(1000, this, &LoomWireMainController::terminateApp);
}

void LoomWireMainController::terminateApp() {
    if (connectionInfo_) {
        fileTransferStop();
    }
    if (application_) {
        application_->terminate();
    }
}

bool LoomWireMainController::fileTransferStop() {
    if (kmsController_) {
        return kmsController_->fileTransferStop();
    }
    return ptlController_ ? ptlController_->fileTransferStop() : false;
}

bool LoomWireMainController::isDownloading() const {
    if (!connectionInfo_) {
        return false;
    }
    if (desiredMode_ == kKMS) {
        return kmsController_ && kmsController_->isDownLoading();
    }
    return ptlController_ && ptlController_->isDownLoading();
}

// ---- sleep and wake ----

void LoomWireMainController::fileNotifications() {
    // Observed once for the process; registering again at every stop would handle one wake
    // once per earlier connection.
    if (observingWorkspace_) {
        return;
    }
    observingWorkspace_ = true;
    workspaceObservers_.add(LoomWireNotification::WorkspaceWillSleep,
                            [this](const Notification& n) { receiveSleepNote(n.name); });
    workspaceObservers_.add(LoomWireNotification::WorkspaceDidWake,
                            [this](const Notification&) { receiveWakeNote(); });
    VYN_LOG("fileNotified!!");
}

void LoomWireMainController::receiveSleepNote(const QString& name) {
    VYN_LOG("receiveSleepNote: %s", qPrintable(name));
    isSleepFound_ = true;
}

void LoomWireMainController::receiveWakeNote() {
    if (!isSleepFound_) {
        VYN_LOG("Sleep was not found...");
        return;
    }
    isSleepFound_ = false;
    isSleeping_ = false;
    if (!restartTimer_.isActive()) {
        restartTimer_.start();
    }
}

void LoomWireMainController::restartLoomWireUSBMode() {
    VYN_LOG("restartUSBMode!");
    services_.mainWindow->setIsReturnFromSleep(true);
    services_.phone->resetHotspot();
    if (settings_.boolForKey(QStringLiteral("StartAtLogIn"))) {
        services_.mainWindow->showWindow();
        services_.mainWindow->restartFirstLaunchView();
    }
}

bool LoomWireMainController::checkAccessibility() {
    QString why;
    if (!AccessibilityChecker::checkAccessibility(&why)) {
        VYN_LOG("[Accessibility] is not allowed");
        VYN_LOG("[Accessibility] %s", qPrintable(why));
        AppAlert::show(
            QStringLiteral("Torvane Vyn"),
            QStringLiteral("Torvane Vyn cannot share the keyboard and mouse in this session: %1.").arg(why));
        if (application_) {
            application_->terminate();
        }
        return false;
    }
    VYN_LOG("[Accessibility] is allowed");
    return true;
}
