#include "connectivity/MTLConnectivityOperator.h"

#include <QStringList>
#include <algorithm>
#include <cstring>

#include "connectivity/AppStartSender.h"
#include "connlib/tl_conn_lib2.h"
#include "foundation/VynDeskLogger.h"

namespace {

// The tag a phone's own live-view app announces itself with: it is not the answer to the
// app-start indication, which therefore goes on.
const char* const kLiveDeviceAppTag = "vyn live device app start";

// The library's callback is a plain C function: it reaches the operator that registered last.
// The lock is held while a notification is handled, so that unregistering waits for it.
std::mutex g_handlerLock;
MTLConnectivityOperator* g_handlerOwner = nullptr;

std::mutex g_sharedLock;
std::shared_ptr<MTLConnectivityOperator> g_shared;

QString text(const char* field, std::size_t width) {
    return QString::fromUtf8(field, qsizetype(strnlen(field, width)));
}

Error operatorError(int code) {
    static const char* const descriptions[] = {"ConnlibStartup() failed", "ConnlibStackOpen() failed",
                                               "ConnlibStackRegisterNotification() failed"};
    // Each names the USB service it could not use, so that the log says where to look.
    return Error{
        MTLConnectivityOperatorErrorDomain, code,
        QStringLiteral("%1 (USB service at %2)")
            .arg(QString::fromLatin1(descriptions[code]), MTLConnectivityOperator::usbServiceAddress())};
}

// The two kinds of notification the operator takes from the library.
constexpr uint32_t kNotificationCategories[] = {uint32_t(CONN_NOTI_CATEGORY_DEVICE),
                                                uint32_t(CONN_NOTI_CATEGORY_APP)};

// The request that registers (`on`) or unregisters `callback` for one category.
_CONN_NOTIFICATION_PARAM notificationParam(uint32_t category, bool on, CONN_NOTI_CALLBACK callback) {
    _CONN_NOTIFICATION_PARAM param{};
    param.Header = {CONN_NOTIFICATION_PARAM_TYPE, CONN_NOTIFICATION_PARAM_REVISION,
                    sizeof(_CONN_NOTIFICATION_PARAM)};
    param.bRegister = on ? 1 : 0;
    param.Category = category;
    param.NotiCallback = callback;
    return param;
}

// Why the library's start failed, in words for the log.
QString startupFailureReason(long status) {
    switch (status) {
        case CONN_ERROR_NOT_FOUND:  // the connection was refused
        case CONN_ERROR_CONNECT_FAILED:
            return QStringLiteral("nothing answers there: the USB service is not running");
        case CONN_ERROR_TIMEOUT:
        case CONN_ERROR_NOT_CONNECTED:
        case CONN_ERROR_UNKNOWN_PROTOCOL:
            return QStringLiteral(
                "what answers there is not the USB service (another program may hold the port)");
        default:
            return QStringLiteral("status %1").arg(status);
    }
}

}  // namespace

std::shared_ptr<MTLConnectivityOperator> MTLConnectivityOperator::sharedInstance() {
    std::lock_guard g(g_sharedLock);
    if (!g_shared) {
        g_shared = MTOperator::create<MTLConnectivityOperator>();
    }
    return g_shared;
}

QString MTLConnectivityOperator::usbServiceAddress() {
    return QStringLiteral("127.0.0.1:%1").arg(AppStartSender::daemonPort());
}

MTLConnectivityOperator::MTLConnectivityOperator() {
    startupRetryTimer_.setSingleShot(true);
    connect(&startupRetryTimer_, &QTimer::timeout, this, [this] {
        if (state() == SettingUp) {
            startLibrary();
        }
    });
    gettingDeviceListTimer_.setTimerType(Qt::PreciseTimer);
    connect(&gettingDeviceListTimer_, &QTimer::timeout, this, [this] { getDeviceList(); });
    connAfterSleepTimer_.setInterval(2000);
    connect(&connAfterSleepTimer_, &QTimer::timeout, this, [this] { connectForAppAttachIndAfterSleep(); });
}

MTLConnectivityOperator::~MTLConnectivityOperator() {
    {
        std::lock_guard g(g_handlerLock);
        if (g_handlerOwner == this) {
            g_handlerOwner = nullptr;
        }
    }
    isRunning_ = false;
    joinBackgroundThreads();
}

