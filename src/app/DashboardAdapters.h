// The main window controller's and the dashboard's services as the running application gives
// them: the application core (`DashboardAppCoreOfApplication`, `DashBoardCoreOfApplication`),
// the pass-key question and the popups, the views with the settings window, and the update check
// and the browser. Made by DashboardComposition.
//
// Threads: main thread.
#pragma once

#include <QDesktopServices>
#include <QPointer>
#include <functional>

#include "app/LoomWireMainController.h"
#include "app/PhoneEventsComposition.h"
#include "connectivity/InstanceHotspotManager.h"
#include "dashboard/DashBoardCore.h"
#include "dashboard/DashboardServices.h"
// (before the windows, whose inline accessor needs the whole view)
#include "dashboard/DashboardView.h"
#include "dashboard/DashboardWindows.h"
#include "dashboard/LoomWireMainWindowController.h"
#include "widgets/AuthenticationWindowController.h"

class MTHotspotPopUpWindowController;
class Settings;

namespace appcomposition {

// The application core as the dashboard sees it.
class DashboardAppCoreOfApplication : public DashboardAppCore {
public:
    explicit DashboardAppCoreOfApplication(LoomWireMainController& c) : c_(c) {}

    bool hasConnectionRecord() const override { return c_.connectionInfo() != nullptr; }
    int mainChannelState() const override;
    void startWithConnectionInfo(std::shared_ptr<MCConnectionRecord> record) override {
        c_.startWithConnectionInfo(std::move(record));
    }
    // The stop hooks with no error; the children stop first, as in every stop.
    void exeGraceStop() override { c_.stopWithError(std::nullopt); }
    // The phone that left during the pass-key question is not taken for a new one.
    void ignoreDeviceAddEvent() override;
    bool isSleeping() const override { return c_.isSleeping(); }
    bool fileTransferDataStatusLock() const override { return c_.fileTransferDataStatusLock(); }
    void setFileTransferDataStatusLock(bool v) override { c_.setFileTransferDataStatusLock(v); }
    double uploadingFileTransferStatus() const override { return c_.uploadingFileTransferStatus(); }
    void setUploadingFileTransferStatus(double v) override { c_.setUploadingFileTransferStatus(v); }
    double downloadingFileTransferStatus() const override { return c_.downloadingFileTransferStatus(); }
    void setDownloadingFileTransferStatus(double v) override { c_.setDownloadingFileTransferStatus(v); }
    int mainState() const override { return c_.mainState(); }
    void setMainState(int s) override { c_.setMainState(s); }
    void observeMainState(std::function<void(int)> observer) override;
    void switchMode() override { c_.switchMode(); }
    bool isKMSEnabled() const override { return c_.isKMSEnabled(); }
    bool isDisconnectPopup() const override { return c_.isDisconnectPopup(); }
    bool isChangeModePopUp() const override { return c_.isChangeModePopUp(); }
    LoomWireConnectionType connectionType() const override { return c_.connectionType(); }
    int ptlType() const override;
    void terminateApp() override { c_.terminateApp(); }
    void popUpDidClosedWithSenderTag(int tag) override;
    void activateApplication() override;

private:
    LoomWireMainController& c_;
};

// The application core as the dashboard itself sees it (its other calls keep their do-nothing
// answers until their subsystems are composed).
class DashBoardCoreOfApplication : public DashBoardCore {
public:
    DashBoardCoreOfApplication(LoomWireMainController& c, LoomWireMainWindowController*& mwc,
                               MusicPanelOfDashboard& music)
        : c_(c), mwc_(mwc), music_(music) {}
    // ---- the music panel ----
    void setMusicSession(int session) override;
    void setMusicState(int state) override;
    void setMusicCurrentTime(qint64 seconds) override;
    void setMusicData(const QVariantMap& data) override;
    void closeMusicPanel() override { music_.setupPlayMusicView(false); }

