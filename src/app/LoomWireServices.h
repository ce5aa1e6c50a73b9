// What the application core needs of the subsystems above and beside it, as narrow interfaces
// with empty defaults (the main window, the phone-screen window and session utility, the
// popups, connectivity, hotspot, calls), and the seams through which the main controller
// creates its child operators (main channel, screen-sharing and keyboard/mouse controllers).
// The composition in main() fills what exists; tests plug in recording fakes. All calls come
// on the main thread.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <memory>

#include "mainchannel/MCServices.h"

class MTOperator;
class LoomWireMainController;

// ---- child operators of the main controller ----

// The main channel of one connection, as the main controller drives it.
class LoomWireMainChannel {
public:
    virtual ~LoomWireMainChannel() = default;
    virtual std::shared_ptr<MTOperator> channelOperator() const = 0;
    virtual void enableKMS() = 0;
    virtual void enablePTL() = 0;
    virtual void enablePTLMulti() = 0;
    virtual void replyToSetPTLModeRequest() {}
    // Tells the phone the application ends (nothing sent when the channel is not up).
    virtual void postFinishApp() = 0;
};

// The screen-sharing controller (`PTLController`), as the main controller drives it. Its
// delegate operations come back as LoomWireMainController::ptlControllerDidReceiveMultiWork and
// controllerSafeTerminate; its stop sets the main controller's mode to 0.
class LoomWirePTLController {
public:
    virtual ~LoomWirePTLController() = default;
    virtual std::shared_ptr<MTOperator> controllerOperator() const = 0;
    virtual void setPtlSupportSelectionPopup(bool) {}
    virtual void outPTLWindow() {}
    virtual bool fileTransferStop() { return false; }
    virtual bool isDownLoading() const { return false; }
    // Stops the RTSP session and calls `completion` when it has stopped.
    virtual void performStopRTSP(std::function<void()> completion) { completion(); }
};

// The keyboard/mouse controller (`KMSController`), as the main controller drives it.
class LoomWireKMSController {
public:
    virtual ~LoomWireKMSController() = default;
    virtual std::shared_ptr<MTOperator> controllerOperator() const = 0;
    virtual void setKmsSupportSelectionPopup(bool) {}
    virtual void enableScreenManager(bool) {}
    virtual bool fileTransferStop() { return false; }
    virtual bool isDownLoading() const { return false; }
    // Offers the files to the phone (a drop; `sender` "PTL", "DashBoard" or "KMS"); false when
    // nothing was offered.
    virtual bool startFileSend(const QStringList& /*paths*/, qint64 /*fileOperation*/, qint64 /*dragDropId*/,
                               const QString& /*sender*/) {
        return false;
    }
};

// Creates the children for one connection. A null answer means the subsystem is not part of
// this build; the main controller then logs it and goes on without that mode.
class LoomWireChildFactory {
public:
    virtual ~LoomWireChildFactory() = default;
    virtual std::unique_ptr<LoomWireMainChannel> makeMainChannel(
        const std::shared_ptr<MCConnectionRecord>& record, LoomWireMainController& controller) = 0;
    virtual std::unique_ptr<LoomWirePTLController> makePTLController(
        const std::shared_ptr<MCConnectionRecord>& record, LoomWireMainController& controller) = 0;
    virtual std::unique_ptr<LoomWireKMSController> makeKMSController(
        const std::shared_ptr<MCConnectionRecord>& record, LoomWireMainController& controller) = 0;
};

// ---- services of other subsystems ----

// Device connectivity: the USB device of a USB connection is opened and closed through the
// connectivity operator.
class LoomWireConnectivityServices {
public:
    virtual ~LoomWireConnectivityServices() = default;
    virtual void openDevice(MCConnectionRecord&) {}
    virtual void closeDevice(MCConnectionRecord&) {}
    // Stops the connectivity operator (at quit).
    virtual void stop() {}
};

// The phone-screen window, its full-screen window and the session utility.
class LoomWireSessionServices {
public:
    virtual ~LoomWireSessionServices() = default;
    virtual void setConnectionStatus(int) {}
    // The phone-screen window: state 0..4, whether it has loaded.
    virtual int ptlWindowState() const { return 0; }
    virtual bool ptlWindowIsDidLoad() const { return false; }
    virtual void didClickSourceWorkingViewButton() {}
    virtual void bringPTLWindowToFront() {}  // to the front and out of the Dock
    virtual void visiablePTLWindow() {}      // visiablePTLWindowNotification, then shown
    virtual void invisiablePTLWindowNotification() {}
    virtual void closePTLWindow() {}
    virtual bool sideBySideEnable() const { return false; }
    virtual void didClickSideBySideButton() {}
    virtual void closeFullScreenIfActive() {}
    virtual void didCloseTip() {}
    virtual void enableScreenSaver() {}
    virtual void saveFrameOnStorage() {}
    virtual void openMenuContent() {}
    // The phone turned (true: its screen is now wide); the phone-screen window follows.
    virtual void ptlAutoRotation(bool /*isHorizontal*/) {}
};

// The main window, its first-launch view and dashboard, the view utilities.
class LoomWireMainWindowServices {
public:
    virtual ~LoomWireMainWindowServices() = default;
    virtual void onConnectionWorking(bool) {}  // ViewUtil
    virtual void showWindow() {}
    virtual void hideWindow() {}
    virtual void restartFirstLaunchView() {}
    virtual void setIsReturnFromSleep(bool) {}
    virtual void setKMSButtonTitle(const QString&) {}
    virtual void closeUsbDisconnectUi() {}
    virtual void showUSBDisconnectUI() {}
    virtual int usbConnectedStatus() const { return 0; }
    virtual void willClosePopAuthenticationPopupIfExist() {}
    virtual void hiddenWifiSignal() {}
    virtual void setIsLoadedIcon(bool) {}
    virtual void closeDashBoardByError() {}
    virtual void showChangeModePopup() {}
    virtual void closeAllPopups() {}  // MLPopupManager
    virtual void enableWindowMenuItems(bool) {}
    virtual void showSettingWC() {}
    // Asks for the user's attention until the application is next activated.
    virtual void requestUserAttention() {}
    // The phone's music road to the dashboard's music panel: "MusicSessionState",
    // "MusicPlaybackState", "MusicPositionInfo" or "LoomWireMusicData" with its value;
    // `srcWfdSupport`: the connection shows the phone's screen.
    virtual void setPlayMusicView(const QVariant& /*value*/, const QString& /*name*/,
                                  bool /*srcWfdSupport*/) {}
};

// The phone's hotspot, the call controller.
class LoomWirePhoneServices {
public:
    virtual ~LoomWirePhoneServices() = default;
    virtual void resetHotspot() {}  // connection type 2, state 0
    virtual bool isIncomingCall() const { return false; }
    virtual void callControllerDidStop() {}
    // A call the phone reported, "Ringing" or "Idle": the music panel and the dashboard's
    // expanded views switch to and from their in-call state.
    virtual void updateLoomWireStateWithCallState(const QString& /*callState*/, bool /*srcWfdSupport*/) {}
};

struct LoomWireServices {
    LoomWireConnectivityServices* connectivity = nullptr;
    LoomWireSessionServices* session = nullptr;
    LoomWireMainWindowServices* mainWindow = nullptr;
    LoomWirePhoneServices* phone = nullptr;
};
