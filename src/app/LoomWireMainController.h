// The controller of one connection to one phone and the application's mode. It opens the main
// channel as its child operator and, when the phone confirms a mode, starts the screen-sharing
// and keyboard/mouse controllers as further children (through LoomWireChildFactory). Its
// `mainState` is the mode the menus and windows observe and change through setMainState().
// It stops when the main channel stops, when a mode controller fails, or on a graceful stop
// (quit, sleep over USB), and restarts the USB search after a wake.
//
// Threads: main thread. A stop asked for on another thread is carried to the main thread, so
// no operator hook of the tree runs anywhere else.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <atomic>
#include <memory>

#include "app/LoomWireServices.h"
#include "foundation/MTOperator.h"
#include "foundation/NotificationCenter.h"
#include "mainchannel/MCServices.h"

class Settings;
class LoomWireMainControllerServices;

enum LoomWireMainState : int {
    LoomWireMainStateNone = 0,
    LoomWireMainStatePTL = 1,
    LoomWireMainStateKMS = 2,
    LoomWireMainStateConnected = 3,
};

namespace LoomWireNotification {
inline const QString WorkspaceWillSleep = QStringLiteral("WorkspaceWillSleepNotification");
inline const QString WorkspaceDidWake = QStringLiteral("WorkspaceDidWakeNotification");
inline const QString SetSelectionPopup = QStringLiteral("SetSelectionPopup");
inline const QString dockerIconActionStatus = QStringLiteral("dockerIconActionStatus");
inline const QString MenuBarShowConnectedPopup = QStringLiteral("MenuBarShowConnectedPopupNotification");
inline const QString MenuBarShowDisconnectedPopup =
    QStringLiteral("MenuBarShowDisconnectedPopupNotification");
inline const QString ENABLE_STATTUS_ITEM = QStringLiteral("ENABLE_STATTUS_ITEM");
inline const QString PTLSinkWantToUse = QStringLiteral("PTLSinkWantToUseNotification");
inline const QString CLOSE_CHANGE_MODE_POPUP = QStringLiteral("CLOSE_CHANGE_MODE_POPUP");
inline const QString SendClipboardRequest = QStringLiteral("SendClipboardRequest");
inline const QString SendCapsLockStatus = QStringLiteral("SendCapsLockStatus");
inline const QString SendMsgToOpenApp = QStringLiteral("SendMsgToOpenApp");
inline const QString DEVICE_CHANGED = QStringLiteral("DEVICE_CHANGED");
inline const QString FILE_TRANSFER_BLOCK = QStringLiteral("FILE_TRANSFER_BLOCK");
}  // namespace LoomWireNotification

// What the main controller asks of the application (the delegate).
class LoomWireApplication {
public:
    virtual ~LoomWireApplication() = default;
    // Asks the application to quit (the same orderly quit as the Quit menu item).
    virtual void terminate() = 0;
};

class LoomWireMainController : public MTOperator, public MCCommunicatorDelegate {
    Q_OBJECT
public:
    // The process-wide instance, set by the composition (main) and by tests.
    static LoomWireMainController* sharedInstance();
    static void setSharedInstance(LoomWireMainController* controller);

    QString className() const override { return QStringLiteral("LoomWireMainController"); }

    void setApplication(LoomWireApplication* application) { application_ = application; }

    // Stores the record and starts as an operator.
    void startWithConnectionInfo(std::shared_ptr<MCConnectionRecord> connectionInfo);

    // ---- modes ----
    int mainState() const { return mainState_; }
    // How many times the mode has gone from screen sharing to keyboard and mouse sharing or
    // back (entering a mode from none or connected is not counted).
    int modeSwitches() const { return modeSwitches_; }
    void setMainState(int newState);
    void switchMode();
    void handlePTLWindowState();
    void startPTLController();
    void startLoomWireWithKMS(bool enable);
    void startKMSController();
    void stopKMSController();
    void calcalateCanSwitchMode();
    QString getDesiredMode() const { return desiredMode_; }
    void setUpDesiredModeFromUserDefaults();
    void setMainStateAccordingToDesiredMode();
    void enableKMS();
    void disableKMS();
    void ptlDisconnect();

