// The session services the main controller offers while a connection runs, kept beside it: the
// launch and reply requests, the favourite apps of the dashboard, the Wi-Fi link-quality pinger
// (one per connection, ended when the controller stops), the window count, the short pause of
// device additions after pairing, and the Caps Lock reset.
//
// Main thread.
#pragma once

#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "app/LoomWirePhoneRequests.h"
#include "app/LoomWirePinger.h"

class LoomWireMainController;
class LoomWireMainWindowServices;
class Settings;

class LoomWireMainControllerServices : public QObject {
    Q_OBJECT
public:
    LoomWireMainControllerServices(LoomWireMainController& controller, Settings& settings,
                                   LoomWireMainWindowServices* mainWindow = nullptr);
    ~LoomWireMainControllerServices() override;

    LoomWirePhoneRequests& requests() { return requests_; }

    // ---- favourites ----
    // The phone's app list (default: the main channel's); tests replace it.
    std::function<QList<QVariantMap>()> phoneAppList;
    // The dashboard: the merged list (reloadFavoriteApps, storeUserCustomize, canRunApp) and the
    // music panel's app.
    std::function<void(const QList<QVariantMap>&)> reloadFavoriteApps;
    std::function<void(const QVariantMap&)> setAppMusic;

    // Nothing until the icons are downloaded (the phone is asked for them), then the app list.
    std::optional<QList<QVariantMap>> getFavourtieAppInfor();
    void setIsDownloadedFavApps(bool downloaded);
    void setIsGotFavAppCustomize(bool got);
    void syncListFavoriteApp();
    const QList<QVariantMap>& getListFavoriteAppBySerialNumber() const { return listFavoriteApps_; }

    // ---- link quality ----
    // The probe of an address (default: ICMP echo, TCP to the main-channel port where refused).
    std::function<LoomWirePinger::Probe(const QString&)> probeFactory;
    LoomWirePinger::Config pingerConfig;
    // Starts the pinger of this connection (replacing an earlier one).
    void getPacketLostWithPeer(const QString& address);
    int wifiSignalQuality() const { return pinger_ ? pinger_->wifiSignalQuality() : 0; }
    bool isPingerRunning() const { return pinger_ && pinger_->isRunning(); }

    // ---- windows and devices ----
    void changeWindowCount(bool add);
    int windowCount() const { return windowCount_; }
    void ignoreDeviceAddEvent();
    bool shouldIgnoreDeviceAddEvent() const { return shouldIgnoreDeviceAddEvent_; }
    void changeCapsLockStateToOff();

    // The browser-tab list offered to the phone: this desktop has no scriptable browser to ask,
    // so no browser counts as running and there is no list.
    static bool isSafariRunning() { return false; }
    static std::optional<QString> getListOfUrlAvailable() { return std::nullopt; }

private:
    void connectionDidStop();

    LoomWireMainController& controller_;
    Settings& settings_;
    LoomWireMainControllerRequestHost host_;
    LoomWirePhoneRequests requests_;
    bool isDownloadedFavApps_ = false;
    bool isGotFavAppsCustomize_ = false;
    QList<QVariantMap> listFavoriteApps_;
    std::unique_ptr<LoomWirePinger> pinger_;
    int windowCount_ = 0;
    bool shouldIgnoreDeviceAddEvent_ = false;
    QTimer ignoreDeviceAddTimer_;
};
