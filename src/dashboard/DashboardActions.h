// The dashboard's actions as the main window runs them: the favourite tile's action (phone
// mirroring at most once per 3.0 s, the picker, launching an app, the file browser), the mode
// change, the keyboard/mouse toggle ("ENABLE_KMS"), the hotspot, the scan for other phones, the
// per-phone favourite store, the music panel relay and the auto-start count.
//
// Delays go through LoomWireTimer so that tests move time themselves.
// Threads: main thread.
#pragma once

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include "dashboard/DashBoardCore.h"
#include "dashboard/DashboardServices.h"
#include "foundation/NotificationCenter.h"

class Settings;

namespace DashboardNotification {
inline const QString ENABLE_PTL = QStringLiteral("ENABLE_PTL");
inline const QString ENABLE_KMS = QStringLiteral("ENABLE_KMS");
inline const QString FOCUS_OUT_VIRTUAL = QStringLiteral("FOCUS_OUT_VIRTUAL");
inline const QString BatteryInfo = QStringLiteral("BatteryInfo");
inline const QString RunFavouriteAppIsSelected = QStringLiteral("RunFavouriteAppIsSelected");
inline const QString smartTipForAutoStart = QStringLiteral("smartTipForAutoStart");
}  // namespace DashboardNotification

class DashboardActions {
public:
    DashboardActions(DashBoardCore& core, Settings& settings, LoomWireTimer& timer);

    // ---- favourite tiles: `selectedApp` 0 mirroring, 1 add, 2 app, 5 file browser ----
    void setSelectedApp(int v) { selectedApp_ = v; }
    int selectedApp() const { return selectedApp_; }
    void handleSelectedFavouriteAppWithPackage(const QVariantMap& entry);
    bool canClickPTL() const { return canClickPTL_; }
    void setCanClickPTL(bool v) { canClickPTL_ = v; }
    // Opens the favourites picker (the add tile); the host shows it.
    void setAddFavouriteHandler(std::function<void()> fn) { addFavourite_ = std::move(fn); }

    // ---- mode and more-menu commands ----
    void changeMode();
    void enableKMSClick();
    void enableHotspotClick();
    void scanForDevicesClick();

    // ---- favourites per phone ----
    void setSerialNumber(const QString& s) { serialNumber_ = s; }
    QString serialNumber() const { return serialNumber_; }
    bool storeUserCustomize(const QVariantList& icons);

    // ---- music panel relay: "MusicSessionState", "MusicPlaybackState", "MusicPositionInfo",
    // "LoomWireMusicData" ----
    void setPlayMusicView(const QVariant& value, const QString& name);

    // ---- auto-start notice: true on the 2nd, 10th and 20th start at login ----
    bool checkVXHExecutionCount();

    bool isShowMoreDrop() const { return showMoreDrop_; }
    void setShowMoreDrop(bool v) { showMoreDrop_ = v; }
    int kmsButtonState() const { return kmsButtonState_; }

private:
    DashBoardCore& core_;
    Settings& settings_;
    // The mirroring click's guard goes with the actions.
    LoomWireDelays delays_;
    std::function<void()> addFavourite_;
    QString serialNumber_;
    int selectedApp_ = 0;
    bool canClickPTL_ = true;
    bool showMoreDrop_ = false;
    int kmsButtonState_ = 0;
};
