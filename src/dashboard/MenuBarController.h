// The status item (the tray icon) and its menu, the user's way into the application while the
// main window stays hidden. Its icon and items follow the main controller's mode; short notices
// appear at the top right of the screen when a phone connects, disconnects or the Wi-Fi link
// weakens. Either mouse button on the icon opens the menu (`barMenu`, shared with the windows
// that pop it up too). It never starts a connection itself. While the USB service does not answer
// the application, the icon shows the error, the tooltip and the menu's first item say so and how
// to start the service, and a notice says it once; all of it clears when the service answers.
//
// Threads: main thread. Notifications posted elsewhere ("RTCP_Ind" comes from the RTCP thread)
// are carried to the main thread first.
#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QSystemTrayIcon>
#include <memory>

#include "dashboard/DashboardServices.h"
#include "dashboard/MenuBarNotice.h"
#include "foundation/NotificationCenter.h"

class LoomWireMainWindowController;
class QTimer;
class Settings;

namespace MenuBarNotification {
inline const QString MenuBarTryingPopup = QStringLiteral("MenuBarTryingPopupWithNotification");
inline const QString RTCP_Ind = QStringLiteral("RTCP_Ind");
inline const QString EnableHotspot = QStringLiteral("EnableHotspot");
inline const QString DisableHotspot = QStringLiteral("DisableHotspot");
inline const QString ENABLE_STATTUS_ITEM = QStringLiteral("ENABLE_STATTUS_ITEM");
inline const QString DISABLE_STATTUS_ITEM = QStringLiteral("DISABLE_STATTUS_ITEM");
}  // namespace MenuBarNotification

class MenuBarController : public QObject, public LoomWireMainDelegate {
    Q_OBJECT
public:
    // The status item's connection types (the argument of setUpBarMenuWithConnectionType).
    enum ConnectionType : int {
        TypeNone = 0,
        TypeNeverSet = 1,
        TypePTL = 2,
        TypeConnected = 3,
        TypeFirewall = 4,
    };
    static constexpr double kNoticeSeconds = 3.0;
    static constexpr double kDisconnectedNoticeDelay = 1.0;
    static constexpr double kHotspotNoticeDelay = 1.0;
    static constexpr int kWeakLinkFractionLost = 201;

    // The one status item, made by the application menu; none before it.
    static MenuBarController* sharedInstance();

    MenuBarController(DashboardServices services, LoomWireMainWindowController& mainWindowController,
                      Settings& settings, QObject* parent = nullptr);
    ~MenuBarController() override;

    QSystemTrayIcon& statusItem() { return statusItem_; }
    // Calls `then` once, when the shown icon is on the screen: in a tray that embeds windows, when
    // the tray has taken the icon's window and shows it (at the latest kIconShownBoundMs after
    // the call, for a tray that never does); otherwise (a tray that draws the icon itself, or no
    // tray) at the next turn of the event loop. What the application does next then does not
    // hold the tray up while it embeds the icon.
    void whenIconShown(std::function<void()> then);
    static constexpr int kIconShownBoundMs = 2000;
    QMenu* barMenu() const;
    QString iconName() const { return iconName_; }
    int connectionType() const { return connectionType_; }
    MenuBarNotice* attachedWindow() const { return attachedWindow_; }
    bool isFirewallOn() const { return isFirewallOn_; }
    bool isConnected() const { return isConnected_; }
    bool isWiFi() const { return isWiFi_; }
    bool isStatusItemEnabled() const { return enabled_; }
    // Where the USB service was looked for and did not answer; empty while it answers.
    QString usbServiceMissingAt() const { return usbServiceMissingAt_; }
    // The connectivity operator's report: the service at `address` answers or not.
    void setUSBServiceStatus(bool running, const QString& address);
    // Local ports that another program holds, so a forward of the phone's waits for them.
    QList<int> heldPorts() const { return heldPorts_; }
    // A forward's report: another program holds local `port`, or no longer does.
    void setForwardPortHeld(int port, bool held);

    void setUpBarMenuWithConnectionType(int type);
    static QString findImageWithConnectionType(int type);
    void changeBarMenuImage(const QString& name);

    bool isBlockedByFireWall();
    void checkFirewallState();
    // Runs the firewall's settings; there is none to open here, so it only logs.
    void showPreferenceSecurity();

    // ---- notices ----
    void showPopUpWithString(const QString& text);
    void terminatePopUp();
    void showConnectedPopupWithNotification(const QVariantMap& userInfo);
    void showDisconnectedPopupWithNotification(const QVariantMap& userInfo);
    void showWeakendConnection(int fractionLost);
    void updateMenuForShortCutChange();

    // ---- menu actions ----
    void openPTLWindow();
    void openPreferences();
    void openHelpPage();
    void terminateLoomWire() override;

    // ---- the application menu's enabling helpers ----
    void updateMenuBarEnable(const QStringList& titles, bool enable);
    void updateMenuBarEnableSpecialTitle(const QStringList* titles, bool enable);

    // ---- browser-tab sharing: nothing starts its timer, so it stays inert ----
    QTimer* timer() const { return timer_; }
    void setTimer(QTimer* timer) { timer_ = timer; }
    int loopTime() const { return loopTime_; }
    void setLoopTime(int v) { loopTime_ = v; }
    void reloadMenuBar();

signals:
    // The menu was shown (for the windowed tests and the benchmark).
    void menuShown();

private:
    void registerNotifications();
    void updateToolTip();
    void onMainState(int mode);
    void onActivated(QSystemTrayIcon::ActivationReason reason);
    void stopReloadTimer();
    QAction* addItem(QMenu* menu, const QString& name, const QString& title,
                     void (MenuBarController::*slot)());
    static QIcon iconNamed(const QString& name);

    DashboardServices services_;
    // The notices still to come go with the status item.
    LoomWireDelays delays_{*services_.timer};
    LoomWireMainWindowController& mainWindowController_;
    Settings& settings_;

    QSystemTrayIcon statusItem_;
    std::unique_ptr<QMenu> ownMenu_;
    QString iconName_;
    int connectionType_ = TypeNone;
    bool enabled_ = true;

    QPointer<MenuBarNotice> attachedWindow_;
    LoomWireTimer::Id noticeTimer_ = 0;
    bool isConnected_ = false;
    bool isWiFi_ = false;
    bool isFirewallOn_ = false;
    QString usbServiceMissingAt_;
    QList<int> heldPorts_;
    int tryingcount_ = 0;
    int isTrying_ = 0;

    QTimer* timer_ = nullptr;
    int loopTime_ = 0;
    std::unique_ptr<QMenu> subMenu_;

    NotificationObserverSet observers_;
};
