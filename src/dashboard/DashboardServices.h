// Main window and dashboard (tv_dashboard): the main window controller that turns device reports
// into connections, the status item with its menu and notices, and the application menu.
//
// This header gathers what the module calls in the subsystems beside and below it (application
// core, device connectivity, the screen-sharing window and utility, the first-launch view and
// the dashboard's views, popups, shortcut store, keyboard/mouse indicator, incoming-call window,
// update check), as narrow interfaces with do-nothing defaults. The application composes the
// real owners (src/app); tests plug in recording fakes. Delays go through LoomWireTimer, so a
// test drives time itself and never sleeps. All calls come on the main thread.
#pragma once

#include <qnamespace.h>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "dashboard/WifiSignalSource.h"
#include "foundation/MTTimerTable.h"
#include "mainchannel/MCServices.h"

class QMenu;
class QScreen;
class QTimer;
class QUrl;

// One USB phone as the connectivity operator reports it.
struct LoomWireUSBDeviceInfo {
    QString suid;
    QString modelName;
    QString serialNumber;
    QString devicePath;
    int deviceId = 0;
    quint32 locationId = 0;
};

// One-shot delays on the main thread. The default runs QTimers; tests advance a clock of their own.
class LoomWireTimer {
public:
    using Id = MTTimerTable::Id;
    virtual ~LoomWireTimer() = default;
    // Runs `fn` once after `seconds`; the answer withdraws it through cancel().
    virtual Id after(double seconds, std::function<void()> fn);
    virtual void cancel(Id id);

private:
    MTTimerTable timers_;
};

// The delays of one owner, withdrawn together when it goes. The timer outlives every controller
// that uses it (one for the process), so a delayed call that captured its owner must never run
// after the owner has gone. Main thread.
class LoomWireDelays {
public:
    explicit LoomWireDelays(LoomWireTimer& timer) : timer_(timer) {}
    ~LoomWireDelays() { cancelAll(); }
    LoomWireDelays(const LoomWireDelays&) = delete;
    LoomWireDelays& operator=(const LoomWireDelays&) = delete;

    LoomWireTimer::Id after(double seconds, std::function<void()> fn);
    void cancel(LoomWireTimer::Id id);
    void cancelAll();

private:
    LoomWireTimer& timer_;
    std::set<LoomWireTimer::Id> pending_;
};

// What the application delegate does for the main window controller.
class LoomWireMainDelegate {
public:
    virtual ~LoomWireMainDelegate() = default;
    // Starts the device machinery (watchers, sleep and wake); later calls do nothing.
    virtual void willBeStartDeviceNotify() {}
    virtual void terminateLoomWire() {}
};

// The application core: the main controller and the application object.
class DashboardAppCore {
public:
    virtual ~DashboardAppCore() = default;
    virtual bool hasConnectionRecord() const { return false; }
    // MTOperator state of the main-channel communicator (0 stopped, or none).
    virtual int mainChannelState() const { return 0; }
    virtual void startWithConnectionInfo(std::shared_ptr<MCConnectionRecord>) {}
    // The main controller's stop hooks with no error.
    virtual void exeGraceStop() {}
    virtual bool isSleeping() const { return false; }
    virtual void ignoreDeviceAddEvent() {}
    virtual bool isTabletMode() const { return false; }

    virtual bool fileTransferDataStatusLock() const { return lock_; }
    virtual void setFileTransferDataStatusLock(bool v) { lock_ = v; }
    virtual double uploadingFileTransferStatus() const { return upload_; }
    virtual void setUploadingFileTransferStatus(double v) { upload_ = v; }
    virtual double downloadingFileTransferStatus() const { return download_; }
    virtual void setDownloadingFileTransferStatus(double v) { download_ = v; }
    virtual void setFileListFound(bool) {}

    virtual int mainState() const { return 0; }
    virtual void setMainState(int) {}
    // Calls `observer` now with the mode and again on every change.
    virtual void observeMainState(std::function<void(int)> observer) { observer(mainState()); }
    virtual void switchMode() {}
    virtual bool isKMSEnabled() const { return false; }
    virtual bool isDisconnectPopup() const { return false; }
    virtual bool isChangeModePopUp() const { return false; }
    virtual bool isInteruptPopup() const { return false; }
    virtual LoomWireConnectionType connectionType() const { return LoomWireConnectionTypeNone; }
    virtual int ptlType() const { return 0; }
    virtual void terminateApp() {}

