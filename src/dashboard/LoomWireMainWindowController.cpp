#include "dashboard/LoomWireMainWindowController.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include "dashboard/DashboardText.h"
#include "foundation/Localized.h"
#include "foundation/Settings.h"
#include "foundation/VynDeskLogger.h"

namespace {

LoomWireMainWindowController* gShared = nullptr;

constexpr double kAddedLocationSeconds = 3.0;
constexpr double kServiceInitializeSeconds = 3.0;

bool isMainThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A transfer counts as running unless each progress value is finished (100) or idle (-1).
bool isSettled(double status) {
    return status == 100.0 || status == -1.0;
}

// The leading whole numbers of a dotted version text ("7.1.1" -> 7, 1, 1).
QList<int> versionNumbers(const QString& text) {
    QList<int> numbers;
    for (const QString& part : text.split(QLatin1Char('.'))) {
        int digits = 0;
        while (digits < part.size() && part[digits].isDigit()) {
            ++digits;
        }
        if (digits == 0) {
            break;
        }
        numbers.append(part.left(digits).toInt());
    }
    return numbers;
}

bool versionIsBelow(const QList<int>& a, const QList<int>& b) {
    for (int i = 0; i < std::max(a.size(), b.size()); ++i) {
        const int x = a.value(i);
        const int y = b.value(i);
        if (x != y) {
            return x < y;
        }
    }
    return false;
}

QVariantMap keyEventRecord(const QKeyEvent& event) {
    return {{QStringLiteral("key"), event.key()},
            {QStringLiteral("modifiers"), static_cast<int>(event.modifiers())},
            {QStringLiteral("nativeScanCode"), event.nativeScanCode()},
            {QStringLiteral("nativeVirtualKey"), event.nativeVirtualKey()},
            {QStringLiteral("nativeModifiers"), event.nativeModifiers()},
            {QStringLiteral("text"), event.text()},
            {QStringLiteral("autoRepeat"), event.isAutoRepeat()}};
}

}  // namespace

LoomWireMainWindowController* LoomWireMainWindowController::sharedInstance() {
    return gShared;
}

void LoomWireMainWindowController::setSharedInstance(LoomWireMainWindowController* controller) {
    gShared = controller;
}

LoomWireMainWindowController::LoomWireMainWindowController(DashboardServices services, Settings& settings,
                                                           QObject* parent)
    : QObject(parent), services_(completeServices(services)), settings_(settings) {
    registerNotifications();
    lifetimeObservers_.add(DashboardNotification::dockerIconActionStatus, [this](const Notification& note) {
        const QVariantMap info = note.userInfo;
        if (isMainThread()) {
            dockerIconActionStatus(info);
        } else {
            QMetaObject::invokeMethod(
                this, [this, info] { dockerIconActionStatus(info); }, Qt::QueuedConnection);
        }
    });
}

LoomWireMainWindowController::~LoomWireMainWindowController() {
    if (gShared == this) {
        gShared = nullptr;
    }
}

void LoomWireMainWindowController::attachWindow(QWidget* window) {
    if (window_ == nullptr) {
        qApp->installEventFilter(this);
    }
    window_ = window;
}

void LoomWireMainWindowController::registerNotifications() {
    observers_.clear();
    observers_.add(DashboardNotification::DOWNLOADED_ICON, [this](const Notification&) {
        QMetaObject::invokeMethod(
            this, [this] { isLoadedIcon_ = true; }, Qt::AutoConnection);
    });
    // Network changes need nothing of this controller.
    observers_.add(DashboardNotification::NETWORK_CHANGED, [](const Notification&) {});
}

void LoomWireMainWindowController::disRegistryNotifications() {
    observers_.clear();
}

// ---- connectivity operator's delegate ----

void LoomWireMainWindowController::connectivityOperatorStarted() {
    startCloseTime_ = 0.0;
    const auto devices = services_.connectivity->devices();
    if (devices.size() == 1) {
        startUSBConnectionWithDevice(devices.front());
        usbConnectedStatus_ = 1;
        return;
    }
    VYN_LOG("connectivityOperatorStarted with %d devices: no connection started", int(devices.size()));
    if (usbConnectedStatus_ == 0 && isLunchFromApplication_ == 1) {
        services_.views->showUSBDisconnectUI();
    }
    usbConnectedStatus_ = 0;
    isLunchFromApplication_ = 0;
}

