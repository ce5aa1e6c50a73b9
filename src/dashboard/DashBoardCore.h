// What the dashboard and its actions call outside the module: the main controller, the
// connection record, the hotspot manager, the call controller, popups, the music panel and the
// main channel. Do-nothing defaults; the application composes the real owners, tests record.
//
// Threads: main thread.
#pragma once

#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

struct DashboardNotify;

inline const QString kConnectionTypeUSB = QStringLiteral("LoomWireConnectionTypeUSB");
inline const QString kConnectionTypeWifi = QStringLiteral("LoomWireConnectionTypeWifi");

class DashBoardCore {
public:
    virtual ~DashBoardCore() = default;

    // ---- main controller ----
    virtual int mainState() const { return 0; }
    virtual void setMainState(int) {}
    virtual void switchMode() {}
    // A count that grows with every switch between screen sharing and keyboard and mouse sharing.
    virtual int modeSwitches() const { return 0; }
    virtual bool isChangeModePopUp() const { return false; }
    virtual bool isDisconnectPopup() const { return false; }
    // Screen sharing on or off.
    virtual void handlePTLWindowState() {}
    virtual void launchAppWithPackageName(const QVariantMap& /*entry*/) {}
    virtual void runFileTransferSelectedWithTag(int) {}
    virtual void gracefullyStopWithTimeout(double /*seconds*/) {}
    virtual void setIsHotspotWorking(bool) {}
    virtual bool isHotspotWorking() const { return false; }
    virtual int deviceHotspotStatus() const { return 0; }
    virtual int getBatteryPercent() const { return 0; }
    virtual int wifiSignalQuality() const { return 1; }
    virtual bool isTabletMode() const { return false; }
    // Marks "ON" on each phone app that the list holds.
    virtual void setIsOnDashboard(const QVariantList&) {}
    // The phone's app list (asks for icons first when they have not arrived).
    virtual QVariantList getFavourtieAppInfor() { return {}; }
    // The phone's app icons have arrived ("DOWNLOADED_ICON").
    virtual bool isLoadedIcon() const { return true; }
    virtual void launchAppWithNotify(const DashboardNotify&) {}
    virtual void clearAllNotification() {}
    virtual void setNotifyIsSent(const DashboardNotify&) {}
    // One launch message on the main channel with this "NotiInfo".
    virtual void postLaunchAppMessage(const QString& /*notiInfo*/) {}
    virtual void changeTrayIconNormal() {}

    // The list a phone without a stored one starts with.
    virtual QVariantList defaultFavoriteApps() const { return {}; }
    virtual int usbConnectedStatus() const { return 0; }
    virtual bool isLunchFromApplication() const { return false; }
    virtual bool isPTLWindowVisible() const { return false; }
    // Screen sharing was on when the computer went to sleep; it comes back on after the wake.
    virtual bool isPtlAfterSleeping() const { return false; }
    virtual void setIsPtlAfterSleeping(bool) {}

    // ---- connection record ----
    virtual QString connectionTypeText() const { return kConnectionTypeUSB; }
    virtual int simState() const { return 1; }
    virtual QString peerMacAddress() const { return {}; }

    // ---- hotspot manager ----
    virtual int hotspotState() const { return 0; }
    virtual void hotspotStart() {}
    virtual void hotspotStop() {}
    virtual void resetStatusHotspot() {}
    virtual void setHotspotConnectionType(int) {}
    virtual void setHotspotState(int) {}
    // 1 when the current connection was made through the phone's hotspot.
    virtual int hotspotConnectionType() const { return 0; }
    // Screen sharing was on when the hotspot was joined.
    virtual bool isPTLClient() const { return false; }

    // ---- call controller ----
    virtual bool isStartAE() const { return false; }

    // ---- windows and popups ----
    virtual bool closeFullScreenIfActive() { return false; }
    // The change-mode confirmation as a modal child of the main window.
    virtual void showChangeModePopup() {}
    virtual void showHotspotPopup() {}
    virtual void showAboutPopup() {}
    virtual void showHelpPopup() {}
    virtual void showSettingWC() {}
    virtual void faqsandtipsShow() {}
    virtual void openUrl(const QUrl&) {}

    // ---- music panel ----
    virtual void setMusicSession(int) {}
    virtual void setMusicState(int) {}
    virtual void setMusicCurrentTime(qint64 /*seconds*/) {}
    virtual void setMusicData(const QVariantMap&) {}
    virtual void closeMusicPanel() {}
};
