// What the main channel needs of the rest of the application, as narrow
// interfaces declared here (the lower module). The higher subsystems
// (connectivity, application core, session window, transfer, phone events,
// main window) implement them when the application is composed; tests plug in
// recording fakes. Every method has an empty default so an implementation
// overrides only what it provides. All calls come on the main thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include "foundation/ServiceInfo.h"

class MCCommunicator;
class MCTerminalInfoResponseMessage;
class MCCallStateMessage;
class MCCallForwardMessage;
class MCPhoneFetcher;

enum LoomWireConnectionType : int {
    LoomWireConnectionTypeNone = 0,
    LoomWireConnectionTypeUSB = 1,
    LoomWireConnectionTypeWifi = 2,
};

// The connection record of one connection (device connectivity). Fields are
// read and written by name: "peerIpAddress", "isTabletMode", "isVideo",
// "callForwardVersion", "serialNumber", "modelName", "peerMacAddress",
// "widthRes", "heightRes", "platformVersion", "ourIpAddress", "ourMacAddress",
// "ptlType", "simState", "screenRatio", ... (an absent field is an invalid QVariant).
class MCConnectionRecord {
public:
    virtual ~MCConnectionRecord() = default;
    virtual LoomWireConnectionType connectionType() const = 0;
    virtual QVariant value(const QString& field) const = 0;
    virtual void setValue(const QString& field, const QVariant& value) = 0;
    // The USB device's location id (USB connections only).
    virtual quint32 usbLocationId() const { return 0; }
    virtual ServiceInfo connectionInfoForPort(int port) = 0;
    virtual ServiceInfo listeningInfoForPort(int port) = 0;
    virtual ServiceInfo bidirectionalUdpListeningInfoForPort(int phonePort, int macPort) = 0;
    // The mapping calls above wait for the daemon (USB): ask them away from the main thread.
    virtual bool forwardsWaitForDaemon() const { return false; }
};

// The main controller, as the channel's delegate.
class MCCommunicatorDelegate {
public:
    virtual ~MCCommunicatorDelegate() = default;
    virtual void mainChannelDidEnablePTL(MCCommunicator*) {}
    virtual void mainChannelDidEnableKMS(MCCommunicator*) {}
    virtual void mainChannelDidSetPTLIsOn(MCCommunicator*, bool) {}
    virtual void mainChannelDidChangeScreenOrientation(bool /*portrait*/) {}
    virtual void getListFavoriteAppBySerialNumber() {}
    virtual void syncListFavoriteApp() {}
    virtual void setIsDownloadedFavApps(bool) {}
    virtual void connectingToDeviceVia(const MCTerminalInfoResponseMessage&, LoomWireConnectionType) {}
    virtual void setIsTabletMode(int /*deviceType*/) {}
    virtual void playMusicWithMusicDataAndMusicState(const QVariant& /*parameters*/,
                                                     const QString& /*subMessage*/) {}
    virtual void updateLoomWireStateWithCallState(const QString&) {}
    virtual void addNotificationWithMessage(const QVariantMap&) {}
};

// The rest of the main controller (application core) that the channel calls.
class MCMainControllerServices {
public:
    virtual ~MCMainControllerServices() = default;
    virtual void gracefullyStopWithTimeout(double /*seconds*/) {}
    virtual void setIsAuthComplete(bool) {}
    virtual void ignoreDeviceAddEvent() {}
    virtual void setIsSwitchToUSB(bool) {}
    virtual void setDeviceHotspotStatus(bool) {}
    virtual bool isHotspotWorking() const { return false; }
    virtual void setIsHotspotWorking(bool) {}
    virtual void setStartAtLogin(bool) {}
    virtual void didUseFunctionWithType(const QString& /*type*/) {}
    // Plays a shared video from a position in seconds (media share).
    virtual void playMedia(const QString& /*url*/, double /*positionSeconds*/) {}
};