    // The status menu that other windows pop up too.
    virtual QMenu* barMenu() const { return barMenu_; }
    virtual void setBarMenu(QMenu* menu) { barMenu_ = menu; }
    // The screen of the window shown last, or none.
    virtual QScreen* recentlyScreen() const { return nullptr; }

    // The main channel's answer to the pass-key popup (1 confirms).
    virtual void popUpDidClosedWithSenderTag(int) {}
    // Brings the application to the front.
    virtual void activateApplication() {}

private:
    bool lock_ = false;
    double upload_ = -1.0;
    double download_ = -1.0;
    QMenu* barMenu_ = nullptr;
};

// Device connectivity: the USB connectivity operator, the connection record, the driver check.
class DashboardConnectivity {
public:
    virtual ~DashboardConnectivity() = default;
    virtual bool isRunning() const { return false; }
    virtual void stop() {}
    // Makes the main window controller the operator's delegate and starts it.
    virtual void start() {}
    virtual std::vector<LoomWireUSBDeviceInfo> devices() const { return {}; }
    virtual void setIsRunConnect(const QString& /*suid*/, bool) {}
    virtual void connectAfterSleep() {}
    virtual void restartConnLib() {}
    virtual void preInitialize() {}
    // Whether the phone's USB access is in place (asks the user and installs it when missing):
    // `done` with the answer, at once or later from the event loop.
    virtual void checkDriver(std::function<void(bool)> done) { done(true); }
    // A new connection record: the given type, over USB with the phone of `suid` attached,
    // on Wi-Fi at `peerIpAddress`.
    virtual std::shared_ptr<MCConnectionRecord> makeConnectionRecord(LoomWireConnectionType /*type*/,
                                                                     const QString& /*suid*/,
                                                                     const QString& /*peerIpAddress*/) {
        return nullptr;
    }
};

// The screen-sharing session utility and the phone-screen window.
class DashboardSession {
public:
    virtual ~DashboardSession() = default;
    virtual void setShouldConnectAgain(bool) {}
    virtual void setIsVynShowing(bool) {}
    virtual void enableScreenSaver() {}
    virtual bool shouldReInitService() const { return false; }
    // True when the update check is due (and remembers now).
    virtual bool getDateDifference() { return false; }
    // Shows the phone-screen window (on its own, one open at a time).
    virtual void openMenuContent() {}
    virtual bool isPTLWindowVisible() const { return false; }
    virtual void minimizeSkinWindow() {}
    virtual void maximizeSkinWindow() {}
    virtual void rotateSkinWindow() {}
    virtual bool isFullScreenWindowVisible() const { return false; }
    virtual void clickFullRotate() {}
    virtual void didClickCaptureButton() {}
    virtual void didClickSideBySideButton() {}
    virtual bool sideBySideEnable() const { return false; }
    virtual void closeSkinWindow() {}
};

// The main window's views (first-launch view, dashboard) and their actions.
class DashboardViews {
public:
    virtual ~DashboardViews() = default;
    virtual void showUSBDisconnectUI() {}
    virtual void changeConnectionState(int /*state*/) {}
    virtual void setFirstLaunchState(int) {}
    virtual void setDeviceNameViaConnectLabel(const QString&) {}
    // The dashboard is the main window's content.
    virtual bool isDashboardShowing() const { return false; }
    virtual void showSettingWC() {}
    virtual void showAboutUI() {}
    virtual void scanMyDevices() {}
    virtual void changeMode() {}
    virtual void actionPhoneMirroring() {}
};

// Popups and small windows of other subsystems.
class DashboardPopups {
public:
    virtual ~DashboardPopups() = default;
    // The pairing pass-key popup; `onClose` gets 1 (OK) or 2 (Cancel), nothing for its close icon.
    virtual void showAuthenticationPopup(const QString& /*passKey*/, const QString& /*deviceName*/,
                                         std::function<void(int)> /*onClose*/) {}
    virtual void closeAuthenticationPopup() {}
    virtual void showPreferencePopup() {}
    virtual void showHelpPopup() {}
    virtual void showCheckingUpdatePopup() {}
    virtual void showAboutVynDesk() {}
    virtual void closeKMSIndicatorWindow() {}
    virtual bool isIncomingCallShowing() const { return false; }
    virtual void terminateIncomingCallBubble() {}
};