void MTLConnectivityOperator::setServices(MTLConnectivityServices* services) {
    services_ = services ? services : &builtInServices_;
}

void MTLConnectivityOperator::setPollIntervals(int normalMs, int switchingMs) {
    pollMs_ = normalMs;
    switchingPollMs_ = switchingMs;
}

void MTLConnectivityOperator::setStartupRetryIntervals(int firstMs, int longestMs) {
    startupRetryFirstMs_ = firstMs;
    startupRetryLongestMs_ = longestMs;
    startupRetryMs_ = firstMs;
}

void MTLConnectivityOperator::stopSendingAppStart() {
    AppStartSender::sharedInstance()->stopSending();
}

// ---- life cycle (main thread) ----

void MTLConnectivityOperator::exeStart() {
    startupRetryMs_ = startupRetryFirstMs_;
    startLibrary();
}

void MTLConnectivityOperator::startLibrary() {
    const long startup = ConnlibStartup();
    if (startup != CONN_SUCCESS && startup != CONN_ALREADY_STARTED) {
        if (startup == CONN_ERROR_VERSION_MISMATCH) {
            VYN_LOG("ConnlibStartup() failed (USB service at %s): another version of the service answers",
                    qPrintable(usbServiceAddress()));
            postVersionMismatch();
            stopWithCode(MTLConnectivityErrorStartup);
            return;
        }
        // Not answering is not the end: the service may be started at any time.
        VYN_LOG("ConnlibStartup() failed (USB service at %s): %s; asking again in %d ms",
                qPrintable(usbServiceAddress()), qPrintable(startupFailureReason(startup)), startupRetryMs_);
        setUSBServiceAnswers(false);
        startupRetryTimer_.start(startupRetryMs_);
        startupRetryMs_ = std::min(startupRetryMs_ * 2, startupRetryLongestMs_);
        return;
    }
    setUSBServiceAnswers(true);
    if (!openStack()) {
        return;
    }
    {
        std::lock_guard g(tableLock_);
        devicesBySuid_.clear();
    }
    startGettingDeviceList();
    isRunning_ = true;
}

bool MTLConnectivityOperator::openStack() {
    long stack = 0;
    const long opened = ConnlibStackOpen(&stack);
    if (opened != CONN_SUCCESS) {
        VYN_LOG("ConnlibStackOpen() returned %d", int(opened));
        stopWithCode(MTLConnectivityErrorStackOpen);
        return false;
    }
    connectivityHandle_ = stack;
    return true;
}

void MTLConnectivityOperator::setUSBServiceAnswers(bool answers) {
    if (usbServiceMissing_ == !answers) {
        return;
    }
    usbServiceMissing_ = !answers;
    if (answers) {
        VYN_LOG("The USB service at %s answers", qPrintable(usbServiceAddress()));
    }
    emit notificationPosted(
        MTLConnectivityUSBServiceStatusNotification,
        {{QStringLiteral("running"), answers}, {QStringLiteral("address"), usbServiceAddress()}});
}

void MTLConnectivityOperator::exeStop() {
    isRunning_ = false;
    startupRetryTimer_.stop();
    stopAfterSleepConnTimer();
    stopGettingDeviceList();
    unregisterNotifications();
    joinBackgroundThreads();
    if (const long stack = connectivityHandle_.exchange(0); stack != 0) {
        ConnlibStackClose(stack);
    }
    std::map<QString, std::shared_ptr<USBDevice>> gone;
    {
        std::lock_guard g(tableLock_);
        gone.swap(devicesBySuid_);
    }
    gone.clear();
    ConnlibCleanup();
}

void MTLConnectivityOperator::stopWithCode(int code) {
    stopWithError(operatorError(code));
}

void MTLConnectivityOperator::postVersionMismatch() {
    emit notificationPosted(QStringLiteral("Show_Error_MSG"),
                            {{"alertTitle", QStringLiteral("Torvane Vyn Connection Error")},
                             {"MESSAGE", QStringLiteral("Please restart Mac and connect again!!!")}});
}

// ---- the first device list ----

void MTLConnectivityOperator::startGettingDeviceList() {
    stopGettingDeviceList();
    const bool switching = services().userDefault(QStringLiteral("SwitchToUSBDevice")).toBool();
    gettingDeviceListTimer_.start(switching ? switchingPollMs_ : pollMs_);
}

void MTLConnectivityOperator::stopGettingDeviceList() {
    gettingDeviceListTimer_.stop();
}