// The desktop's own identity (application core's system information).
class MCSystemInfo {
public:
    virtual ~MCSystemInfo() = default;
    virtual QString hostName() const;
    // Upper-case two-digit octets joined by `delimiter` of the interface holding `ipAddress`.
    virtual QString macAddressWithIpAddressDelimeter(const QString& ipAddress,
                                                     const QString& delimiter) const;
    virtual QString operatingSystemVersionString() const;
    virtual QString applicationShortVersion() const;
};

// The user defaults of the application.
class MCUserDefaults {
public:
    virtual ~MCUserDefaults() = default;
    virtual QVariant value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QVariant& value) = 0;
    virtual void remove(const QString& key) = 0;
};

// Device connectivity besides the record.
class MCConnectivityServices {
public:
    virtual ~MCConnectivityServices() = default;
    virtual bool isDeviceRemoved() const { return false; }
    virtual void stopSendingAppStart() {}
    virtual void parseInstanceHotspotInfo(const QString& /*ssid*/, const QString& /*password*/,
                                          const QString& /*macDevice*/) {}
};

// The screen-sharing session and its window.
class MCSessionServices {
public:
    virtual ~MCSessionServices() = default;
    virtual bool shouldConnectAgain() const { return false; }
    virtual void setShouldConnectAgain(bool) {}
    virtual void setConnectionStatus(int) {}
    virtual void setShouldReInitService(bool) {}
    virtual void setIsVerticalDisplay(bool) {}
    virtual void checkApkVersion(const QString&) {}
    virtual void setIsSrcSupportClipboard(bool) {}
    virtual void setResulationWidthHeight(int, int) {}
};

// File and clipboard transfer.
class MCTransferServices {
public:
    virtual ~MCTransferServices() = default;
    virtual void writeText(const QString&) {}
    virtual void writeHTMLToClipboard(const QString&) {}
};

// Notifications, calls and music.
class MCPhoneEventServices {
public:
    virtual ~MCPhoneEventServices() = default;
    virtual void setConnectionType(const QString& /*host*/) {}
    virtual void processCallStateMessage(const MCCallStateMessage&) {}
    virtual void processCallForwardMessage(const MCCallForwardMessage&) {}
    virtual void setCallVersion(const QString&) {}
};

// The main window and dashboard.
class MCMainWindowServices {
public:
    virtual ~MCMainWindowServices() = default;
    virtual void showAuthenticationPopUpWithPassKeyAndDeviceName(const QString& /*passKey*/,
                                                                 const QString& /*deviceName*/) {}
    virtual void willClosePopAuthenticationPopupIfExist() {}
    virtual bool connectComplete() const { return false; }
    virtual void setConnectComplete(bool) {}
    virtual void setHasDeviceNode(bool) {}
    virtual void setWindowIgnoresMouseEvents(bool) {}
    virtual bool isLoadedIcon() const { return false; }
    virtual void setDevicePlatformVersion(const QString&) {}
    virtual void checkPlatformVersion(const QString&) {}
    virtual void checkAppIsOnListAll(const QVariantMap&) {}
    virtual void checkThisOpeningAppIsOnDashBoard(const QVariantMap&) {}
    virtual void checkNumberAppOnDashBoard() {}
    virtual void addFavoriteAppEntry(const QVariantMap&) {}
    virtual void removeAppEntry(const QString& /*packageName*/) {}
    virtual void storeUserCustomize() {}
};

// Every service the channel uses; null members are simply not called.
struct MCServices {
    MCCommunicatorDelegate* delegate = nullptr;
    MCMainControllerServices* mainController = nullptr;
    MCSystemInfo* systemInfo = nullptr;      // null: the built-in one
    MCUserDefaults* userDefaults = nullptr;  // null: an in-memory store of the channel
    MCConnectivityServices* connectivity = nullptr;
    MCSessionServices* session = nullptr;
    MCTransferServices* transfer = nullptr;
    MCPhoneEventServices* phoneEvents = nullptr;
    MCMainWindowServices* mainWindow = nullptr;
    MCPhoneFetcher* fetcher = nullptr;  // null: the built-in HTTP fetcher (MCPhoneFetcher.h)
};