// Everything else: shortcut store, update check, firewall, browser.
class DashboardSystem {
public:
    virtual ~DashboardSystem() = default;
    // The stored mode-change hot key and the reserved application keys (the hot-key store, over
    // the user's settings).
    virtual bool isRegisteredShortCut(int qtKey, Qt::KeyboardModifiers modifiers) const;
    // One update check and offer, off the main thread.
    virtual void checkLiveUpdate() {}
    // No per-application firewall here: nothing is ever blocked.
    virtual bool isBlockedByFireWall() const { return false; }
    virtual void openUrl(const QUrl&) {}
    // The support site's base address (a setting).
    virtual QString supportBaseAddress() const { return QStringLiteral("https://support.torvane.example"); }
};

struct DashboardServices {
    DashboardAppCore* appCore = nullptr;
    DashboardConnectivity* connectivity = nullptr;
    DashboardSession* session = nullptr;
    DashboardViews* views = nullptr;
    DashboardPopups* popups = nullptr;
    DashboardSystem* system = nullptr;
    LoomWireTimer* timer = nullptr;
    LoomWireMainDelegate* delegate = nullptr;
};

// The same services with every null member replaced by a shared do-nothing one.
DashboardServices completeServices(DashboardServices services);

// What the first-launch view needs beyond the main window controller: the PIN checker of the
// Wi-Fi connectivity, the computer's Wi-Fi (signal and power), the main window controller's
// dashboard actions, and the delays. Narrow interfaces with do-nothing defaults; the application
// composes the real ones, tests plug in fakes.
//
// Threads: every call comes and answers on the main thread.
class FirstLaunchViewController;
class LoomWireMainWindowController;
class LoomWireTimer;
class Settings;

// The PIN checker as the first-launch view drives it. The checker reaches the PIN controls
// through the view's PIN accessors (FirstLaunchViewController's "PIN page" section).
class FirstLaunchPinChecker {
public:
    virtual ~FirstLaunchPinChecker() = default;
    // Starts keeping both PIN connect buttons enabled exactly while both fields hold four
    // characters: the buttons are set at once, then at each change the view reports, until the
    // dashboard is shown.
    virtual void checkPinCodePerTimer() {}
    // The text of a PIN field changed.
    virtual void pinFieldsDidChange() {}
    // Decodes the two fields into an address and connects, or refuses with the failure text.
    virtual void decodePin() {}
};

// Turning the computer's Wi-Fi radio on.
class WifiPowerSwitch {
public:
    using Done = std::function<void(bool ok, const QString& error)>;
    virtual ~WifiPowerSwitch() = default;
    // Asks for the radio to be turned on; `done` answers later, with the system's error text
    // on failure. Never blocks.
    virtual void setWifiPowerOn(Done done) { done(false, QStringLiteral("No Wi-Fi here")); }
};

// The main window controller's dashboard actions and windows that the first-launch view calls.
class FirstLaunchActions {
public:
    virtual ~FirstLaunchActions() = default;
    // Starts the connection to the device of that row of the device table.
    virtual void didSelectedDevice(int /*row*/) {}
    virtual void sendRequestConnectToRecentlyDevice() {}
    virtual void openFAQsandTips() {}
    virtual void openSettingsClick() {}
    virtual void openInformationClick() {}
    virtual void openHelpClick() {}
    virtual void faqsandtipsShow() {}
    // Closes (false) the main window's more drop-down.
    virtual void showMoreDrop(bool /*show*/) {}
    // The help window (the help address in the browser).
    virtual void showHelpPopup() {}
    // True while the dashboard, not this view, is the main window's content.
    virtual bool isDashBoardAppear() const { return false; }
};

struct FirstLaunchViewServices {
    // Required: the connection road (willConnectDevice, the recent device and state, the PIN
    // connection) and its delays (LoomWireTimer: the checker's delayed start).
    LoomWireMainWindowController* mainWindowController = nullptr;
    LoomWireTimer* timer = nullptr;
    Settings* settings = nullptr;
    FirstLaunchActions* actions = nullptr;
    WifiSignalSource* wifiSignal = nullptr;
    WifiPowerSwitch* wifiPower = nullptr;
    // Makes the view's PIN checker (none: PIN fields without a checker).
    std::function<std::unique_ptr<FirstLaunchPinChecker>(FirstLaunchViewController&)> makePinChecker;
};