void LoomWireMainWindowController::connectivityOperatorDidAddDevice(const LoomWireUSBDeviceInfo& device) {
    const auto devices = services_.connectivity->devices();
    if (devices.size() != 1) {
        VYN_LOG("Device %s added while %d devices are attached: no connection started",
                qPrintable(device.modelName), int(devices.size()));
        return;
    }
    services_.appCore->setFileTransferDataStatusLock(false);
    services_.session->setShouldConnectAgain(true);
    if (settings_.boolForKey(QStringLiteral("StartAtLogIn"))) {
        services_.appCore->activateApplication();
    }
    usbConnectedStatus_ = 1;
    startUSBConnectionWithDevice(devices.front());
}

void LoomWireMainWindowController::startUSBConnectionWithDevice(const LoomWireUSBDeviceInfo& device) {
    isUsbConnected_ = true;
    if (services_.appCore->hasConnectionRecord()) {
        VYN_LOG("A connection is already running: %s is not connected again", qPrintable(device.modelName));
        return;
    }
    settings_.setValue(QStringLiteral("LastestUSBDevice"),
                       QVariantMap{{QStringLiteral("SUID"), device.suid},
                                   {QStringLiteral("ModelName"), device.modelName},
                                   {QStringLiteral("SerialNumber"), device.serialNumber},
                                   {QStringLiteral("DevicePath"), device.devicePath},
                                   {QStringLiteral("DeviceID"), device.deviceId},
                                   {QStringLiteral("LocationID"), device.locationId}});
    services_.connectivity->setIsRunConnect(device.suid, true);
    // A USB record is always of type USB, whatever state the previous main channel is in: a
    // record without a type would reach the phone's ports as if it were on Wi-Fi.
    auto record =
        services_.connectivity->makeConnectionRecord(LoomWireConnectionTypeUSB, device.suid, QString());
    if (!record) {
        VYN_LOG("No connection record for %s", qPrintable(device.modelName));
        return;
    }
    VYN_LOG("Start the USB connection to %s", qPrintable(device.modelName));
    services_.appCore->startWithConnectionInfo(std::move(record));
    changeConnectionState(0);
}

void LoomWireMainWindowController::connectivityOperatorDidRemoveDevice(const LoomWireUSBDeviceInfo& device) {
    VYN_LOG("Device %s removed", qPrintable(device.modelName));
    services_.session->setIsVynShowing(false);
    services_.session->enableScreenSaver();

    isUsbConnected_ = false;
    DashboardAppCore& core = *services_.appCore;
    core.setFileTransferDataStatusLock(true);
    services_.session->setShouldConnectAgain(false);
    core.setFileListFound(false);

    const bool transferRunning =
        !(isSettled(core.uploadingFileTransferStatus()) && isSettled(core.downloadingFileTransferStatus()));
    if (transferRunning) {
        core.setUploadingFileTransferStatus(-1.0);
        core.setDownloadingFileTransferStatus(-1.0);
    }
    core.setFileTransferDataStatusLock(false);
    usbConnectedStatus_ = 0;

    // An open menu would keep offering items of the phone that went; close ours directly
    // instead of faking an Escape key press into the whole desktop.
    closeOpenMenus();

    // With the dashboard up, the connection is expected to end through its main channel; a USB
    // connection's channel can outlive its phone here (the tunnel stays open), so a USB
    // connection is stopped with its phone whatever the content.
    if (!services_.views->isDashboardShowing() || core.connectionType() == LoomWireConnectionTypeUSB) {
        core.exeGraceStop();
    }
    if (transferRunning) {
        const QString first =
            localized(QStringLiteral("PC_VYN_BODY_THE_PHONE_WAS_DISCONNECTED"),
                      QStringLiteral("The phone was disconnected."), QStringLiteral("Localizable"));
        const QString second = localized(
            QStringLiteral(
                "PC_VYN_BODY_RECONNECT_THE_PHONE_TO_YOUR_COMPUTER_USING_A_USB_CABLE_THEN_TRY_AGAIN"),
            QStringLiteral("Reconnect the phone to your computer using a USB cable, then try again."),
            QStringLiteral("Localizable"));
        showErrorTransferForUSBDisconnectPopupNotificationWithMessage(
            DashboardText::format(QStringLiteral("%@ %@"), {first, second}));
    }
}

void LoomWireMainWindowController::closeOpenMenus() {
    int guard = 16;
    while (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        if (--guard == 0) {
            break;
        }
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible()) {
            menu->close();
        }
    }
}

