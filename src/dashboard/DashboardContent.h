// The main window's content switch to the dashboard: on "MenuBarShowConnectedPopupNotification"
// it makes the dashboard for the phone (its stored favourites, or the default ones with
// launching held back), restores the saved frame, repeats the hotspot's state to the status
// item, and 2.0 s later applies the start mode and turns screen sharing back on after a wake; on
// the connection's end it lets the dashboard go. It is also the views seam the main window
// controller and the menus call (DashboardViews).
//
// Threads: main thread.
#pragma once

#include <QRect>
#include <functional>
#include <memory>

#include "dashboard/DashBoardViewController.h"
#include "dashboard/DashboardServices.h"
#include "dashboard/FavouritesAppWindowController.h"

class Settings;

class DashboardContent : public DashboardViews {
public:
    static inline const QString kDashboardFrameKey = QStringLiteral("NSWindow Frame LoomWireDashboardView");

    DashboardContent(DashBoardCore& core, Settings& settings, LoomWireTimer& timer);
    ~DashboardContent() override;

    // "MenuBarShowConnectedPopupNotification" user info: "MenuBarDeviceNameKey",
    // "RegistryDeviceCode" (the serial number).
    void changeViewWithNotification(const QVariantMap& userInfo);
    void closeDashBoardByError();
    // Told after the dashboard is made or renewed for a phone, and with null just before it
    // goes (the main window's content follows it).
    void setDashboardChanged(std::function<void(DashBoardViewController*)> fn) { changed_ = std::move(fn); }
    // The frame a new dashboard starts from (the main window's origin, the view's size).
    void setInitialFrame(std::function<QRect()> fn) { initialFrame_ = std::move(fn); }
    // The main window's room check, given to each new dashboard.
    void setCanResize(std::function<bool(int)> fn) { canResize_ = std::move(fn); }

    DashBoardViewController* dashboard() const { return dashboard_.get(); }
    DashboardActions* actions() const { return actions_.get(); }
    // The connection's favourites picker (made with the dashboard, let go with it).
    FavouritesAppWindowController* favoritesAppPopup() const { return picker_.get(); }
    QString deviceName() const { return deviceName_; }

    // ---- DashboardViews ----
    bool isDashboardShowing() const override { return dashboard_ != nullptr; }
    void actionPhoneMirroring() override;
    void changeMode() override;
    void scanMyDevices() override;
    void showSettingWC() override;

private:
    // The picker's questions, answered from the dashboard and the application core.
    class PickerDelegate : public FavouriteAppWindowDelegate {
    public:
        explicit PickerDelegate(DashboardContent& c) : c_(c) {}
        QVariantList getFavourtieAppInfor() override { return c_.core_.getFavourtieAppInfor(); }
        void addFavoriteApps(const QVariantList& apps) override;
        QVariantList getOldFavoriteApps() override;
        bool isLoadedIcon() const override { return c_.core_.isLoadedIcon(); }

    private:
        DashboardContent& c_;
    };

    void setLoomWireMode();
    // The hotspot notices and screen sharing for a phone reached through its hotspot.
    void announceHotspot();
    void enablePtlAfterSleeping();
    void cancelTimers();

    DashBoardCore& core_;
    Settings& settings_;
    LoomWireTimer& timer_;
    std::unique_ptr<DashboardActions> actions_;
    std::unique_ptr<DashBoardViewController> dashboard_;
    PickerDelegate pickerDelegate_{*this};
    std::unique_ptr<FavouritesAppWindowController> picker_;
    NotificationObserverSet observers_;
    LoomWireTimer::Id modeTimer_ = 0;
    // The core's mode switches when the start mode's timer was set.
    int modeSwitchesAtConnection_ = 0;
    LoomWireTimer::Id sleepTimer_ = 0;
    QString deviceName_;
    std::function<void(DashBoardViewController*)> changed_;
    std::function<QRect()> initialFrame_;
    std::function<bool(int)> canResize_;
};
