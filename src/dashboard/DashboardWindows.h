// The first-launch view and the information windows as the application composes them: the
// main window controller's views and popups (DashboardViews, DashboardPopups) forward here, the
// first-launch view's actions and the information windows' needs are answered here.
//
// The PIN checker is the Wi-Fi connectivity's (FirstLaunchPinCodeChecker) unless another maker is
// set; the application core's window count and update check come through setters. Parts that
// are not in this build keep their do-nothing answers: the dashboard's own actions (device rows,
// the recent device, settings, FAQ).
//
// Threads: main thread.
#pragma once

#include <QPointer>
#include <memory>

#include "dashboard/DashboardServices.h"
#include "dashboard/InformationWindows.h"
#include "phoneevents/PhoneEventsServices.h"

class DashboardContent;
class DashboardView;
class DashBoardViewController;
class FirstLaunchViewController;
class LoomWireMainWindowController;
class QWidget;
class Settings;

class DashboardWindows : public DashboardViews,
                         public DashboardPopups,
                         public FirstLaunchActions,
                         public InformationWindowsHost {
public:
    explicit DashboardWindows(Settings& settings);
    ~DashboardWindows() override;

    // The pieces that are made elsewhere: the timer of the dashboard's services, the PIN
    // checker's maker (empty: the Wi-Fi connectivity's checker).
    void setTimer(LoomWireTimer* timer) { timer_ = timer; }
    // What the notification list's reply views send through (the main controller's requests).
    void setPhoneEventsServices(PhoneEventsServices services) { phoneEvents_ = services; }
    const PhoneEventsServices& phoneEventsServices() const { return phoneEvents_; }
    // The computer's Wi-Fi as the first-launch page and the dashboard's signal label read and
    // switch it (unset: no signal, and a switch that answers "No Wi-Fi here"). Before the load.
    void setWifi(WifiSignalSource* signal, WifiPowerSwitch* power);
    void setPinCheckerMaker(decltype(FirstLaunchViewServices::makePinChecker) maker) {
        makePinChecker_ = std::move(maker);
    }
    // The application core's window count (answers the new count) and update check; unset,
    // the count is kept here and the check answers "no newer version".
    void setWindowCounter(std::function<int(bool)> counter) { windowCounter_ = std::move(counter); }
    void setUpdateCheck(std::function<void(std::function<void(bool)>)> check) {
        updateCheck_ = std::move(check);
    }
    // The update check's popups and the about popup's mark (unset: nothing).
    struct UpdatePopups {
        std::function<void()> showChecking, showLatest, showOffer;
        std::function<void(bool)> setIsUpdateInMTAbout;
    };
    void setUpdatePopups(UpdatePopups popups) { updatePopups_ = std::move(popups); }
    // The phone-screen window with its connect-by-USB view, shown at launch without a phone and
    // by the status item's Open (the window belongs to screen sharing, above this module).
    void setUsbDisconnectView(std::function<void()> show) { showUsbDisconnectView_ = std::move(show); }
    // Makes the music panel of each new dashboard inside the view's music host (the panel then
    // lives and goes with that dashboard). Unset: the host stays empty.
    void setMusicPanelMaker(std::function<void(QWidget* host)> maker) { makeMusicPanel_ = std::move(maker); }
    // Makes the file drop area of each new dashboard inside the view's drop-zone host (the area
    // belongs to file transfer, above this module). Unset: the host stays empty.
    void setDropZoneMaker(std::function<void(QWidget* host)> maker) { makeDropZone_ = std::move(maker); }

    // The first-launch view's load: creates the view, puts it into `window` and runs its load
    // path (which asks the main window controller to start the device machinery).
    void loadFirstLaunchView(LoomWireMainWindowController& controller, QWidget* window);
    FirstLaunchViewController* firstLaunchController() const { return firstLaunch_.get(); }

    // The main window whose content switches between the first-launch view and the dashboard.
    void setWindow(QWidget* window) { window_ = window; }
    // The dashboard's content switch: while `content` holds a dashboard it is the main window's
    // content (the window stays hidden); the views seam's dashboard calls go to it.
    void setDashboardContent(DashboardContent* content);
    DashboardView* dashboardView() const { return dashboardView_; }
    InformationWindows& informationWindows() { return *info_; }

    // ---- DashboardViews ----
    void showUSBDisconnectUI() override;
    void setFirstLaunchState(int state) override;
    void setDeviceNameViaConnectLabel(const QString& text) override;
    bool isDashboardShowing() const override;
    void showSettingWC() override;
    void scanMyDevices() override;
    void changeMode() override;
    void actionPhoneMirroring() override;
    void showAboutUI() override;
    // ---- DashboardPopups ----
    void showHelpPopup() override;
    void showAboutVynDesk() override;
    // ---- FirstLaunchActions ----
    void openInformationClick() override;
    void openHelpClick() override;
    // ---- InformationWindowsHost ----
    void openUrl(const QUrl& url) override;
    void activateApplication() override;
    int changeWindowCount(bool up) override;
    void checkUpdateForInformationPopUp(std::function<void(bool)> answer) override;
    void showCheckingUpdatePopup() override;
    void showLatestUpdatePopup() override;
    void showLiveUpdatePopup() override;
    void setIsUpdateInMTAbout(bool v) override;

private:
    void changeViewController(DashBoardViewController* dashboard);

    Settings& settings_;
    LoomWireTimer* timer_ = nullptr;
    PhoneEventsServices phoneEvents_;
    decltype(FirstLaunchViewServices::makePinChecker) makePinChecker_;
    std::function<int(bool)> windowCounter_;
    std::function<void(std::function<void(bool)>)> updateCheck_;
    UpdatePopups updatePopups_;
    WifiSignalSource* wifiSignal_;
    WifiPowerSwitch* wifiPower_;
    std::function<void()> showUsbDisconnectView_;
    std::function<void(QWidget*)> makeMusicPanel_;
    std::function<void(QWidget*)> makeDropZone_;
    std::unique_ptr<InformationWindows> info_;
    std::unique_ptr<FirstLaunchViewController> firstLaunch_;
    DashboardContent* content_ = nullptr;
    QPointer<QWidget> window_;
    QPointer<DashboardView> dashboardView_;
    QPointer<QWidget> aftNotice_;
};