void LoomWireMainWindowController::showErrorTransferForUSBDisconnectPopupNotificationWithMessage(
    const QString& message) {
    NotificationCenter::defaultCenter().post(DashboardNotification::ShowFileTransferStopPopup, {},
                                             {{QStringLiteral("MESSAGE"), message}});
}

// ---- connection road ----

void LoomWireMainWindowController::changeConnectionState(int state) {
    state_ = state;
    services_.views->changeConnectionState(state);
    if (state == 3 && runAutoConnection_) {
        services_.connectivity->preInitialize();
    }
}

void LoomWireMainWindowController::willConnectDevice() {
    changeConnectionState(3);
    services_.delegate->willBeStartDeviceNotify();
    services_.connectivity->checkDriver([self = QPointer(this)](bool inPlace) {
        if (!self) {
            return;
        }
        if (inPlace) {
            self->startUSBService();
        } else {
            VYN_LOG("The phone's USB access is not in place: the USB service does not start");
        }
    });
}

void LoomWireMainWindowController::startUSBService() {
    DashboardConnectivity& connectivity = *services_.connectivity;
    if (connectivity.isRunning()) {
        if (services_.session->shouldReInitService()) {
            delays_.after(kServiceInitializeSeconds, [this] { serviceInitialize(); });
        } else if (isReturnFromSleep_) {
            isReturnFromSleep_ = false;
            connectivity.connectAfterSleep();
        }
        return;
    }
    // A stale run ends before the new one starts.
    connectivity.stop();
    connectivity.start();
}

void LoomWireMainWindowController::serviceInitialize() {
    if (services_.connectivity->isRunning() && services_.session->shouldReInitService()) {
        services_.connectivity->restartConnLib();
    }
}

void LoomWireMainWindowController::willConnectByPinCode(const QVariantMap& info) {
    services_.views->setFirstLaunchState(5);
    startWifiConnection(info);
}

void LoomWireMainWindowController::willConnectByQRImage(const QVariantMap& info) {
    startWifiConnection(info);
}

void LoomWireMainWindowController::startWifiConnection(const QVariantMap& info) {
    const QString ip = info.value(QStringLiteral("ip")).toString();
    auto record = services_.connectivity->makeConnectionRecord(LoomWireConnectionTypeWifi, QString(), ip);
    if (!record) {
        VYN_LOG("No connection record for the Wi-Fi phone");
        return;
    }
    services_.appCore->startWithConnectionInfo(std::move(record));
    settings_.setValue(QStringLiteral("ConnectionWindowConnectVia"),
                       QStringLiteral("ConnectionWindowConnectViaWiFi"));
    settings_.synchronize();
}

void LoomWireMainWindowController::connectingToDeviceVia(const QString& name, const QString& way) {
    services_.views->setDeviceNameViaConnectLabel(
        DashboardText::format(localized(QStringLiteral("TLK_CONNECTING_TO_VIA")), {name, way}));
    services_.views->setFirstLaunchState(1);
    recentlyDeviceType_ = services_.appCore->isTabletMode();
}

void LoomWireMainWindowController::deviceChanged(const QVariantMap& userInfo) {
    if (!isMainThread()) {
        QMetaObject::invokeMethod(
            this, [this, userInfo] { deviceChanged(userInfo); }, Qt::QueuedConnection);
        return;
    }
    if (services_.appCore->isSleeping()) {
        return;
    }
    const quint32 location = userInfo.value(QStringLiteral("NOTIFIER_NOTI_LOCATION_ID")).toUInt();
    const int type = userInfo.value(QStringLiteral("NOTIFIER_NOTI_EVENT_TYPE")).toInt();
    if (type == 1) {
        addDeviceLocationID(location);
    } else if (type == 2) {
        removeDeviceLocationID(location);
    }
}

void LoomWireMainWindowController::addDeviceLocationID(quint32 location) {
    {
        std::lock_guard lock(locationsLock_);
        if (addedDevicesLocation_.contains(location)) {
            return;
        }
        addedDevicesLocation_.append(location);
    }
    delays_.after(kAddedLocationSeconds, [this, location] { removeDeviceLocationID(location); });
}

void LoomWireMainWindowController::removeDeviceLocationID(quint32 location) {
    std::lock_guard lock(locationsLock_);
    addedDevicesLocation_.removeAll(location);
}