void MTLConnectivityOperator::getDeviceList() {
    if (!gettingDeviceListTimer_.isActive()) {
        return;  // a tick queued before the poll was stopped
    }
    if (!knownSuids().isEmpty()) {
        // A phone came by notification before the list was complete: its connection comes from
        // the phone's app-attached answer. The operator has started all the same.
        VYN_LOG("Known devices: %s", qPrintable(knownSuids().join(", ")));
        stopGettingDeviceList();
        if (state() == SettingUp) {
            didStart();
        }
        return;
    }
    if (services().isSleeping()) {
        return;
    }
    if (!registerNotifications()) {
        return;
    }
    _CONN_DEVICE_INFO* list = nullptr;
    int count = 0;
    long result = ConnlibGetDeviceList(&list, &count);
    if (result == CONN_DEVICE_LIST_NOT_READY) {
        return;
    }
    if (result < 0) {
        list = nullptr;
        count = 0;
    }
    stopGettingDeviceList();
    VYN_LOG("> %d initial devices", count);

    if (services().userDefault(QStringLiteral("SwitchToUSBDevice")).toBool()) {
        VYN_LOG("Jump to case SwitchToUSBDevice, not sending APPATTACH Ind");
        const QString lastSerial = services()
                                       .userDefault(QStringLiteral("LastestUSBDevice"))
                                       .toMap()
                                       .value(QStringLiteral("SerialNumber"))
                                       .toString();
        for (int i = 0; i < count && list; ++i) {
            if (list[i].State == 0) {
                VYN_LOG("'%s' Device's status is offline", list[i].Suid);
            }
            auto device = std::make_shared<USBDevice>(list[i]);
            const int change = services().changeConnectionType();
            if (change == 1) {
                VYN_LOG("sendAutoConnectCmdWithLocationID: 0x%08x", device->locationId());
            } else if (change == 2) {
                addDevice(device, false);
            } else if (device->serialNumber() != lastSerial) {
                addDevice(device, false);
            }
        }
    } else if (!services().userDefault(QStringLiteral("ScanForOtherDevices")).toBool()) {
        for (int i = 0; i < count && list; ++i) {
            if (list[i].State == 0) {
                VYN_LOG("'%s'(DevicePath : %s) Device's status is offline", list[i].Suid, list[i].DevicePath);
                continue;
            }
            AppStartSender::sharedInstance()->startSending();
            auto device = std::make_shared<USBDevice>(list[i]);
            services().setShouldConnectAgain(true);
            isDeviceRemoved_ = false;
            addDevice(device, false);
            break;  // only the first online phone is taken
        }
    }
    if (list) {
        ConnlibGetDeviceListFree(list);
    }
    if (state() == SettingUp) {
        didStart();
    }
    if (delegate_) {
        delegate_->connectivityOperatorStarted(this);
    }
}

bool MTLConnectivityOperator::registerNotifications() {
    {
        std::lock_guard g(g_handlerLock);
        g_handlerOwner = this;
    }
    for (uint32_t category : kNotificationCategories) {
        _CONN_NOTIFICATION_PARAM param =
            notificationParam(category, true, &MTLConnectivityOperator::notificationHandler);
        const long result = ConnlibStackRegisterNotification(connectivityHandle_, &param);
        if (result != CONN_SUCCESS) {
            VYN_LOG("ConnlibStackRegisterNotification returned %d", int(result));
            stopGettingDeviceList();
            stopWithCode(MTLConnectivityErrorRegisterNotification);
            return false;
        }
    }
    return true;
}

void MTLConnectivityOperator::unregisterNotifications() {
    {
        // Waits for a notification being handled, then no more reach this operator.
        std::lock_guard g(g_handlerLock);
        if (g_handlerOwner == this) {
            g_handlerOwner = nullptr;
        }
    }
    const long stack = connectivityHandle_;
    if (stack == 0) {
        return;
    }
    for (uint32_t category : kNotificationCategories) {
        _CONN_NOTIFICATION_PARAM param =
            notificationParam(category, false, &MTLConnectivityOperator::notificationHandler);
        ConnlibStackRegisterNotification(stack, &param);
    }
}

// ---- the device table ----

std::vector<std::shared_ptr<USBDevice>> MTLConnectivityOperator::devices() const {
    std::lock_guard g(tableLock_);
    std::vector<std::shared_ptr<USBDevice>> all;
    for (const auto& [suid, device] : devicesBySuid_) {
        all.push_back(device);
    }
    return all;
}

