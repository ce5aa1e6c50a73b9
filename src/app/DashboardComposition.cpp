#include "app/DashboardComposition.h"

#include <QApplication>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AppChildFactory.h"
#include "app/ConnectivityComposition.h"
#include "app/DashboardAdapters.h"
#include "app/LiveUpdateController.h"
#include "app/LoomWireMainController.h"
#include "app/LoomWireMainControllerServices.h"
#include "app/MTAppDelegate.h"
#include "app/PhoneEventsComposition.h"
#include "app/ScreenShareComposition.h"
#include "app/SettingsComposition.h"
#include "app/WidgetsComposition.h"
#include "connectivity/AppStartSender.h"
#include "connectivity/FirstLauchPortConnection.h"
#include "connectivity/WLanDiscoverManager.h"
#include "dashboard/DashboardContent.h"
#include "dashboard/DashboardView.h"
#include "dashboard/DashboardWindows.h"
#include "dashboard/FirstLaunchQRCode.h"
#include "dashboard/FirstLaunchViewController.h"
#include "dashboard/LoomWireMainWindowController.h"
#include "dashboard/MainMenuController.h"
#include "dashboard/MenuBarController.h"
#include "dashboard/WifiLayerSignal.h"
#include "foundation/Settings.h"
#include "phoneevents/LoomWirePlayMusicView.h"
#include "phoneevents/MediaMusicPlayer.h"
#include "phoneevents/TLExpandableNotificationDBView.h"
#include "phoneevents/TLReplyMessageView.h"
#include "screenshare/PTLWindowController.h"
#include "screenshare/SkinContentView.h"
#include "transfer/DragDropView.h"
#include "widgets/LoomWireMainWindow.h"
#include "widgets/WidgetsServices.h"

using appcomposition::ConnectivityOfDashboard;
using appcomposition::DashboardAppCoreOfApplication;
using appcomposition::DashBoardCoreOfApplication;
using appcomposition::DashboardPopupsOfApplication;
using appcomposition::DashboardSystemOfApplication;
using appcomposition::DashboardWindowsOfApplication;
using appcomposition::DeviceWatchersDelegate;
using appcomposition::MusicPanelOfDashboard;
using appcomposition::PassKeyPopup;
using appcomposition::PopupsOfMainController;
using appcomposition::SessionUtilityOfDashboard;
using appcomposition::WidgetsOfApplication;

class DashboardComposition::Impl : public LoomWireMainWindowServices, public MCMainWindowServices {
public:
    Impl(Settings& settings, AppChildFactory& factory, WifiInterface& wifi, DashboardPopups* passKey,
         quint16 qrPort)
        : settings_(settings),
          factory_(factory),
          wifi_(wifi),
          wifiSignal_(wifi),
          qrListener_(nullptr, qrPort),
          connectivity_(mwc_),
          passKey_(passKey ? passKey : &ownPassKey_) {}

    // ---- the application core's calls ----
    int usbConnectedStatus() const override { return mwc_ ? mwc_->usbConnectedStatus() : 0; }
    void willClosePopAuthenticationPopupIfExist() override {
        if (mwc_) {
            mwc_->willClosePopAuthenticationPopupIfExist();
        }
    }
    void setIsReturnFromSleep(bool v) override {
        if (mwc_) {
            mwc_->setIsReturnFromSleep(v);
        }
    }
    void enableWindowMenuItems(bool enable) override {
        if (menu_) {
            menu_->enableWindowMenuItems(enable);
        }
    }
    void setIsLoadedIcon(bool v) override {
        if (mwc_) {
            mwc_->setIsLoadedIcon(v);
        }
    }
    void closeDashBoardByError() override {
        if (content_) {
            content_->closeDashBoardByError();
        }
    }
    void showUSBDisconnectUI() override {
        if (windows_) {
            windows_->showUSBDisconnectUI();
        }
    }
    // The desktop's form of the Dock icon's critical request: every window of the application
    // is marked urgent until the user brings it forward.
    void requestUserAttention() override { QApplication::alert(nullptr, 0); }
    // The phone's music road, through the dashboard's actions to its music panel. Without the
    // phone's screen the album image does not open the phone's music app.
    void setPlayMusicView(const QVariant& value, const QString& name, bool srcWfdSupport) override {
        if (!content_ || !content_->actions()) {
            return;
        }
        if (name == QLatin1String("MusicSessionState") && !srcWfdSupport && music_ && music_->panel()) {
            music_->panel()->removeAlbumImageAction();
        }
        content_->actions()->setPlayMusicView(value, name);
    }