QList<quint32> LoomWireMainWindowController::addedDevicesLocation() const {
    std::lock_guard lock(locationsLock_);
    return addedDevicesLocation_;
}

// ---- pairing ----

void LoomWireMainWindowController::showAuthenticationPopUpWithPassKeyAndDeviceName(
    const QString& passKey, const QString& deviceName) {
    // The pass key is shown to the user only; it never goes to the log.
    VYN_LOG("Pairing: asking the user to confirm the pass key shown on %s", qPrintable(deviceName));
    authenticationPopup_ = true;
    services_.popups->showAuthenticationPopup(passKey, deviceName, [this](int tag) {
        authenticationPopup_ = false;
        popUpDidCloseWithTag(tag);
    });
}

void LoomWireMainWindowController::popUpDidCloseWithTag(int tag) {
    services_.appCore->popUpDidClosedWithSenderTag(tag);
}

void LoomWireMainWindowController::willClosePopAuthenticationPopupIfExist() {
    if (!authenticationPopup_) {
        return;
    }
    services_.appCore->ignoreDeviceAddEvent();
    authenticationPopup_ = false;
    services_.popups->closeAuthenticationPopup();
}

void LoomWireMainWindowController::checkPlatformVersion(const QString& version) {
    // Numbers, not characters: "10" is a later platform than "6.0".
    isSupportContinuePlayVideo_ = !versionIsBelow(versionNumbers(version), {6, 0});
    deviceAndroidVersion_ = versionNumbers(version).value(0);
}

// ---- keys ----

bool LoomWireMainWindowController::keyDown(const QKeyEvent& event) {
    return relayKey(event, true);
}

bool LoomWireMainWindowController::keyUp(const QKeyEvent& event) {
    return relayKey(event, false);
}

bool LoomWireMainWindowController::relayKey(const QKeyEvent& event, bool down) {
    if (services_.system->isRegisteredShortCut(event.key(), event.modifiers())) {
        return false;
    }
    NotificationCenter::defaultCenter().post(
        down ? DashboardNotification::PTL_SEND_KEY_DOWN : DashboardNotification::PTL_SEND_KEY_UP,
        static_cast<QObject*>(this),
        {{down ? QStringLiteral("KeyDownScanCode") : QStringLiteral("KeyUpScanCode"),
          keyEventRecord(event)}});
    return true;
}

bool LoomWireMainWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (window_ == nullptr || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) ||
        !watched->isWidgetType() || static_cast<QWidget*>(watched)->window() != window_) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    return event->type() == QEvent::KeyPress ? keyDown(*key) : keyUp(*key);
}

// ---- tray icon relays ----

void LoomWireMainWindowController::changeTrayIconMessage() {
    if (!isMessageIconTrayMenuReady_) {
        NotificationCenter::defaultCenter().post(DashboardNotification::TRAYICON_MESSAGE_CHANGE);
    }
}

void LoomWireMainWindowController::changeTrayIconNormal() {
    if (isMessageIconTrayMenuReady_) {
        NotificationCenter::defaultCenter().post(DashboardNotification::TRAYICON_NORMAL_CHANGE);
    }
}

// ---- Dock icon ----

void LoomWireMainWindowController::dockerIconActionStatus(const QVariantMap& userInfo) {
    if (userInfo.value(QStringLiteral("actionStatus")).toInt() != 0) {
        services_.appCore->activateApplication();
        return;
    }
    const bool usbStatus = userInfo.value(QStringLiteral("usbStatus")).toInt() != 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->property(kSkipDockCheckMarker).toBool() || w->inherits("QSystemTrayIconSys") ||
            w->inherits("QTipLabel") || w == services_.appCore->barMenu()) {
            continue;
        }
        if (!usbStatus && (w->property(kKeyboardCapturingWindowMarker).toBool() ||
                           w->inherits("KeyboardCapturingWindow"))) {
            continue;
        }
        if (w->isVisible() || w->isMinimized()) {
            return;
        }
    }
    // No Dock here: what is left is making Open reachable again in the status menu.
    if (QMenu* menu = services_.appCore->barMenu()) {
        const QString open = localized(QStringLiteral("WP7_EBOOK_KOBO_PREVIEW_PAGE_DOWNLOADED_OPEN"),
                                       QStringLiteral("Open"), QStringLiteral("Localizable"));
        for (QAction* action : menu->actions()) {
            if (action->text() == open) {
                action->setVisible(true);
            }
        }
    }
}
