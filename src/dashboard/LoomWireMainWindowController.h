// The controller of the application's main window and the user-interface side of every
// connection. Its window stays hidden (the status item is the way in), but it:
// - asks the application delegate, once, to start the device machinery and starts the USB
//   connectivity operator (willConnectDevice);
// - is the connectivity operator's delegate: a single attached phone becomes a connection
//   record, with which the main controller starts, once per connection;
// - handles the phone being unplugged (transfers reset with a notice, the main controller's
//   stop hooks off the dashboard), the pairing pass-key popup and the key relay;
// - starts Wi-Fi connections from a decoded PIN;
// - relays the tray icon's message state and the Dock-icon notification.
//
// The views of the window (first-launch view, dashboard) belong to other parts and are reached
// through DashboardViews.
//
// Threads: main thread. deviceChanged() may be called from any thread (it only touches the
// location list, under its lock, and schedules its clean-up on the main thread).
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <mutex>

#include "dashboard/DashboardServices.h"
#include "foundation/NotificationCenter.h"

class QKeyEvent;
class QWidget;
class Settings;

namespace DashboardNotification {
inline const QString MenuBarShowConnectedPopup = QStringLiteral("MenuBarShowConnectedPopupNotification");
inline const QString MenuBarShowDisconnectedPopup =
    QStringLiteral("MenuBarShowDisconnectedPopupNotification");
inline const QString ShowFileTransferStopPopup = QStringLiteral("ShowFileTransferStopPopup");
inline const QString PTL_SEND_KEY_DOWN = QStringLiteral("PTL_SEND_KEY_DOWN");
inline const QString PTL_SEND_KEY_UP = QStringLiteral("PTL_SEND_KEY_UP");
inline const QString TRAYICON_MESSAGE_CHANGE = QStringLiteral("TRAYICON_MESSAGE_CHANGE");
inline const QString TRAYICON_NORMAL_CHANGE = QStringLiteral("TRAYICON_NORMAL_CHANGE");
inline const QString dockerIconActionStatus = QStringLiteral("dockerIconActionStatus");
inline const QString DOWNLOADED_ICON = QStringLiteral("DOWNLOADED_ICON");
inline const QString NETWORK_CHANGED = QStringLiteral("NETWORK_CHANGED");
inline const QString DEVICE_CHANGED = QStringLiteral("DEVICE_CHANGED");
inline const QString UPDATE_WINDOWMENU = QStringLiteral("UPDATE_WINDOWMENU");
inline const QString UPDATE_PRESENTATIONSMODE_STATE = QStringLiteral("UPDATE_PRESENTATIONSMODE_STATE");
inline const QString UpdateMenuForShortCut = QStringLiteral("UpdateMenuForShortCutNotification");
inline const QString CLOSE_DISCONNECT_POPUP = QStringLiteral("CLOSE_DISCONNECT_POPUP");
inline const QString CLOSE_CHANGE_MODE_POPUP = QStringLiteral("CLOSE_CHANGE_MODE_POPUP");
}  // namespace DashboardNotification

// Windows that the Dock-icon check passes over carry this property set to true (the notices,
// the tray's own windows); keyboard-capturing windows carry kKeyboardCapturingWindowMarker.
inline constexpr const char* kSkipDockCheckMarker = "tvSkipDockIconCheck";
inline constexpr const char* kKeyboardCapturingWindowMarker = "tvKeyboardCapturingWindow";

class LoomWireMainWindowController : public QObject {
    Q_OBJECT
public:
    // The process-wide instance, set by the composition (and by tests).
    static LoomWireMainWindowController* sharedInstance();
    static void setSharedInstance(LoomWireMainWindowController* controller);

    LoomWireMainWindowController(DashboardServices services, Settings& settings, QObject* parent = nullptr);
    ~LoomWireMainWindowController() override;

    void setDelegate(LoomWireMainDelegate* delegate) { services_.delegate = delegate; }
    // The window whose keys are relayed to the phone (the main window).
    void attachWindow(QWidget* window);

    // ---- connectivity operator's delegate ----
    void connectivityOperatorStarted();
    void connectivityOperatorDidAddDevice(const LoomWireUSBDeviceInfo& device);
    void connectivityOperatorDidRemoveDevice(const LoomWireUSBDeviceInfo& device);

    // ---- connection road ----
    void willConnectDevice();
    void startUSBService();
    void willConnectByPinCode(const QVariantMap& info);
    void willConnectByQRImage(const QVariantMap& info);
    void connectingToDeviceVia(const QString& name, const QString& way);
    // "DEVICE_CHANGED" user info: "NOTIFIER_NOTI_LOCATION_ID", "NOTIFIER_NOTI_EVENT_TYPE" (1, 2).
    void deviceChanged(const QVariantMap& userInfo);
    QList<quint32> addedDevicesLocation() const;
    // Records the first-launch state; state 3 with automatic connection prepares the operator.
    void changeConnectionState(int state);

    // ---- pairing ----
    void showAuthenticationPopUpWithPassKeyAndDeviceName(const QString& passKey, const QString& deviceName);
    void popUpDidCloseWithTag(int tag);
    void willClosePopAuthenticationPopupIfExist();
    bool hasAuthenticationPopup() const { return authenticationPopup_; }