QStringList MTLConnectivityOperator::knownSuids() const {
    std::lock_guard g(tableLock_);
    QStringList suids;
    for (const auto& entry : devicesBySuid_) {
        suids << entry.first;
    }
    return suids;
}

void MTLConnectivityOperator::addDevice(const std::shared_ptr<USBDevice>& device, bool shouldNotify) {
    VYN_LOG("Enter");
    {
        std::lock_guard g(tableLock_);
        devicesBySuid_[device->suid()] = device;
    }
    services().setLastConnectedDevice(device->suid());
    if (shouldNotify && delegate_) {
        delegate_->connectivityOperatorDidAddDevice(this, device);
    }
}

void MTLConnectivityOperator::removeDevice(const std::shared_ptr<USBDevice>& device, bool shouldNotify) {
    if (shouldNotify && delegate_) {
        delegate_->connectivityOperatorDidRemoveDevice(this, device);
    }
}

bool MTLConnectivityOperator::openDevice(const std::shared_ptr<USBDevice>& device) {
    long handle = 0;
    QByteArray suid = device->suid().toUtf8();
    suid.append('\0');
    const long result =
        ConnlibDeviceOpen(connectivityHandle_, reinterpret_cast<unsigned char*>(suid.data()), &handle);
    if (result != CONN_SUCCESS) {
        VYN_LOG("ConnlibDeviceOpen returned %d", int(result));
        return false;
    }
    device->setDeviceHandle(handle);
    return true;
}

void MTLConnectivityOperator::closeDevice(const std::shared_ptr<USBDevice>& device) {
    device->closeAllConnections();
    if (const long handle = device->deviceHandle(); handle != 0) {
        ConnlibDeviceClose(handle);
        device->setDeviceHandle(0);
    }
}

void MTLConnectivityOperator::connectUSBDevice(const QString& suid) {
    std::shared_ptr<USBDevice> device;
    {
        std::lock_guard g(tableLock_);
        auto it = devicesBySuid_.find(suid);
        if (it != devicesBySuid_.end()) {
            device = it->second;
        }
    }
    if (!device || device->isRunConnect()) {
        return;
    }
    device->setIsAutoConnectedCmdSended(true);
    if (delegate_) {
        delegate_->connectivityOperatorDidAddDevice(this, device);
    }
}

// ---- library notifications (notifier thread) ----

void MTLConnectivityOperator::notificationHandler(int category, int type, void* info) {
    std::lock_guard g(g_handlerLock);
    if (g_handlerOwner) {
        g_handlerOwner->notificationHandlerTypeParam(category, type, info);
    }
}