    // Main-channel delegate.
    void mainChannelDidEnablePTL(MCCommunicator*) override;
    void mainChannelDidEnableKMS(MCCommunicator*) override;
    void mainChannelDidSetPTLIsOn(MCCommunicator*, bool on) override;
    void mainChannelDidChangeScreenOrientation(bool portrait) override;
    // A notification of the phone arrived: with notifications on, the application asks for the
    // user's attention. The message goes no further.
    void addNotificationWithMessage(const QVariantMap& message) override;
    // The phone's music session, playback state, position or track: to the dashboard's music
    // panel through the main window.
    void playMusicWithMusicDataAndMusicState(const QVariant& parameters, const QString& subMessage) override;
    // A call rings ("Ringing") or ends ("Idle"): the music panel and the dashboard's expanded
    // views follow it.
    void updateLoomWireStateWithCallState(const QString& callState) override;
    // The music panel's control words ("music_prev", "music_next", "music_stop", ...): the main
    // channel has no message that carries them, so they reach no phone.
    void controlPlayMusic(const QString& /*word*/) {}

    // Screen-sharing and keyboard/mouse controller delegate.
    void ptlControllerDidReceiveMultiWork();
    void controllerSafeTerminate();

    // ---- stop and termination ----
    void terminateApp();
    bool fileTransferStop();
    bool isDownloading() const;
    void stopWithError(const OptionalError& error) override;  // any thread

    // ---- sleep and wake ----
    void receiveSleepNote(const QString& name);
    void receiveWakeNote();
    void restartLoomWireUSBMode();
    void fileNotifications();
    bool isRestartScheduled() const { return restartTimer_.isActive(); }

    void updateReceivedNotification();
    // Ends the application (after saying why) when this session gives no access to input.
    bool checkAccessibility();

    // ---- shared flags ----
    LoomWireConnectionType connectionType() const;
    const std::shared_ptr<MCConnectionRecord>& connectionInfo() const { return connectionInfo_; }
    LoomWireMainChannel* mainChannel() const { return mcCommunicator_.get(); }
    LoomWirePTLController* ptlController() const { return ptlController_.get(); }
    LoomWireKMSController* kmsController() const { return kmsController_.get(); }
    bool canSwitchMode() const { return canSwitchMode_; }
    bool isMultiWindowState() const { return isMultiWindowState_; }
    bool isStartedPTLMode() const { return isStartedPTLMode_; }
    bool isKMSEnabled() const { return isKMSEnabled_; }
    bool checkConnect() const { return checkConnect_; }
    // An upload to the phone, or a download from it, runs (set by the keyboard/mouse transfers).
    bool transferingFile() const { return transferingFile_; }
    void setTransferingFile(bool on) { transferingFile_ = on; }
    bool transferingFileDownload() const { return transferingFileDownload_; }
    void setTransferingFileDownload(bool on) { transferingFileDownload_ = on; }
    bool isSupportSelectionPopup() const { return isSupportSelectionPopup_; }
    bool isSleepFound() const { return isSleepFound_; }
    void setIsSleepFound(bool v) { isSleepFound_ = v; }
    // Read by the connectivity operator on the connection library's threads too.
    bool isSleeping() const { return isSleeping_.load(); }
    void setIsSleeping(bool v) { isSleeping_ = v; }
    // The dashboard's hotspot request is under way; the phone's last reported hotspot status.
    bool isHotspotWorking() const { return isHotspotWorking_; }
    void setIsHotspotWorking(bool v) { isHotspotWorking_ = v; }
    int deviceHotspotStatus() const { return deviceHotspotStatus_; }
    void setDeviceHotspotStatus(int status) { deviceHotspotStatus_ = status; }
    bool isPtlAfterSleeping() const { return isPtlAfterSleeping_; }
    void setIsPtlAfterSleeping(bool v) { isPtlAfterSleeping_ = v; }
    bool isChangeModePopUp() const { return isChangeModePopUp_; }
    void setIsChangeModePopUp(bool v) { isChangeModePopUp_ = v; }
    bool isDisconnectPopup() const { return isDisconnectPopup_; }
    void setIsDisconnectPopup(bool v) { isDisconnectPopup_ = v; }
    double uploadingFileTransferStatus() const { return uploadingFileTransferStatus_; }
    void setUploadingFileTransferStatus(double v) { uploadingFileTransferStatus_ = v; }
    double downloadingFileTransferStatus() const { return downloadingFileTransferStatus_; }
    void setDownloadingFileTransferStatus(double v) { downloadingFileTransferStatus_ = v; }
    bool fileTransferDataStatusLock() const { return fileTransferDataStatusLock_; }
    void setFileTransferDataStatusLock(bool v) { fileTransferDataStatusLock_ = v; }
    bool isReceivingNotification() const { return isReceivingNotification_; }
    const QVariantList& listFavoriteApps() const { return listFavoriteApps_; }