    // The dashboard's settings button.
    void showSettingWC() override;
    std::function<void()> openSettings;
    int mainState() const override { return c_.mainState(); }
    void setMainState(int s) override { c_.setMainState(s); }
    void switchMode() override { c_.switchMode(); }
    int modeSwitches() const override { return c_.modeSwitches(); }
    bool isChangeModePopUp() const override { return c_.isChangeModePopUp(); }
    bool isDisconnectPopup() const override { return c_.isDisconnectPopup(); }
    void handlePTLWindowState() override { c_.handlePTLWindowState(); }
    QVariantList defaultFavoriteApps() const override;
    int usbConnectedStatus() const override { return mwc_ ? mwc_->usbConnectedStatus() : 0; }
    bool isLoadedIcon() const override { return mwc_ && mwc_->isLoadedIcon(); }
    QString connectionTypeText() const override;
    bool isPtlAfterSleeping() const override { return c_.isPtlAfterSleeping(); }
    void setIsPtlAfterSleeping(bool v) override { c_.setIsPtlAfterSleeping(v); }
    void setIsHotspotWorking(bool v) override { c_.setIsHotspotWorking(v); }
    bool isHotspotWorking() const override { return c_.isHotspotWorking(); }
    int deviceHotspotStatus() const override { return c_.deviceHotspotStatus(); }
    int hotspotState() const override { return InstanceHotspotManager::sharedInstance().hotspotState(); }
    void hotspotStart() override { InstanceHotspotManager::sharedInstance().start(); }
    void hotspotStop() override { InstanceHotspotManager::sharedInstance().stop(); }
    void resetStatusHotspot() override { InstanceHotspotManager::sharedInstance().resetStatusHotspot(); }
    void setHotspotConnectionType(int type) override {
        InstanceHotspotManager::sharedInstance().setConnectionType(type);
    }
    void setHotspotState(int state) override {
        InstanceHotspotManager::sharedInstance().setHotspotState(state);
    }
    // On a Wi-Fi connection the hotspot item asks first (the connection breaks when the
    // computer changes network).
    void showHotspotPopup() override;
    int hotspotConnectionType() const override {
        return InstanceHotspotManager::sharedInstance().connectionType();
    }
    bool isPTLClient() const override { return InstanceHotspotManager::sharedInstance().isPTLClient(); }

    // Launch requests, the battery level and the notification list go to the phone through the
    // session's requests; without a connection they answer nothing.
    void launchAppWithPackageName(const QVariantMap& entry) override;
    int getBatteryPercent() const override;
    void clearAllNotification() override;
    void postLaunchAppMessage(const QString& notiInfo) override;
    // The phone's app list for the picker; empty until its icons have arrived.
    QVariantList getFavourtieAppInfor() override;

private:
    LoomWireMainController& c_;
    LoomWireMainWindowController*& mwc_;
    MusicPanelOfDashboard& music_;
    QPointer<MTHotspotPopUpWindowController> hotspotQuestion_;
};

// The pass key shown to the user, who confirms it matches the phone's: the popups module's
// window, which refuses by itself when left unanswered.
class PassKeyPopup : public DashboardPopups, public AuthenticationWindowControllerDelegate {
public:
    ~PassKeyPopup() override;
    void showAuthenticationPopup(const QString& key, const QString& name,
                                 std::function<void(int)> answer) override;
    void popUpDidCloseWithTag(int tag) override;
    void closeAuthenticationPopup() override;

private:
    QPointer<AuthenticationWindowController> window_;
    std::function<void(int)> onClose_;
};

// The popups of the main window controller: the information windows' own, with the pass-key
// question asked by the pass-key window (or what a test gives in its place).
class DashboardPopupsOfApplication : public DashboardPopups {
public:
    DashboardPopupsOfApplication(DashboardPopups& windows, DashboardPopups& passKey,
                                 std::function<void()> openSettings)
        : windows_(windows), passKey_(passKey), openSettings_(std::move(openSettings)) {}
    void showAuthenticationPopup(const QString& key, const QString& name,
                                 std::function<void(int)> onClose) override {
        passKey_.showAuthenticationPopup(key, name, std::move(onClose));
    }
    void closeAuthenticationPopup() override { passKey_.closeAuthenticationPopup(); }
    // The status item's Preferences opens the settings window.
    void showPreferencePopup() override { openSettings_(); }
    void showHelpPopup() override { windows_.showHelpPopup(); }
    void showCheckingUpdatePopup() override { windows_.showCheckingUpdatePopup(); }
    void showAboutVynDesk() override { windows_.showAboutVynDesk(); }
    // The status item's lost-connection notice closes the sharing indicator.
    void closeKMSIndicatorWindow() override;
    bool isIncomingCallShowing() const override { return windows_.isIncomingCallShowing(); }
    void terminateIncomingCallBubble() override { windows_.terminateIncomingCallBubble(); }

private:
    DashboardPopups& windows_;
    DashboardPopups& passKey_;
    std::function<void()> openSettings_;
};

// The application menu's Preferences reaches the settings window through the views.
class DashboardWindowsOfApplication : public DashboardWindows {
public:
    DashboardWindowsOfApplication(Settings& settings, std::function<void()> openSettings)
        : DashboardWindows(settings), openSettings_(std::move(openSettings)) {}
    void showSettingWC() override { openSettings_(); }

private:
    std::function<void()> openSettings_;
};

// The update check and the browser.
class DashboardSystemOfApplication : public DashboardSystem {
public:
    DashboardSystemOfApplication(LoomWireMainWindowController*& mwc, Settings& settings)
        : mwc_(mwc), settings_(settings) {}
    bool isRegisteredShortCut(int qtKey, Qt::KeyboardModifiers modifiers) const override;
    // Only a check the user asked for in the application menu reports a failure or "up to date";
    // the automatic ones (the status item's Open among them) clear the mark before they start.
    void checkLiveUpdate() override;
    void openUrl(const QUrl& url) override;

private:
    LoomWireMainWindowController*& mwc_;
    Settings& settings_;
};

}  // namespace appcomposition