    // ---- the main channel's calls ----
    void showAuthenticationPopUpWithPassKeyAndDeviceName(const QString& passKey,
                                                         const QString& name) override {
        if (mwc_) {
            mwc_->showAuthenticationPopUpWithPassKeyAndDeviceName(passKey, name);
        }
    }
    bool connectComplete() const override { return mwc_ && mwc_->connectComplete(); }
    void setConnectComplete(bool v) override {
        if (mwc_) {
            mwc_->setConnectComplete(v);
        }
    }
    bool isLoadedIcon() const override { return mwc_ && mwc_->isLoadedIcon(); }
    void setDevicePlatformVersion(const QString& v) override {
        if (mwc_) {
            mwc_->setDevicePlatformVersion(v);
        }
    }
    void checkPlatformVersion(const QString& v) override {
        if (mwc_) {
            mwc_->checkPlatformVersion(v);
        }
    }

    Settings& settings_;
    AppChildFactory& factory_;
    WifiInterface& wifi_;
    // The first-launch page's and the dashboard's view of the Wi-Fi layer.
    WifiLayerSignal wifiSignal_;
    FirstLauchPortConnection qrListener_;
    LoomWireMainWindowController* mwc_ = nullptr;
    ConnectivityOfDashboard connectivity_;
    std::unique_ptr<DashboardAppCoreOfApplication> appCore_;
    std::unique_ptr<DeviceWatchersDelegate> delegate_;
    SessionUtilityOfDashboard session_;
    std::unique_ptr<LoomWireMainWindowController> mwcOwner_;
    std::unique_ptr<MainMenuController> menuOwner_;
    MainMenuController* menu_ = nullptr;
    std::unique_ptr<WidgetsOfApplication> widgets_;
    std::unique_ptr<PopupsOfMainController> popupServices_;
    // The first-launch view and the information windows.
    std::unique_ptr<DashboardWindows> windows_;
    // Seen by the music panel's host (the dashboard's view it sits in).
    DashboardWindows* windowsView_ = nullptr;
    std::unique_ptr<MusicPanelOfDashboard> music_;
    // Handed to the windows when they are made (the notification list's replies go through it).
    PhoneEventsServices phoneEvents_;
    DragDropServices* dropTargets_ = nullptr;
    // The main window: it stays hidden; the keys it gets go to the phone.
    std::unique_ptr<LoomWireMainWindow> window_;
    // The dashboard: the main window's content while a phone is connected.
    std::unique_ptr<DashBoardCoreOfApplication> dashCore_;
    std::unique_ptr<DashboardContent> content_;
    PassKeyPopup ownPassKey_;
    DashboardPopups* passKey_;
    std::unique_ptr<DashboardPopupsOfApplication> popups_;
    DashboardSystemOfApplication system_{mwc_, settings_};
    // Wi-Fi discovery, kept beside the main window controller; nothing starts it.
    std::unique_ptr<WLanDiscoverManager> discovery_;
    // The QR code of the first-launch page: shown, and its listener armed, while no phone is
    // connected.
    std::unique_ptr<FirstLaunchQRCode> qrCode_;
    // Made first and ended first (the destructor): it calls the services above.
    std::unique_ptr<SettingsComposition> settingsWindow_;
    LoomWireMainController* mainController_ = nullptr;
    DashboardServices services_;
};

DashboardComposition::DashboardComposition(Settings& settings, AppChildFactory& factory, WifiInterface& wifi,
                                           DashboardPopups* passKey, quint16 qrPort)
    : impl_(std::make_unique<Impl>(settings, factory, wifi, passKey, qrPort)) {
    factory.channelServices().mainWindow = impl_.get();
    factory.channelServices().connectivity = &impl_->connectivity_;
}

DashboardComposition::~DashboardComposition() {
    // The settings window first: its services call into what goes below.
    impl_->settingsWindow_.reset();
    impl_->factory_.channelServices().mainWindow = nullptr;
    impl_->factory_.channelServices().connectivity = nullptr;
    // The QR code and its listener go with the first-launch view they draw into.
    impl_->qrCode_.reset();
    // The dashboard's view goes with the dashboard, before the windows that hold it.
    if (impl_->content_) {
        impl_->content_->closeDashBoardByError();
        impl_->windows_->setDashboardContent(nullptr);
    }
    impl_->content_.reset();
    impl_->windowsView_ = nullptr;
    impl_->windows_.reset();
    impl_->music_.reset();
    // The connectivity operator and the app-start sender live in statics of their own; they end
    // here, while the log they write to still exists, not among the process's exit handlers.
    impl_->connectivity_.op().stop();
    AppStartSender::destroyInstance();
    WidgetsServices::setInstance(nullptr);
    impl_->widgets_.reset();
    PopupServices::setInstance(nullptr);
    impl_->popupServices_.reset();
    LoomWireMainWindowController::setSharedInstance(nullptr);
    impl_->window_.reset();
    impl_->menuOwner_.reset();
    impl_->mwc_ = nullptr;
    impl_->mwcOwner_.reset();
}