void MTLConnectivityOperator::notificationHandlerTypeParam(int category, int type, void* info) {
    VYN_LOG("CONN_NOTI_CATEGORY : %d  CONN_NOTI_TYPE %d", category, type);
    services().setShouldReInitService(false);
    if (category == CONN_NOTI_CATEGORY_DEVICE && type == CONN_NOTI_TYPE_DEVICEREMOVE) {
        isDeviceRemoved_ = true;
    }
    if (category == CONN_NOTI_CATEGORY_DEVICE) {
        if (!info) {
            return;
        }
        const auto& record = *static_cast<const _CONN_DEVICE_INFO*>(info);
        if (type == CONN_NOTI_TYPE_DEVICEATTACH) {
            // The phone came back after a reset: the running connection ends normally. Both
            // steps touch main-thread objects, so they run there.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    stopAfterSleepConnTimer();
                    services().mainControllerExeGraceStop();
                },
                Qt::QueuedConnection);
        } else if (type == CONN_NOTI_TYPE_DEVICEREMOVE) {
            const QString suid = text(record.Suid, sizeof record.Suid);
            std::shared_ptr<USBDevice> known;
            {
                std::lock_guard g(tableLock_);
                auto it = devicesBySuid_.find(suid);
                if (it != devicesBySuid_.end()) {
                    known = std::move(it->second);
                    devicesBySuid_.erase(it);
                }
            }
            if (known) {
                const int status = services().connectionStatus();
                if (status == 1 || status == 2 || status == 3) {
                    removedPhoneStillConnected_ = true;
                }
                services().setStartAppStartIndication(false);
                // The table's record (with its handle and forwards) goes to the main thread, where
                // its last reference is dropped: closing forwards must not happen on this thread.
                QMetaObject::invokeMethod(
                    this,
                    [this, known = std::move(known)] {
                        services().hideKeyboardCapturingWindows();
                        emit notificationPosted(QStringLiteral("dockerIconActionStatus"),
                                                {{"usbStatus", false}, {"actionStatus", false}});
                        removeDevice(known, true);
                    },
                    Qt::QueuedConnection);
            }
            AppStartSender::sharedInstance()->stopSending();
        } else if (type == CONN_NOTI_TYPE_DEVICEADD) {
            if (record.State == 0) {
                VYN_LOG("'%s'(DevicePath : %s) Device's status is offline", record.Suid, record.DevicePath);
                return;
            }
            auto device = std::make_shared<USBDevice>(record);
            const int status = services().connectionStatus();
            // The status is the screen-sharing session's, set on the main thread: a phone
            // unplugged and plugged in again quickly finds its old connection still counted as
            // connected, because the channels have not yet seen the phone go. That connection is
            // ending, so the phone waits for it rather than being ignored as a second phone.
            const bool afterRemoval = (status == 1 || status == 2) && removedPhoneStillConnected_;
            if ((status == 1 || status == 2) && !afterRemoval) {
                VYN_LOG("Currently Connected/Connecting [Status: %d] Device SUID: %s", status,
                        qPrintable(device->suid()));
                VYN_LOG("Ignoring Connection for New Device: %s", qPrintable(device->suid()));
                return;
            }
            if (status == 3 || afterRemoval) {
                VYN_LOG("Device %s waits for the last connection to end [Status: %d]",
                        qPrintable(device->suid()), status);
                std::lock_guard g(threadsLock_);
                backgroundThreads_.emplace_back(
                    [this, device, afterRemoval] { addDeviceAfterDisconnection(device, afterRemoval); });
                return;
            }
            removedPhoneStillConnected_ = false;
            AppStartSender::sharedInstance()->startSending();
            bool added = false;
            QStringList known;
            {
                // Checked and added under one lock, so that two phones announced together never
                // both enter the table.
                std::lock_guard g(tableLock_);
                if (devicesBySuid_.empty()) {
                    devicesBySuid_[device->suid()] = device;
                    added = true;
                } else {
                    for (const auto& entry : devicesBySuid_) {
                        known << entry.first;
                    }
                }
            }
            if (!added) {
                VYN_LOG("#### Already has connection device. List is on below ####");
                VYN_LOG("%s", qPrintable(known.join(", ")));
                return;
            }
            VYN_LOG("#### Device will be added soon ####");
            services().setStartAppStartIndication(true);
            isDeviceRemoved_ = false;
            VYN_LOG("Enter");
            services().setLastConnectedDevice(device->suid());
        }
        return;
    }
    if (category == CONN_NOTI_CATEGORY_APP) {
        if (!info) {
            return;
        }
        const auto& app = *static_cast<const _CONN_APP_INFO*>(info);
        const QString tag = text(app.AppTag, sizeof app.AppTag);
        const QString suid = text(app.Suid, sizeof app.Suid);
        VYN_LOG("#### Received APPATTACHED Ind from Device. Message from Device: %s ####", qPrintable(tag));
        VYN_LOG("#### Device SUID: %s ####", qPrintable(suid));
        bool isValidDevice = false;
        {
            std::lock_guard g(tableLock_);
            isValidDevice = devicesBySuid_.count(suid) != 0;
        }
        if (isValidDevice) {
            VYN_LOG("#### This is valid device for connect now ####");
        }
        if (tag == QLatin1String(kLiveDeviceAppTag)) {
            isValidDevice = false;
        } else {
            AppStartSender::sharedInstance()->stopSending();
            VYN_LOG("#### Got proper message from APPATTACHED, now stop sending APPATTACHED Ind ####");
        }
        if (type == CONN_NOTI_TYPE_APPATTACH) {
            if (isValidDevice && services().startAppStartIndication()) {
                VYN_LOG("App Attached:%s", qPrintable(suid));
                services().setStartAppStartIndication(false);
                QMetaObject::invokeMethod(
                    this,
                    [this, suid] {
                        if (services().isSleeping()) {
                            waitUntilSleepFinished();
                        } else {
                            VYN_LOG("Ready for Connection..");
                            connectUSBDevice(suid);
                        }
                    },
                    Qt::QueuedConnection);
            } else {
                VYN_LOG("No App start indication started %d isValidDevice %d",
                        int(services().startAppStartIndication()), int(isValidDevice));
            }
        } else {
            VYN_LOG("> category:%d, type:%d", category, type);
        }
    }
}

