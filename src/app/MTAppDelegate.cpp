#include "app/MTAppDelegate.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "app/LaunchServices.h"
#include "app/MTProcesses.h"
#include "app/TLMutexCheck.h"
#include "foundation/Settings.h"
#include "foundation/VynDeskLogger.h"
#include "foundation/VynUtility.h"
#include "platform/SleepWakeMonitor.h"

namespace {
// A little beyond the main controller's own graceful time-out, so that its forced stop normally
// comes first; this bound only matters when a child never reports its stop at all.
constexpr int kQuitBoundMs = static_cast<int>(MTAppDelegate::kGracefulStopSeconds * 1000) + 250;
}  // namespace

MTAppDelegate::MTAppDelegate(LoomWireMainController& mainController, LoomWireServices services,
                             Settings& settings, QObject* parent)
    : QObject(parent), mainController_(mainController), services_(services), settings_(settings) {
    if (services_.session == nullptr) {
        services_.session = &noSession_;
    }
    if (services_.mainWindow == nullptr) {
        services_.mainWindow = &noMainWindow_;
    }
    if (services_.connectivity == nullptr) {
        services_.connectivity = &noConnectivity_;
    }
    quitBound_.setSingleShot(true);
    quitBound_.setInterval(kQuitBoundMs);
    connect(&quitBound_, &QTimer::timeout, this, [this] {
        if (!terminationPending_) {
            return;
        }
        VYN_LOG("The main controller did not stop within %.1f s; stopping it now", kGracefulStopSeconds);
        mainController_.stop();
        if (terminationPending_) {
            finishTermination();
        }
    });
    mainController_.setApplication(this);
}

MTAppDelegate::~MTAppDelegate() {
    mainController_.setApplication(nullptr);
    if (mainController_.parentOperator() == this) {
        mainController_.setParentOperator(nullptr);
    }
}

// ---- launch ----

bool MTAppDelegate::applicationWillFinishLaunching() {
    VYN_LOG("==================================================");
    VYN_LOG("========== Launching Torvane Vyn for PC ==========");
    VYN_LOG("======= TorvaneVyn for PC Version %s =======", qPrintable(VynUtility::getVynVersion()));
    VYN_LOG("==================================================");
    settings_.setValue(QStringLiteral("NSFullScreenMenuItemEverywhere"), false);
    settings_.setValue(QStringLiteral("NSInitialToolTipDelay"), 400.0f);
    if (!MTProcesses::terminateIfAlreadyRunning()) {
        return false;
    }
    if (TLMutexCheck::anyConflictingApplication()) {
        return false;
    }
    FirstRunMarker::writeIfMissing();
    CrashReporterSettingUpOperator().startCrashReporter();
    return true;
}

bool MTAppDelegate::applicationDidFinishLaunching() {
    settings_.setValue(QStringLiteral("StoredRatioOfPTL"), 1.7777778f);
    mainController_.setUploadingFileTransferStatus(-1.0);
    mainController_.setDownloadingFileTransferStatus(-1.0);
    settings_.setValue(QStringLiteral("ScanForOtherDevices"), false);
    for (const char* key : {"DEVICE_WILL_BE_IGNORE", "SwitchToUSBDevice", "CurrentDeviceLocationID",
                            "LastestUSBDevice", "CurrentDeviceSerialNumber"}) {
        settings_.remove(QString::fromLatin1(key));
    }
    // Showing the main window checks the access to input first; the window itself stays hidden.
    if (!mainController_.checkAccessibility()) {
        return false;
    }
    services_.mainWindow->showWindow();
    services_.mainWindow->hideWindow();
    const QString startAtLogIn = QStringLiteral("StartAtLogIn");
    if (settings_.hasUserValue(startAtLogIn)) {
        const bool enabled = settings_.boolForKey(startAtLogIn);
        StartAtLoginController::sharedInstance().setStartAtLogin(enabled);
        VYN_LOG(enabled ? "Start at login Enable" : "Start at login Disable");
    } else {
        StartAtLoginController::sharedInstance().setStartAtLogin(true);
        settings_.setValue(startAtLogIn, true);
        VYN_LOG("Start at login Enable");
    }
    // Not written here: the store writes what changed on its own at the event loop's next turn
    // (the application's launch holds that write until the status item's icon is shown).
    VYN_LOG("========== Finished Launching TorvaneVyn for PC Application ==========");
    return true;
}

// ---- device machinery ----

void MTAppDelegate::willBeStartDeviceNotify() {
    if (isStartedScanDevice_) {
        return;
    }
    observers_.add(LoomWireNotification::FILE_TRANSFER_BLOCK, [this](const Notification&) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                mainController_.setFileTransferDataStatusLock(true);
                VYN_LOG("File transfer lock status = %d",
                        mainController_.fileTransferDataStatusLock() ? 1 : 0);
            },
            Qt::QueuedConnection);
    });
    // The USB and network watchers belong to device connectivity; it starts them when composed.
    sleepWake_ = std::make_unique<SleepWakeMonitor>();
    connect(sleepWake_.get(), &SleepWakeMonitor::willSleep, this,
            [] { NotificationCenter::defaultCenter().post(LoomWireNotification::WorkspaceWillSleep); });
    connect(sleepWake_.get(), &SleepWakeMonitor::didWake, this,
            [] { NotificationCenter::defaultCenter().post(LoomWireNotification::WorkspaceDidWake); });
    if (!sleepWake_->start()) {
        VYN_LOG("Sleep and wake cannot be observed: no connection to logind's bus");
    }
    observers_.add(LoomWireNotification::WorkspaceWillSleep,
                   [this](const Notification&) { receiveSleepNote(); });
    observers_.add(LoomWireNotification::WorkspaceDidWake,
                   [this](const Notification&) { receiveWakeNote(); });
    startLoomWire();
    isStartedScanDevice_ = true;
}