const DashboardServices& DashboardComposition::services() const {
    return impl_->services_;
}

WLanDiscoverManager* DashboardComposition::discovery() const {
    return impl_->discovery_.get();
}

FirstLaunchViewController* DashboardComposition::firstLaunchController() const {
    return impl_->windows_ ? impl_->windows_->firstLaunchController() : nullptr;
}

FirstLauchPortConnection& DashboardComposition::qrListener() const {
    return impl_->qrListener_;
}

LoomWireMainWindowServices* DashboardComposition::mainWindowServices() {
    return impl_.get();
}

LoomWireConnectivityServices* DashboardComposition::connectivityServices() {
    return &impl_->connectivity_;
}

void DashboardComposition::compose(LoomWireMainController& mainController, MTAppDelegate& delegate) {
    Impl& d = *impl_;
    d.appCore_ = std::make_unique<DashboardAppCoreOfApplication>(mainController);
    d.delegate_ = std::make_unique<DeviceWatchersDelegate>(delegate, d.mwc_);
    DashboardServices services;
    services.appCore = d.appCore_.get();
    services.session = &d.session_;
    services.connectivity = &d.connectivity_;
    services.delegate = d.delegate_.get();
    d.settingsWindow_ = std::make_unique<SettingsComposition>(
        d.settings_, std::make_unique<AppSettingsServices>(
                         &mainController,
                         [&mainController](bool up) {
                             if (auto* session = mainController.sessionServices()) {
                                 session->changeWindowCount(up);
                             }
                         },
                         d.settings_));
    auto openSettings = [&d] { d.settingsWindow_->showSettingWC(); };
    d.windows_ = std::make_unique<DashboardWindowsOfApplication>(d.settings_, openSettings);
    d.windowsView_ = d.windows_.get();
    d.music_ = std::make_unique<MusicPanelOfDashboard>(d.settings_, mainController, d.windowsView_);
    d.windows_->setMusicPanelMaker([music = d.music_.get()](QWidget* host) { music->makeIn(host); });
    d.windows_->setDropZoneMaker([&d](QWidget* host) {
        // The area fills the host under its show/hide button.
        auto* area = new DragDropDashBoardView(d.dropTargets_, host);
        auto* layout = new QVBoxLayout(host);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(area);
        area->lower();
    });
    d.windows_->setWifi(&d.wifiSignal_, &d.wifiSignal_);
    d.windows_->setPhoneEventsServices(d.phoneEvents_);
    services.views = d.windows_.get();
    d.mainController_ = &mainController;
    d.popups_ = std::make_unique<DashboardPopupsOfApplication>(*d.windows_, *d.passKey_, openSettings);
    services.popups = d.popups_.get();
    services.system = &d.system_;
    services = completeServices(services);
    d.services_ = services;
    d.windows_->setTimer(services.timer);
    d.windows_->setWindowCounter([&mainController, own = std::make_shared<int>(0)](bool up) {
        if (auto* session = mainController.sessionServices()) {
            session->changeWindowCount(up);
            return session->windowCount();
        }
        *own = up ? *own + 1 : std::max(0, *own - 1);
        return *own;
    });
    d.windows_->setUpdateCheck([](std::function<void(bool)> answer) {
        LiveUpdateController::sharedInstance().checkUpdateForInformationPopUp(std::move(answer));
    });
    d.windows_->setUpdatePopups(
        {[] { LiveUpdateHost::instance().showCheckingPopup(); },
         [] { LiveUpdateController::sharedInstance().showLatestUpdatePopup(); },
         [] { LiveUpdateController::sharedInstance().showUpdatePopup(); },
         [](bool v) { LiveUpdateController::sharedInstance().setIsUpdateInMTAbout(v); }});
    d.windows_->setUsbDisconnectView([] {
        PTLWindowController* window = PTLWindowController::sharedInstance();
        window->skinContentView()->showNoUsbDisconnectedView();
        window->showWindow();
    });
    d.mwcOwner_ = std::make_unique<LoomWireMainWindowController>(services, d.settings_);
    d.mwc_ = d.mwcOwner_.get();
    d.mwc_->setIsLunchFromApplication(1);
    d.discovery_ = std::make_unique<WLanDiscoverManager>();
    LoomWireMainWindowController::setSharedInstance(d.mwc_);
    // The status item now, the application menu once its icon is shown (buildMenuBar()).
    d.menuOwner_ = std::make_unique<MainMenuController>(services, *d.mwc_, d.settings_, nullptr,
                                                        MainMenuController::MenusBuilt::Later);
    d.menu_ = d.menuOwner_.get();
    d.widgets_ = std::make_unique<WidgetsOfApplication>(d.settings_, mainController, *d.menu_);
    WidgetsServices::setInstance(d.widgets_.get());
    d.popupServices_ = std::make_unique<PopupsOfMainController>(mainController);
    PopupServices::setInstance(d.popupServices_.get());
    d.window_ = std::make_unique<LoomWireMainWindow>();
    d.window_->setWindowTitle(QStringLiteral("Torvane Vyn"));
    d.mwc_->attachWindow(d.window_.get());
    d.windows_->setWindow(d.window_.get());
    d.dashCore_ = std::make_unique<DashBoardCoreOfApplication>(mainController, d.mwc_, *d.music_);
    d.dashCore_->openSettings = openSettings;
    d.content_ = std::make_unique<DashboardContent>(*d.dashCore_, d.settings_, *services.timer);
    d.windows_->setDashboardContent(d.content_.get());
    // At quit the status item's menu-reload timer is let go; nothing starts it, so this finds it
    // stopped and the reload does nothing.
    QObject::connect(&delegate, &MTAppDelegate::terminated, d.menu_, [menu = d.menu_] {
        MenuBarController* bar = menu->menuBarController();
        bar->setLoopTime(0);
        if (QTimer* timer = bar->timer()) {
            timer->stop();
        }
        bar->setTimer(nullptr);
        bar->reloadMenuBar();
    });
    d.menu_->menuBarController()->statusItem().show();
}