// ---- a phone that arrives while a connection is being torn down (its own thread) ----

void MTLConnectivityOperator::addDeviceAfterDisconnection(std::shared_ptr<USBDevice> device,
                                                          bool afterRemoval) {
    if (!device) {
        VYN_LOG("No device provided...");
        return;
    }
    auto ending = [this, afterRemoval] {
        const int status = services().connectionStatus();
        return status == 3 || (afterRemoval && (status == 1 || status == 2));
    };
    while (ending()) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
        if (!isRunning_) {
            return;
        }
    }
    removedPhoneStillConnected_ = false;
    VYN_LOG("Waiting is finished, will go to new connection");
    _CONN_DEVICE_INFO* list = nullptr;
    int count = 0;
    const long result = ConnlibGetDeviceList(&list, &count);
    if (result == CONN_DEVICE_LIST_NOT_READY) {
        VYN_LOG("Get Device list error.");
        return;
    }
    if (result < 0) {
        return;
    }
    bool found = false;
    for (int i = 0; i < count && list; ++i) {
        if (list[i].State == 0) {
            VYN_LOG("'%s' Device's status is offline", list[i].Suid);
            continue;
        }
        if (text(list[i].Suid, sizeof list[i].Suid) == device->suid()) {
            found = true;
            break;
        }
    }
    if (list) {
        ConnlibGetDeviceListFree(list);
    }
    if (!found || !isRunning_) {
        return;
    }
    VYN_LOG("Connection will proceed now for %s", qPrintable(device->description()));
    services().setStartAppStartIndication(true);
    services().setShouldConnectAgain(true);
    AppStartSender::sharedInstance()->startSending();
    addDevice(device, false);
}

void MTLConnectivityOperator::joinBackgroundThreads() {
    std::vector<std::thread> threads;
    {
        std::lock_guard g(threadsLock_);
        threads.swap(backgroundThreads_);
    }
    for (auto& t : threads) {
        if (t.joinable()) {
            t.join();
        }
    }
}

// ---- sleep ----

void MTLConnectivityOperator::waitUntilSleepFinished() {
    VYN_LOG("this computer is going to sleep: the connection waits until it wakes");
    connAfterSleepTimer_.start();
}

void MTLConnectivityOperator::connectForAppAttachIndAfterSleep() {
    if (services().isSleeping()) {
        return;
    }
    VYN_LOG("Will Connect Start Now...");
    stopAfterSleepConnTimer();
    const QStringList suids = knownSuids();
    if (!suids.isEmpty()) {
        const QString first = suids.first();
        QMetaObject::invokeMethod(
            this, [this, first] { connectUSBDevice(first); }, Qt::QueuedConnection);
    }
}

void MTLConnectivityOperator::stopAfterSleepConnTimer() {
    connAfterSleepTimer_.stop();
}

void MTLConnectivityOperator::connectAfterSleep() {
    if (!knownSuids().isEmpty() && delegate_) {
        VYN_LOG("Connection will be re-started...");
        delegate_->connectivityOperatorStarted(this);
    }
}

// ---- library restart ----

void MTLConnectivityOperator::restartConnLib() {
    AppStartSender::destroyInstance();
    {
        std::lock_guard g(tableLock_);
        devicesBySuid_.clear();
    }
    unregisterNotifications();
    if (const long stack = connectivityHandle_.exchange(0); stack != 0) {
        ConnlibStackClose(stack);
        ConnlibCleanup();
    }
    const long startup = ConnlibStartup();
    if (startup != CONN_SUCCESS && startup != CONN_ALREADY_STARTED) {
        VYN_LOG("ConnlibStartup() failed (USB service at %s): %s", qPrintable(usbServiceAddress()),
                qPrintable(startup == CONN_ERROR_VERSION_MISMATCH
                               ? QStringLiteral("another version of the service answers")
                               : startupFailureReason(startup)));
        if (startup == CONN_ERROR_VERSION_MISMATCH) {
            postVersionMismatch();
        }
        return;
    }
    if (!openStack()) {
        return;
    }
    startGettingDeviceList();
}