void MTAppDelegate::startLoomWire() {
    services_.mainWindow->onConnectionWorking(false);
    services_.mainWindow->enableWindowMenuItems(false);
    if (mainController_.mainState() == LoomWireMainStateNone) {
        settings_.setValue(QStringLiteral("ConnectionWindowConnectVia"),
                           QStringLiteral("ConnectionWindowConnectViaUSB"));
        settings_.synchronize();
        mainController_.setParentOperator(this);
    }
}

// ---- activation ----

bool MTAppDelegate::applicationShouldHandleReopen() {
    if (services_.mainWindow->usbConnectedStatus() != 0) {
        VYN_LOG("#### Open app window from Re-open ####");
        services_.session->openMenuContent();
    } else {
        VYN_LOG("[DockerWindowStatus] dockerIconActionStatus Changed");
        NotificationCenter::defaultCenter().post(
            LoomWireNotification::dockerIconActionStatus, {},
            {{QStringLiteral("usbStatus"), true}, {QStringLiteral("actionStatus"), true}});
        services_.mainWindow->showUSBDisconnectUI();
    }
    return true;
}

void MTAppDelegate::applicationDidResignActive() {
    if (mainController_.mainState() == LoomWireMainStatePTL) {
        VYN_LOG("applicationDidResignActive with LoomWireMainStatePTL");
        NotificationCenter::defaultCenter().post(LoomWireNotification::SendClipboardRequest, this);
    } else {
        VYN_LOG("applicationDidResignActive without LoomWireMainStatePTL");
    }
}

void MTAppDelegate::applicationWillBecomeActive() {
    NotificationCenter::defaultCenter().post(LoomWireNotification::SendCapsLockStatus);
}

// ---- sleep and wake ----

void MTAppDelegate::receiveSleepNote() {
    mainController_.setIsSleepFound(true);
    mainController_.setIsSleeping(true);
    const bool overUSB = mainController_.connectionType() == LoomWireConnectionTypeUSB;
    mainController_.setIsPtlAfterSleeping(mainController_.mainState() == LoomWireMainStatePTL && overUSB &&
                                          settings_.integerForKey(QStringLiteral("LOOMWIRE_MODE")) == 1);
    if (mainController_.mainState() != LoomWireMainStateNone && overUSB) {
        mainController_.gracefullyStopWithTimeout(kGracefulStopSeconds);
        return;
    }
    if (auto* channel = mainController_.mainChannel()) {
        channel->postFinishApp();
    }
}

void MTAppDelegate::receiveWakeNote() {
    mainController_.setIsSleeping(false);
}

// ---- termination ----

void MTAppDelegate::terminate() {
    if (!MTOperator::isMainThread()) {
        QMetaObject::invokeMethod(
            this, [this] { terminate(); }, Qt::QueuedConnection);
        return;
    }
    if (terminated_ || terminationPending_) {
        return;
    }
    applicationShouldTerminate();
}

void MTAppDelegate::applicationShouldTerminate() {
    if (mainController_.state() == MTOperator::Stopped) {
        finishTermination();
        return;
    }
    terminationPending_ = true;
    // The reply follows from childOperatorDidStopWithError, or from the bound below.
    if (mainController_.parentOperator() != this) {
        mainController_.setParentOperator(this);
    }
    quitBound_.start();
    mainController_.gracefullyStopWithTimeout(kGracefulStopSeconds);
}

void MTAppDelegate::childOperatorDidStart(MTOperator*) {}

void MTAppDelegate::childOperatorDidStopWithError(MTOperator*, const OptionalError&) {
    // A stop while no quit is pending (a disconnect, a sleep) does not end the application.
    if (terminationPending_) {
        QMetaObject::invokeMethod(
            this, [this] { finishTermination(); }, Qt::QueuedConnection);
    }
}

void MTAppDelegate::finishTermination() {
    if (terminated_) {
        return;
    }
    terminationPending_ = false;
    quitBound_.stop();
    applicationWillTerminate();
    terminated_ = true;
    emit terminated();
}

void MTAppDelegate::applicationWillTerminate() {
    VYN_LOG("%s", "");
    settings_.remove(QStringLiteral("NSWindow Frame VynDeskWindow"));
    services_.session->saveFrameOnStorage();
    observers_.clear();
    if (sleepWake_) {
        sleepWake_->stop();
    }
    services_.connectivity->stop();
    services_.session->enableScreenSaver();
    settings_.synchronize();
    VYN_LOG("=================================================");
    VYN_LOG("===== End of Torvane Vyn for PC Application =====");
    VYN_LOG("=================================================");
}