void DashboardComposition::buildMenuBar() {
    if (impl_->menu_) {
        impl_->menu_->buildMenus();
    }
}

void DashboardComposition::firstLaunchViewDidLoad() {
    Impl& d = *impl_;
    if (!d.mwc_ || !d.windows_) {
        return;
    }
    d.windows_->loadFirstLaunchView(*d.mwc_, d.window_.get());
    FirstLaunchViewController* view = d.windows_->firstLaunchController();
    if (!view || d.qrCode_ || !d.mainController_) {
        return;
    }
    d.qrCode_ = std::make_unique<FirstLaunchQRCode>(*view, *d.mwc_, d.wifi_, d.qrListener_);
    auto follow = [&d](int state) {
        if (!d.qrCode_) {
            return;
        }
        if (state == LoomWireMainStateNone) {
            d.qrCode_->show();
        } else {
            d.qrCode_->hide();
        }
    };
    follow(d.mainController_->mainState());
    QObject::connect(d.mainController_, &LoomWireMainController::mainStateChanged, &d.qrListener_, follow);
}

LoomWireMainWindowController* DashboardComposition::mainWindowController() const {
    return impl_->mwc_;
}

MainMenuController* DashboardComposition::mainMenuController() const {
    return impl_->menu_;
}

DashboardContent* DashboardComposition::dashboardContent() const {
    return impl_->content_.get();
}

void DashboardComposition::setDropTargetServices(DragDropServices* services) {
    impl_->dropTargets_ = services;
}

void DashboardComposition::setPhoneEventsServices(PhoneEventsServices services) {
    impl_->phoneEvents_ = services;
    if (impl_->windows_) {
        impl_->windows_->setPhoneEventsServices(services);
    }
}

const PhoneEventsServices& DashboardComposition::phoneEventsServices() const {
    return impl_->windows_ ? impl_->windows_->phoneEventsServices() : impl_->phoneEvents_;
}

QWidget* DashboardComposition::mainWindow() const {
    return impl_->window_.get();
}

LoomWirePlayMusicView* DashboardComposition::musicPanel() const {
    return impl_->music_ ? impl_->music_->panel() : nullptr;
}

MediaMusicPlayer* DashboardComposition::musicPlayer() const {
    return impl_->music_ ? impl_->music_->player() : nullptr;
}

SettingsComposition* DashboardComposition::settingsComposition() const {
    return impl_->settingsWindow_.get();
}

void DashboardComposition::setExpandableViewState(int state) {
    TLExpandableNotificationDBView::setExpandableViewState(state);
    DashboardView* view = impl_->windows_ ? impl_->windows_->dashboardView() : nullptr;
    if (auto* reply =
            view ? dynamic_cast<TLReplyMessageView*>(view->notifications()->expandedView()) : nullptr) {
        reply->updateViewWithState();
    }
}