    void checkPlatformVersion(const QString& version);

    // ---- keys: true when the key was passed to the phone, false when it goes on ----
    bool keyDown(const QKeyEvent& event);
    bool keyUp(const QKeyEvent& event);

    // ---- tray icon relays ----
    void changeTrayIconMessage();
    void changeTrayIconNormal();

    void showErrorTransferForUSBDisconnectPopupNotificationWithMessage(const QString& message);
    void dockerIconActionStatus(const QVariantMap& userInfo);
    void registerNotifications();
    void disRegistryNotifications();

    // ---- fields read and written elsewhere ----
    int usbConnectedStatus() const { return usbConnectedStatus_; }
    void setUsbConnectedStatus(int v) { usbConnectedStatus_ = v; }
    bool isUsbConnected() const { return isUsbConnected_; }
    int state() const { return state_; }
    bool runAutoConnection() const { return runAutoConnection_; }
    int isLunchFromApplication() const { return isLunchFromApplication_; }
    void setIsLunchFromApplication(int v) { isLunchFromApplication_ = v; }
    bool isReturnFromSleep() const { return isReturnFromSleep_; }
    void setIsReturnFromSleep(bool v) { isReturnFromSleep_ = v; }
    QString deviceName() const { return deviceName_; }
    QString serialNumber() const { return serialNumber_; }
    qint64 connectionType() const { return connectionType_; }
    void setConnectionType(qint64 v) { connectionType_ = v; }
    bool connectComplete() const { return connectComplete_; }
    void setConnectComplete(bool v) { connectComplete_ = v; }
    QString devicePlatformVersion() const { return devicePlatformVersion_; }
    void setDevicePlatformVersion(const QString& v) { devicePlatformVersion_ = v; }
    int deviceAndroidVersion() const { return deviceAndroidVersion_; }
    bool isSupportContinuePlayVideo() const { return isSupportContinuePlayVideo_; }
    QVariantMap recentlyDeviceInfo() const { return recentlyDeviceInfo_; }
    void setRecentlyDeviceInfo(const QVariantMap& v) { recentlyDeviceInfo_ = v; }
    int recentlyState() const { return recentlyState_; }
    bool recentlyDeviceType() const { return recentlyDeviceType_; }
    double startCloseTime() const { return startCloseTime_; }
    void setStartCloseTime(double v) { startCloseTime_ = v; }
    bool threadOpen() const { return threadOpen_; }
    void setThreadOpen(bool v) { threadOpen_ = v; }
    bool isUpdateButtonPressedFromMenu() const { return isUpdateButtonPressedFromMenu_; }
    void setIsUpdateButtonPressedFromMenu(bool v) { isUpdateButtonPressedFromMenu_ = v; }
    bool isMessageIconTrayMenuReady() const { return isMessageIconTrayMenuReady_; }
    void setIsMessageIconTrayMenuReady(bool v) { isMessageIconTrayMenuReady_ = v; }
    bool isAllowUpdateCursor() const { return isAllowUpdateCursor_; }
    void setIsAllowUpdateCursor(bool v) { isAllowUpdateCursor_ = v; }
    bool isDashboardDragging() const { return isDashboardDragging_; }
    void setIsDashboardDragging(bool v) { isDashboardDragging_ = v; }
    bool isLoadedIcon() const { return isLoadedIcon_; }
    void setIsLoadedIcon(bool v) { isLoadedIcon_ = v; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startUSBConnectionWithDevice(const LoomWireUSBDeviceInfo& device);
    void serviceInitialize();
    void startWifiConnection(const QVariantMap& info);
    bool relayKey(const QKeyEvent& event, bool down);
    void closeOpenMenus();
    void addDeviceLocationID(quint32 location);
    void removeDeviceLocationID(quint32 location);

    DashboardServices services_;
    // The re-initialisation and the added locations' expiry go with the controller.
    LoomWireDelays delays_{*services_.timer};
    Settings& settings_;
    QPointer<QWidget> window_;

    int usbConnectedStatus_ = 0;
    bool isUsbConnected_ = false;
    int state_ = 0;
    bool runAutoConnection_ = true;
    int isLunchFromApplication_ = 0;
    bool isReturnFromSleep_ = false;
    QString deviceName_;
    QString serialNumber_;
    qint64 connectionType_ = 0;
    bool connectComplete_ = false;
    QString devicePlatformVersion_;
    int deviceAndroidVersion_ = 0;
    bool isSupportContinuePlayVideo_ = false;
    QVariantMap recentlyDeviceInfo_;
    int recentlyState_ = 0;
    bool recentlyDeviceType_ = false;
    double startCloseTime_ = 0.0;
    bool threadOpen_ = false;
    bool isUpdateButtonPressedFromMenu_ = false;
    bool isMessageIconTrayMenuReady_ = false;
    bool isAllowUpdateCursor_ = true;
    bool isLoadedIcon_ = false;
    bool isDashboardDragging_ = false;
    bool authenticationPopup_ = false;

    mutable std::mutex locationsLock_;  // guards addedDevicesLocation_
    QList<quint32> addedDevicesLocation_;

    NotificationObserverSet observers_;          // removed by disRegistryNotifications
    NotificationObserverSet lifetimeObservers_;  // kept until the controller goes
};