    // Shown when a call rings while screen sharing is asked for (phone events).
    virtual void showPTLViewWithIncominhCall() {}

    // The session services kept beside the controller (LoomWireMainControllerServices.cpp).
    void setSessionServices(LoomWireMainControllerServices* services) { sessionServices_ = services; }
    LoomWireMainControllerServices* sessionServices() const { return sessionServices_; }
    void setIsDownloadedFavApps(bool downloaded) override;
    void syncListFavoriteApp() override;

signals:
    void mainStateChanged(int newState);
    // The phone's main channel has come up: a connection, not just the state it enters (the
    // windows set the same state when they close, with or without a phone).
    void connectionDidStart();

protected:
    LoomWireMainController(LoomWireChildFactory& factory, LoomWireServices services, Settings& settings);
    friend class MTOperator;

    void exeStart() override;
    void exeStop() override;
    void didStopWithError(const OptionalError& error) override;
    void childOperatorDidStart(MTOperator* child) override;
    void childOperatorDidStopWithError(MTOperator* child, const OptionalError& error) override;

private:
    bool isIncomingCall() const;
    // The connection shows the phone's screen (its ptlType is not 0).
    bool srcWfdSupport() const;
    QString displayName() const;
    void releaseMainChannel();

    LoomWireChildFactory& factory_;
    LoomWireServices services_;
    Settings& settings_;
    LoomWireApplication* application_ = nullptr;

    // Null members of services_ answer through these do-nothing stand-ins.
    LoomWireConnectivityServices noConnectivity_;
    LoomWireSessionServices noSession_;
    LoomWireMainWindowServices noMainWindow_;
    LoomWirePhoneServices noPhone_;

    std::unique_ptr<LoomWireMainChannel> mcCommunicator_;
    std::unique_ptr<LoomWirePTLController> ptlController_;
    std::unique_ptr<LoomWireKMSController> kmsController_;
    std::shared_ptr<MCConnectionRecord> connectionInfo_;
    std::shared_ptr<MCConnectionRecord> mConnectionInfo_;

    QString desiredMode_;
    int mainState_ = LoomWireMainStateNone;
    int modeSwitches_ = 0;
    int changeConnectionMode_ = 0;
    bool isMultiWindowState_ = false;
    // The keyboard/mouse controller asked for with the connection: still to be answered, and the
    // current one being it. Its start is part of the connection's and may finish after screen
    // sharing's; only one asked for later takes the phone-screen window's place.
    bool kmsAskedWithConnection_ = false;
    bool kmsIsTheConnections_ = false;
    bool canSwitchMode_ = false;
    bool isHorizontalOrientation_ = false;
    bool isSupportSelectionPopup_ = false;
    bool isStartedPTLMode_ = false;
    bool isKMSEnabled_ = false;
    bool checkConnect_ = false;
    bool transferingFile_ = false;
    bool transferingFileDownload_ = false;
    std::atomic<bool> isSleeping_{false};
    bool isSleepFound_ = false;
    bool isPtlAfterSleeping_ = false;
    bool isChangeModePopUp_ = false;
    bool isDisconnectPopup_ = false;
    bool isHotspotWorking_ = false;
    int deviceHotspotStatus_ = 0;
    int isPermission_ = 0;
    bool isVersionUpdating_ = false;
    bool isCryptoPPShouldGenerated_ = false;
    bool isGotFavAppsCustomize_ = false;
    bool isDownloadedFavApps_ = false;
    bool isReceivingNotification_ = false;
    bool isShowPopupNotification_ = false;
    bool isReceiveInternetNotification_ = false;
    bool fileTransferDataStatusLock_ = false;
    double uploadingFileTransferStatus_ = -1.0;
    double downloadingFileTransferStatus_ = -1.0;
    QVariantList listFavoriteApps_;
    LoomWireMainControllerServices* sessionServices_ = nullptr;

    QTimer restartTimer_;
    bool observingWorkspace_ = false;
    NotificationObserverSet defaultObservers_;
    NotificationObserverSet workspaceObservers_;
};
