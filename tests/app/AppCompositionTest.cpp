// The one composition of the application, as main() runs it: every service slot of every module
// it composes is filled (none left at its do-nothing default), and the seams carry what one
// module tells another. The bindings below name every slot of each services struct: a slot added
// to one of them breaks this test until the composition fills it (or it is named here as
// belonging to a subsystem that is not part of this build).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>

#include "app/AppAlert.h"
#include "app/AppComposition.h"
#include "app/DashboardComposition.h"
#include "app/LiveUpdateComposition.h"
#include "app/LiveUpdateController.h"
#include "app/LoomWireMainController.h"
#include "app/LoomWireMainControllerServices.h"
#include "app/MTAppDelegate.h"
#include "app/PhoneEventsComposition.h"
#include "app/TransferComposition.h"
#include "connectivity/FirstLauchPortConnection.h"
#include "connectivity/MTLConnectivityOperator.h"
#include "connectivity/QRcodeGenerator.h"
#include "connectivity/WifiConnectServices.h"
#include "dashboard/DashboardContent.h"
#include "dashboard/DashboardView.h"
#include "dashboard/DashboardWindows.h"
#include "dashboard/FirstLaunchViewController.h"
#include "dashboard/MainMenuController.h"
#include "dashboard/MenuBarController.h"
#include "foundation/FunctionKeyShortcutStore.h"
#include "foundation/NotificationCenter.h"
#include "foundation/ScanCode.h"
#include "foundation/Settings.h"
#include "foundation/ShortCutRecorderStore.h"
#include "phoneevents/BPNotificationsWindowController.h"
#include "phoneevents/LoomWirePlayMusicView.h"
#include "phoneevents/RemoteCallController.h"
#include "phoneevents/TLExpandableNotificationDBView.h"
#include "phoneevents/TLNotification.h"
#include "phoneevents/TLNotificationManager.h"
#include "platform/wifi/WifiInterface.h"
#include "screenshare/KeyboardCapturingWindow.h"
#include "screenshare/PTLUtil.h"
#include "screenshare/PTLWindowController.h"
#include "screenshare/PTLWindowHost.h"
#include "support/TestSupport.h"
#include "transfer/TransferPopupServices.h"
#include "widgets/MLPopupManager.h"
#include "widgets/WidgetsServices.h"

namespace {

// The computer's Wi-Fi as a test gives it: a signal of `signal` percent (-1: none), and a radio
// switch that counts.
class StandInWifi : public WifiInterface {
public:
    bool isAvailable() override { return true; }
    bool isPowered() override { return signal >= 0; }
    bool setPowered(bool) override { return true; }
    void switchPowerOn(PowerDone done) override {
        ++switchedOn;
        done(true, {});
    }
    int signalStrength() override { return signal; }
    QString currentSsid() override { return ssid; }
    QString activeProfileUuid() override { return {}; }
    void scanForSsid(const QString&, Done done) override { done(false); }
    void joinNetwork(const QString&, const QByteArray&, Done done) override { done(false); }
    void activateProfile(const QString&, Done done) override { done(false); }

    int signal = -1;
    int switchedOn = 0;
    QString ssid;
};

// The desktop's URL handler in place of a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

class AppCompositionTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "torvane-vyn";
        static char* argv[] = {name, nullptr};
        if (!qApp) {
            new QApplication(argc, argv);
        }
        ::setenv("TV_ALERT_LOG", "1", 1);
        // The single-instance lock lies in the runtime folder: one of its own, as ctest runs each
        // case of this test as a process of its own, side by side.
        static QTemporaryDir runtime;
        ::setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
    }

    // The whole launch: the status item at once, the first-launch view once the icon is shown.
    static bool launched(AppComposition& composition) {
        return composition.launch() && tvtest::waitFor([&] { return composition.hasFinishedLaunching(); });
    }

    QTemporaryDir dir;
    Settings settings{dir.filePath("s.conf")};
};

// The status item comes first: when launch() returns, the icon is shown with its whole menu
// (which the person may use at once), and the application menu and the first-launch view, with
// the connection road it starts, are built once the icon is shown (here, with no tray, at the next turn of
// the event loop). The menu's Open used before then is not lost: it shows the connect-by-USB view, and the
// launch still ends.
TEST_F(AppCompositionTest, StatusItemIsShownBeforeTheFirstLaunchViewIsBuilt) {
    AppComposition::Options options;
    options.qrListenerPort = 0;
    AppComposition composition(settings, options);
    ASSERT_TRUE(composition.launch());
    MenuBarController* bar = MenuBarController::sharedInstance();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->statusItem().isVisible());
    ASSERT_NE(bar->barMenu(), nullptr);
    QStringList items;
    for (QAction* a : bar->barMenu()->actions()) {
        items << (a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    EXPECT_EQ(items, QStringList({"Open", "-", "Preferences", "-", "Exit"}));
    EXPECT_FALSE(composition.hasFinishedLaunching());
    EXPECT_FALSE(composition.dashboard().mainMenuController()->hasMenus());
    const QWidgetList widgets = QApplication::allWidgets();
    EXPECT_TRUE(std::none_of(widgets.begin(), widgets.end(), [](QWidget* w) {
        return qobject_cast<QMenuBar*>(w) != nullptr;
    })) << "the application menu's bar is made before the icon is shown";
    EXPECT_EQ(composition.dashboard().firstLaunchController(), nullptr);
    EXPECT_FALSE(composition.delegate().isStartedScanDevice());

    bar->barMenu()->actions().first()->trigger();
    ASSERT_TRUE(tvtest::waitFor([&] { return composition.hasFinishedLaunching(); }));
    MainMenuController* menu = composition.dashboard().mainMenuController();
    ASSERT_TRUE(menu->hasMenus());
    EXPECT_EQ(menu->menuBar()->actions().size(), 4);
    EXPECT_FALSE(menu->minimizeMenuItem->isEnabled());
    EXPECT_FALSE(menu->connectMenu->menuAction()->isVisible()) << "the menus start from the mode (none)";
    EXPECT_NE(composition.dashboard().firstLaunchController(), nullptr);
    EXPECT_TRUE(composition.delegate().isStartedScanDevice());
    ASSERT_TRUE(PTLWindowController::hasInstance());
    EXPECT_TRUE(tvtest::waitFor([] { return PTLWindowController::sharedInstance()->window()->isVisible(); }))
        << "the Open used before the launch ended shows its window";
    composition.shutdown();
}

// The launch does not wait for the disk: the settings it writes (the login item's choice among
// them) are not written while the status item is still being put up, and reach the file once
// its icon is shown (here, with no tray, at the event loop's first turn).
TEST_F(AppCompositionTest, LaunchSettingsReachTheFileOnceTheStatusItemIsUp) {
    AppComposition::Options options;
    options.qrListenerPort = 0;
    AppComposition composition(settings, options);
    auto fileText = [&] {
        QFile file(settings.filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    ASSERT_TRUE(composition.launch());
    EXPECT_TRUE(MenuBarController::sharedInstance()->statusItem().isVisible());
    EXPECT_FALSE(fileText().contains("StartAtLogIn")) << "written before the event loop ran";
    EXPECT_TRUE(tvtest::waitFor([&] { return fileText().contains("StartAtLogIn=true"); }))
        << fileText().constData();
    composition.shutdown();
}

// A quit asked for before the launch's second part (Exit on the icon at once, a signal) ends the
// application without building the rest or starting the device machinery.
TEST_F(AppCompositionTest, QuitBeforeTheLaunchEndsStartsNoConnectionRoad) {
    AppComposition::Options options;
    options.qrListenerPort = 0;
    AppComposition composition(settings, options);
    ASSERT_TRUE(composition.launch());
    composition.delegate().terminate();
    ASSERT_TRUE(tvtest::waitFor([&] { return composition.delegate().isTerminated(); }));
    // The launch's second part was queued before this marker: once the marker has run, it has
    // had its turn.
    bool marker = false;
    QTimer::singleShot(0, [&] { marker = true; });
    ASSERT_TRUE(tvtest::waitFor([&] { return marker; }));
    EXPECT_FALSE(composition.hasFinishedLaunching());
    EXPECT_FALSE(composition.dashboard().mainMenuController()->hasMenus());
    EXPECT_EQ(composition.dashboard().firstLaunchController(), nullptr);
    EXPECT_FALSE(composition.delegate().isStartedScanDevice());
}

TEST_F(AppCompositionTest, EveryServiceSlotOfTheLaunchedApplicationIsFilled) {
    AppComposition composition(settings, {});
    ASSERT_TRUE(launched(composition));
    const AppComposition::ComposedServices s = composition.composedServices();

    const auto& [connectivity, session, mainWindow, phone] = s.mainController;
    EXPECT_NE(connectivity, nullptr);
    EXPECT_NE(session, nullptr);
    EXPECT_NE(mainWindow, nullptr);
    EXPECT_NE(phone, nullptr);

    const auto& [delegate, mainController, systemInfo, userDefaults, channelConnectivity, channelSession,
                 transfer, phoneEvents, channelMainWindow, fetcher] = s.mainChannel;
    EXPECT_EQ(delegate, &composition.mainController());
    EXPECT_NE(mainController, nullptr);
    EXPECT_NE(systemInfo, nullptr);
    EXPECT_NE(userDefaults, nullptr);
    EXPECT_NE(channelConnectivity, nullptr);
    EXPECT_NE(channelSession, nullptr);
    EXPECT_NE(channelMainWindow, nullptr);
    EXPECT_NE(phoneEvents, nullptr);
    // The phone's clipboard messages go to the clipboard watcher.
    EXPECT_NE(transfer, nullptr);
    // The channel's own HTTP fetcher is the real one; the slot is there for tests and fuzz targets.
    EXPECT_EQ(fetcher, nullptr);

    const auto& [appCore, dashConnectivity, dashSession, views, popups, system, timer, dashDelegate] =
        s.mainWindow;
    for (const void* slot : {static_cast<const void*>(appCore), static_cast<const void*>(dashConnectivity),
                             static_cast<const void*>(dashSession), static_cast<const void*>(views),
                             static_cast<const void*>(popups), static_cast<const void*>(system),
                             static_cast<const void*>(timer), static_cast<const void*>(dashDelegate)}) {
        EXPECT_NE(slot, nullptr);
    }

    EXPECT_NE(s.connectivityOperator, nullptr);
    EXPECT_NE(s.hotspot, nullptr);
    EXPECT_NE(s.hotspotWifi, nullptr);
    // The requests to the phone (the hotspot's among them) go through the session services.
    EXPECT_NE(s.sessionServices, nullptr);
    EXPECT_EQ(composition.mainController().sessionServices(), s.sessionServices);

    const auto& [idcDelegate, idcMainController, idcWindow, idcPopups, idcDesktop, idcSystemInfo,
                 idcUserDefaults] = s.deviceEvents;
    // Each session gives its channel its own delegate and main-controller view.
    EXPECT_EQ(idcDelegate, nullptr);
    EXPECT_EQ(idcMainController, nullptr);
    EXPECT_NE(idcWindow, nullptr);
    EXPECT_NE(idcPopups, nullptr);
    EXPECT_NE(idcDesktop, nullptr);
    // The application's own, as the main channel has them: the user's settings, not a store of
    // the channel's that forgets them.
    EXPECT_EQ(idcSystemInfo, s.mainChannel.systemInfo);
    EXPECT_EQ(idcUserDefaults, s.mainChannel.userDefaults);

    const auto& [notifyMain, notifyWindows, notifyTimer] = s.notifications;
    EXPECT_NE(notifyMain, nullptr);
    EXPECT_NE(notifyWindows, nullptr);
    // The bubble's delays run on Qt timers (the slot is there for tests that step a clock).
    EXPECT_EQ(notifyTimer, nullptr);
    // The dashboard's list sends its replies through the same main controller.
    EXPECT_EQ(s.dashboardNotifications.mainController, notifyMain);
    composition.shutdown();
}

// The update check, in the application core, shows its windows through the host the composition
// installs: the checking and latest-version popups come from the popup manager, which knows
// them by class name once the composition is up; without a composition there are no windows.
TEST_F(AppCompositionTest, UpdateCheckShowsTheCompositionsWindows) {
    MLPopupManager& manager = MLPopupManager::sharedInstance();
    struct Case {
        const char* popup;
        void (LiveUpdateHost::*show)();
    };
    for (const Case& c : {Case{"MTCheckingLiveUpdatePopup", &LiveUpdateHost::showCheckingPopup},
                          Case{"MTLiveUpdateLatestVersionPopup", &LiveUpdateHost::showLatestUpdatePopup}}) {
        SCOPED_TRACE(c.popup);
        {
            AppComposition composition(settings, {});
            ASSERT_TRUE(launched(composition));
            ASSERT_NE(dynamic_cast<LiveUpdateWindows*>(&LiveUpdateHost::instance()), nullptr);
            (LiveUpdateHost::instance().*c.show)();
            MLPopupWindowController* popup = manager.getPopupObject(c.popup);
            ASSERT_NE(popup, nullptr);
            EXPECT_TRUE(popup->isVisible());
            manager.closeAllPopups();
            composition.shutdown();
        }
        EXPECT_EQ(dynamic_cast<LiveUpdateWindows*>(&LiveUpdateHost::instance()), nullptr);
    }
}

// What the device event channel asks of the windows and the desktop reaches them: the phone's
// alert shows as the shared alert, a page the phone shares opens in the browser only when it is a
// web address, and the phone-screen window's state is the window's.
TEST_F(AppCompositionTest, DeviceEventChannelReachesTheWindowsAndTheBrowser) {
    AppComposition composition(settings, {});
    ASSERT_TRUE(launched(composition));
    const IDCServices idc = composition.composedServices().deviceEvents;

    idc.popups->runAlertLater("Couldn't transfer items", "A maximum of 100 items");
    ASSERT_TRUE(tvtest::waitFor([] { return MLPopupManager::sharedInstance().currentAlert() != nullptr; }));
    EXPECT_EQ(MLPopupManager::sharedInstance().currentAlert()->windowTitle(), "Couldn't transfer items");
    MLPopupManager::sharedInstance().clickOkButton();

    UrlCatcher browser;
    for (const char* scheme : {"http", "https", "file", "smb", "mailto"}) {
        QDesktopServices::setUrlHandler(scheme, &browser, "open");
    }
    const struct {
        const char* address;
        bool opens;
    } pages[] = {
        {"https://example.org/a?b=c", true},   {"http://example.org/", true},
        {"file:///etc/passwd", false},         {"smb://host/share", false},
        {"mailto:someone@example.org", false}, {"https://", false},
    };
    for (const auto& page : pages) {
        browser.opened.clear();
        idc.desktop->openUrlInDefaultBrowser(page.address);
        EXPECT_EQ(browser.opened.size(), page.opens ? 1 : 0) << page.address;
        if (page.opens && !browser.opened.isEmpty()) {
            EXPECT_EQ(browser.opened.front(), QUrl(page.address)) << page.address;
        }
    }
    for (const char* scheme : {"http", "https", "file", "smb", "mailto"}) {
        QDesktopServices::unsetUrlHandler(scheme);
    }

    // No session, no window: the channel's calls make none.
    EXPECT_EQ(idc.window->state(), 0);
    idc.window->setSourceWorkingState(0);
    EXPECT_FALSE(PTLWindowController::hasInstance());
    PTLWindowController::sharedInstance()->setState(2);
    EXPECT_EQ(idc.window->state(), 2);
    composition.shutdown();
}

// The first-launch page reads and switches the computer's Wi-Fi through the application's one
// Wi-Fi layer (the one the hotspot uses): a layer with a signal shows the scanning page, and the
// page's "Turn on Wi-Fi" switches that layer's radio.
TEST_F(AppCompositionTest, FirstLaunchPageUsesTheApplicationsWifiLayer) {
    struct Case {
        int signalPercent;
        int expectedState;
    };
    for (const Case c : {Case{80, FirstLaunchViewController::StateScanning},
                         Case{-1, FirstLaunchViewController::StateWifiOff}}) {
        settings.setValue("DID_CLICK_SCAN", true);
        StandInWifi wifi;
        wifi.signal = c.signalPercent;
        AppComposition::Options options;
        options.wifi = &wifi;
        options.qrListenerPort = 0;
        AppComposition composition(settings, options);
        ASSERT_TRUE(launched(composition));
        EXPECT_EQ(composition.composedServices().hotspotWifi, &wifi);
        FirstLaunchViewController* view = composition.dashboard().firstLaunchController();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->firstLaunchState(), c.expectedState) << c.signalPercent;
        if (c.expectedState == FirstLaunchViewController::StateWifiOff) {
            view->turnOnWifi();
            EXPECT_TRUE(tvtest::waitFor([&] { return wifi.switchedOn == 1; }));
        }
        composition.shutdown();
    }
}

// The QR code on the first-launch page lists this computer's addresses, and the phone that
// scanned it connects to the code's listener: the application then connects to that phone over
// Wi-Fi. The listener is armed only while the page is on the screen (the main window stays
// hidden until the user opens it), and for one phone per code: it closes behind it.
TEST_F(AppCompositionTest, QrCodeListenerConnectsThePhoneThatScannedIt) {
    const QList<QHostAddress> listed =
        QRcodeGenerator::pairingAddresses(LocalInterfaces::system().addresses());
    if (listed.isEmpty()) {
        GTEST_SKIP() << "this machine has no IPv4 address besides the loopback to list";
    }
    StandInWifi wifi;
    AppComposition::Options options;
    options.wifi = &wifi;
    options.mirrorOnConnect = false;
    options.qrListenerPort = 0;
    AppComposition composition(settings, options);
    ASSERT_TRUE(launched(composition));
    FirstLaunchViewController* view = composition.dashboard().firstLaunchController();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->qrCodeImage()->pixmap().cacheKey(), QPixmap().cacheKey());
    EXPECT_FALSE(view->qrCodeImage()->pixmap().isNull());
    EXPECT_TRUE(view->qrCodeErrorImage()->isHidden());

    FirstLauchPortConnection& listener = composition.dashboard().qrListener();
    EXPECT_FALSE(listener.isListening()) << "armed with no code on the screen";
    QWidget* window = composition.dashboard().mainWindow();
    ASSERT_NE(window, nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        window->show();
        ASSERT_TRUE(tvtest::waitFor([&] { return listener.isListening(); }));
        if (round == 0) {
            window->hide();
            EXPECT_FALSE(listener.isListening());
        }
    }
    ASSERT_NE(listener.port(), 0);
    QTcpSocket phone;
    phone.connectToHost(listed.front(), listener.port());
    LoomWireMainController& controller = composition.mainController();
    ASSERT_TRUE(tvtest::waitFor([&] { return controller.connectionInfo() != nullptr; }));
    EXPECT_EQ(controller.connectionType(), LoomWireConnectionTypeWifi);
    EXPECT_EQ(controller.connectionInfo()->value("peerIpAddress").toString(), listed.front().toString());
    EXPECT_FALSE(listener.isListening());

    controller.gracefullyStopWithTimeout(1.0);
    EXPECT_TRUE(tvtest::waitFor([&] { return controller.state() == MTOperator::Stopped; }));
    composition.shutdown();
}

// The QR code follows the computer's network while it is shown: a change that alters the pairing
// text (here the network's name) draws the code again, with the listener on the code's
// addresses; a change that alters nothing leaves the code as it was. The change is posted on the
// main thread, where it is handled before the post returns.
TEST_F(AppCompositionTest, QrCodeIsDrawnAgainWhenTheNetworkChanges) {
    if (QRcodeGenerator::pairingAddresses(LocalInterfaces::system().addresses()).isEmpty()) {
        GTEST_SKIP() << "this machine has no IPv4 address besides the loopback to list";
    }
    StandInWifi wifi;
    AppComposition::Options options;
    options.wifi = &wifi;
    options.mirrorOnConnect = false;
    options.qrListenerPort = 0;
    AppComposition composition(settings, options);
    ASSERT_TRUE(launched(composition));
    FirstLaunchViewController* view = composition.dashboard().firstLaunchController();
    ASSERT_NE(view, nullptr);
    composition.dashboard().mainWindow()->show();
    const qint64 first = view->qrCodeImage()->pixmap().cacheKey();

    NotificationCenter::defaultCenter().post(QStringLiteral("NETWORK_CHANGED"));
    EXPECT_EQ(view->qrCodeImage()->pixmap().cacheKey(), first);

    wifi.ssid = QStringLiteral("Office");
    NotificationCenter::defaultCenter().post(QStringLiteral("NETWORK_CHANGED"));
    EXPECT_NE(view->qrCodeImage()->pixmap().cacheKey(), first);
    EXPECT_FALSE(view->qrCodeImage()->pixmap().isNull());
    EXPECT_TRUE(composition.dashboard().qrListener().isListening());
    composition.shutdown();
}

// What one module tells another reaches it through the composition: the main channel's
// "disconnecting" reaches the connectivity operator (a phone that arrives meanwhile waits for
// it), and the hotspot keeps its settings in the application's user defaults.
// A function key assigned in the settings reaches the key paths of the running program at once,
// and a later assignment replaces it: no restart between.
TEST_F(AppCompositionTest, FunctionKeyWrittenInTheSettingsReachesTheKeyPathsAtOnce) {
    AppComposition composition(settings, {});
    ASSERT_TRUE(launched(composition));
    const quint32 f5 = ScanCode::xKeycodeOfFunctionKey(5);
    ASSERT_NE(f5, 0u);
    for (int phoneKey : {158, 172}) {
        FunctionKeyShortcutStore::updateHotKeysWithRecorValue(
            ShortcutRecord{{QStringLiteral("F5"), phoneKey}}, settings);
        EXPECT_EQ(ScanCode::scanCodeWithXKeycode(f5), phoneKey);
    }
}

TEST_F(AppCompositionTest, SeamsCarryTheModulesCallsToTheirOwners) {
    AppComposition composition(settings, {});
    ASSERT_TRUE(launched(composition));
    const AppComposition::ComposedServices s = composition.composedServices();

    s.mainChannel.session->setConnectionStatus(3);
    EXPECT_EQ(s.connectivityOperator->connectionStatus(), 3);
    s.mainController.session->setConnectionStatus(2);
    EXPECT_EQ(s.connectivityOperator->connectionStatus(), 2);
    EXPECT_EQ(PTLUtil::sharedInstance().connectionStatus(), 2);

    settings.setValue("SwitchToUSBDevice", true);
    EXPECT_TRUE(s.connectivityOperator->userDefault("SwitchToUSBDevice").toBool());

    composition.mainController().setIsSleeping(true);
    EXPECT_TRUE(s.connectivityOperator->isSleeping());
    composition.mainController().setIsSleeping(false);

    // The hotspot's services answer from the application: the user defaults and the mode.
    s.hotspot->setUserDefault("RegisterDeivceName", "Pixel");
    EXPECT_EQ(settings.value("RegisterDeivceName").toString(), "Pixel");
    EXPECT_EQ(s.hotspot->mainState(), composition.mainController().mainState());

    composition.shutdown();
}

// The popups answer from the main controller and act on it: the leave-the-mode question reads the
// mode there (it words itself by it), its OK leaves the mode there, and its flag, which keeps a
// second one from opening, goes down there when it closes.
TEST_F(AppCompositionTest, PopupsReadAndChangeTheMainControllersMode) {
    AppComposition composition(settings, {});
    ASSERT_TRUE(launched(composition));
    LoomWireMainController& controller = composition.mainController();
    PopupServices& popups = PopupServices::instance();
    popups.setMainState(LoomWireMainStateConnected);
    EXPECT_EQ(controller.mainState(), LoomWireMainStateConnected);
    EXPECT_EQ(popups.mainState(), controller.mainState());
    controller.setIsDisconnectPopup(true);
    EXPECT_TRUE(popups.isDisconnectPopup());
    popups.setIsDisconnectPopup(false);
    EXPECT_FALSE(controller.isDisconnectPopup()) << "a closed question would keep the next one away";
    composition.shutdown();
}

// A connection gets a notification manager of its own, answering from the main controller; when
// the connection ends the manager goes and a bubble still showing closes.
TEST_F(AppCompositionTest, NotificationsLiveForTheConnectionAndTheBubbleClosesWhenItEnds) {
    AppComposition::Options options;
    options.mirrorOnConnect = false;
    AppComposition composition(settings, options);
    ASSERT_TRUE(launched(composition));
    PhoneEventsComposition& notifications = composition.notifications();
    EXPECT_EQ(notifications.notifyManager(), nullptr);

    composition.mainController().setMainState(LoomWireMainStateConnected);
    TLNotificationManager* manager = notifications.notifyManager();
    ASSERT_NE(manager, nullptr);
    const PhoneEventsServices services = composition.composedServices().notifications;
    EXPECT_EQ(services.mainController->mainState(), int(LoomWireMainStateConnected));
    // The bubble's "block" reaches the connection's manager.
    services.mainController->addBlockApp(
        {{TLNotificationManager::kAppPackage, QStringLiteral("org.example.chat")},
         {TLNotificationManager::kAppName, QStringLiteral("Chat")}});
    EXPECT_TRUE(manager->isBlockNotificationApp(QStringLiteral("org.example.chat")));

    BPNotificationsWindowController& bubble = notifications.bubble();
    auto alarm = std::make_shared<TLNotification>();
    alarm->notiType = 2;
    alarm->title = QStringLiteral("Wake up");
    bubble.setNotiInfo(alarm);
    bubble.showBubblePopupViewWithViewID(BPNotificationsWindowController::AlarmView);
    ASSERT_TRUE(bubble.isShowingWindow());

    composition.mainController().setMainState(LoomWireMainStateNone);
    EXPECT_EQ(notifications.notifyManager(), nullptr);
    EXPECT_FALSE(bubble.isShowingWindow());
    EXPECT_EQ(bubble.notiInfo(), nullptr);
    composition.shutdown();
}

// Screen sharing is asked for when a connection comes up, not whenever the main state enters
// "connected": the phone-screen window's close paths (the connect-by-USB view's OK among them)
// set that state with no phone there, and a request then brought the window back, so that the
// first OK seemed not taken.
TEST_F(AppCompositionTest, ScreenSharingIsAskedForWhenAConnectionComesUpOnly) {
    AppComposition composition(settings, AppComposition::Options{});
    ASSERT_TRUE(launched(composition));
    LoomWireMainController& main = composition.mainController();
    // The request is a queued call: a marker queued after it has run once the request would have.
    auto drain = [] {
        bool drained = false;
        QTimer::singleShot(0, [&] { drained = true; });
        return tvtest::waitFor([&] { return drained; });
    };

    main.setMainState(LoomWireMainStateConnected);
    ASSERT_TRUE(drain());
    EXPECT_EQ(main.mainState(), int(LoomWireMainStateConnected)) << "no connection, no request";
    EXPECT_FALSE(main.isStartedPTLMode());

    emit main.connectionDidStart();
    ASSERT_TRUE(drain());
    EXPECT_EQ(main.mainState(), int(LoomWireMainStatePTL)) << "a connection asks for screen sharing";
    composition.shutdown();
}

// The notification bubble is made when it is first needed, not at launch: a connection that comes
// and goes without a notification leaves it unmade.
TEST_F(AppCompositionTest, NotificationBubbleIsMadeOnlyWhenFirstNeeded) {
    AppComposition::Options options;
    options.mirrorOnConnect = false;
    AppComposition composition(settings, options);
    ASSERT_TRUE(launched(composition));
    PhoneEventsComposition& notifications = composition.notifications();
    EXPECT_FALSE(notifications.hasBubble());
    composition.mainController().setMainState(LoomWireMainStateConnected);
    composition.mainController().setMainState(LoomWireMainStateNone);
    EXPECT_FALSE(notifications.hasBubble());

    BPNotificationsWindowController& bubble = notifications.bubble();
    EXPECT_TRUE(notifications.hasBubble());
    EXPECT_EQ(&notifications.bubble(), &bubble);
    EXPECT_FALSE(bubble.isShowingWindow());
    composition.shutdown();
}

// The transfers as the running application answers them: a screen-sharing download counts as
// running for the drop targets (the main controller's flag); a whole download's notice is the
// phone's own app's notice with the folder the files went to, and none once the user blocked it.
TEST_F(AppCompositionTest, DownloadFlagCompletionNoticeAndFailuresReachTheirOwners) {
    AppComposition::Options options;
    options.mirrorOnConnect = false;
    AppComposition composition(settings, options);
    ASSERT_TRUE(launched(composition));
    LoomWireMainController& controller = composition.mainController();
    TransferPopupServices& transfers = TransferPopupServices::instance();
    transfers.setTransferingFileDownload(true);
    EXPECT_TRUE(controller.transferingFileDownload());
    transfers.setTransferingFileDownload(false);
    EXPECT_FALSE(controller.transferingFileDownload());

    // The phone's notice list as a connection has it, with that phone's blocked apps.
    TLNotificationManager manager(settings, PhoneEventsServices{});
    auto notice = makeFileTransferNotice(&manager, QStringLiteral("File transfer succeeded."),
                                         QStringLiteral("/home/u/Downloads"));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->notiType, 103);
    EXPECT_EQ(notice->packageName, QStringLiteral("com.tvn.android.app.vyndesk"));
    EXPECT_EQ(notice->iconName, QStringLiteral("bubble_icon_received"));
    EXPECT_EQ(notice->title, QStringLiteral("File transfer succeeded."));
    EXPECT_EQ(notice->description, QStringLiteral("/home/u/Downloads"));
    EXPECT_FALSE(notice->appName.isEmpty());

    manager.addBlockNotifyApp(
        {{TLNotificationManager::kAppPackage, QStringLiteral("com.tvn.android.app.vyndesk")},
         {TLNotificationManager::kAppName, QStringLiteral("Files")}});
    EXPECT_EQ(makeFileTransferNotice(&manager, QStringLiteral("File transfer succeeded."),
                                     QStringLiteral("/home/u/Downloads")),
              nullptr);

    // A whole download says so: the notice shows in the bubble with the folder, without the
    // alarm's buttons.
    transfers.showCompletionNotice(QStringLiteral("File transfer succeeded."),
                                   QStringLiteral("/home/u/Downloads"));
    BPNotificationsWindowController& bubble = composition.notifications().bubble();
    EXPECT_TRUE(bubble.isShowingWindow());
    EXPECT_TRUE(bubble.isVisible());
    EXPECT_EQ(bubble.alarmTitle()->text(), QStringLiteral("File transfer succeeded."));
    EXPECT_EQ(bubble.alarmDescription()->text(), QStringLiteral("/home/u/Downloads"));
    EXPECT_TRUE(bubble.snoozeButton()->isHidden());
    EXPECT_TRUE(bubble.isCloseTimerArmed());
    bubble.terminateBubblePopup();

    // A download that ends before its popup tells the user why, under a title that is whole.
    AppTransferDialogs dialogs;
    dialogs.showDownloadFailure(Error{QStringLiteral("TLFileSetDownloaderErrorDomain"), 2,
                                      QStringLiteral("The folder \"/home/u/Downloads\" does not exist.")});
    ASSERT_TRUE(tvtest::waitFor([] { return MLPopupManager::sharedInstance().currentAlert() != nullptr; }));
    QDialog* alert = MLPopupManager::sharedInstance().currentAlert();
    ASSERT_NE(alert->findChild<QLabel*>("messageText"), nullptr);
    EXPECT_EQ(alert->findChild<QLabel*>("messageText")->text(),
              QStringLiteral("Couldn't transfer some items"));
    EXPECT_TRUE(alert->findChild<QLabel*>("informativeText")
                    ->text()
                    .endsWith(QStringLiteral("The folder \"/home/u/Downloads\" does not exist.")));
    MLPopupManager::sharedInstance().clickOkButton();

    // A screen-sharing session's alerts (a refused download, too little space) reach the user
    // with their keys' texts.
    QStringList alerts;
    AppAlert::setPresenter(
        [&](const QString& title, const QString& text) { alerts << title + " | " + text; });
    composition.composedServices().screenShareMain->showAlert(
        QStringLiteral("PC_VYN_BODY_COULDN’T_TRANSFER_ITEM"),
        QStringLiteral("PC_VYN_BODY_THERE_ISN'T_ENOUGH_SPACE_ON_YOUR_PC"));
    AppAlert::setPresenter({});
    EXPECT_EQ(alerts, QStringList{"Couldn't transfer item | There isn't enough space on your computer."});
    composition.shutdown();
}

// The phone's music and calls, as the main channel hands them to the main controller, reach the
// music panel inside the connected phone's dashboard and the dashboard's expanded views; the
// phone's call-forward version reaches the call controller.
TEST_F(AppCompositionTest, MusicAndCallsReachTheDashboardsPanelAndTheCallController) {
    AppComposition::Options options;
    options.mirrorOnConnect = false;
    AppComposition composition(settings, options);
    ASSERT_TRUE(launched(composition));
    LoomWireMainController& controller = composition.mainController();
    DashboardComposition& dashboard = composition.dashboard();
    // No dashboard yet: the music road has nowhere to go, and nothing breaks.
    controller.playMusicWithMusicDataAndMusicState(1, QStringLiteral("MusicSessionState"));
    EXPECT_EQ(dashboard.musicPanel(), nullptr);

    dashboard.dashboardContent()->changeViewWithNotification(
        {{QStringLiteral("MenuBarDeviceNameKey"), QStringLiteral("Phone")},
         {QStringLiteral("RegistryDeviceCode"), QStringLiteral("R3X")}});
    LoomWirePlayMusicView* panel = dashboard.musicPanel();
    ASSERT_NE(panel, nullptr);
    auto* view = qobject_cast<DashboardView*>(panel->parentWidget()->parentWidget());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(panel->parentWidget(), view->playMusicView());
    EXPECT_FALSE(view->isOpenMusicPlayer());

    // A session opens the panel on the dashboard; a position arrives in whole seconds; a track
    // without an address closes it again.
    controller.playMusicWithMusicDataAndMusicState(1, QStringLiteral("MusicSessionState"));
    EXPECT_EQ(panel->musicSession(), 1);
    EXPECT_TRUE(view->isOpenMusicPlayer());
    controller.playMusicWithMusicDataAndMusicState(
        QVariantMap{{QStringLiteral("MusicCurUri"), QString()},
                    {QStringLiteral("MusicTitle"), QStringLiteral("T")}},
        QStringLiteral("LoomWireMusicData"));
    EXPECT_FALSE(view->isOpenMusicPlayer());
    EXPECT_EQ(panel->musicState(), LoomWirePlayMusicView::Closed);

    // Calls: "Ringing" and "Idle" switch the expanded views; any other state changes nothing. The
    // panel takes the 8 of each (while it is not playing it stays as it is).
    struct {
        const char* state;
        int expandState;
    } const calls[] = {{"Ringing", 1}, {"Offhook", 1}, {"Idle", 0}, {"Offhook", 0}};
    for (const auto& c : calls) {
        SCOPED_TRACE(c.state);
        controller.updateLoomWireStateWithCallState(QString::fromLatin1(c.state));
        EXPECT_EQ(TLExpandableNotificationDBView::stateExpandView(), c.expandState);
        EXPECT_EQ(panel->musicState(), LoomWirePlayMusicView::Closed);
    }

    // The call-forward version of the terminal information decides call support.
    MCPhoneEventServices* phoneEvents = composition.composedServices().mainChannel.phoneEvents;
    ASSERT_NE(phoneEvents, nullptr);
    const std::pair<const char*, bool> versions[] = {{"40", true}, {"41", false}, {"", false}, {"40", true}};
    for (const auto& [version, supported] : versions) {
        SCOPED_TRACE(version);
        phoneEvents->setCallVersion(QString::fromLatin1(version));
        EXPECT_EQ(RemoteCallController::sharedInstance().isSupportCall(), supported);
    }
    // The main controller's stop clears the call's flags through the composed call controller.
    RemoteCallController::sharedInstance().setIsIncomingCall(true);
    EXPECT_TRUE(composition.composedServices().mainController.phone->isIncomingCall());
    composition.composedServices().mainController.phone->callControllerDidStop();
    EXPECT_FALSE(RemoteCallController::sharedInstance().isIncomingCall());
    EXPECT_TRUE(RemoteCallController::sharedInstance().isSupportCall());

    // The dashboard's end takes its panel with it.
    dashboard.dashboardContent()->closeDashBoardByError();
    EXPECT_TRUE(tvtest::waitFor([&] { return dashboard.musicPanel() == nullptr; }));
    composition.shutdown();
}

// Every key path of the running program asks the one hot-key store over the application's
// settings: a hot key saved there is the program's at once in the phone-screen window, the main
// window and the popups, and the reserved keys sit on the Command position (Super).
TEST_F(AppCompositionTest, KeyPathsAskTheHotKeyStoreOfTheApplicationsSettings) {
    AppComposition composition(settings, {});
    ASSERT_TRUE(launched(composition));
    const DashboardServices& dash = composition.dashboard().services();
    struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        bool registered;
    } const cases[] = {
        {"default hot key Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, true},
        {"Super+Q", Qt::Key_Q, Qt::MetaModifier, true},
        {"Super+comma", Qt::Key_Comma, Qt::MetaModifier, true},
        {"Ctrl+Q", Qt::Key_Q, Qt::ControlModifier, false},
        {"Tab alone", Qt::Key_Tab, Qt::NoModifier, false},
    };
    ShortCutRecorderStore::getDefaultShortCut(false, settings);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dash.system->isRegisteredShortCut(c.key, c.modifiers), c.registered);
        EXPECT_EQ(ptlWindowHost().isRegisteredShortCut(c.key, int(c.modifiers)), c.registered);
    }
    composition.shutdown();
}

// The application composed a second time in one process, as the whole-application runs and the
// benchmarks do: nothing the first left behind reaches the second. The status item's notices
// come 1 s after their report and in that order, so once the second's has shown, the first's
// (reported before the first went) would have run before it; and the connectivity operator,
// which lives for the process, carries each of its notifications to the centre once.
TEST_F(AppCompositionTest, SecondCompositionInOneProcessInheritsNothingOfTheFirst) {
    const auto disconnected = [](const char* name) {
        NotificationCenter::defaultCenter().post("MenuBarShowDisconnectedPopupNotification", {},
                                                 {{"MenuBarDeviceNameKey", name}});
    };
    {
        AppComposition first(settings, {});
        ASSERT_TRUE(first.launch());
        disconnected("First");
        first.shutdown();
    }
    AppComposition second(settings, {});
    ASSERT_TRUE(second.launch());
    disconnected("Second");
    MenuBarController* bar = second.dashboard().mainMenuController()->menuBarController();
    EXPECT_TRUE(tvtest::waitFor([&] {
        return bar->attachedWindow() && bar->attachedWindow()->text().contains(QStringLiteral("Second"));
    }));

    int posted = 0;
    NotificationObserverSet observers;
    observers.add(QStringLiteral("OperatorNoteOfTheSecondComposition"),
                  [&](const Notification&) { ++posted; });
    emit MTLConnectivityOperator::sharedInstance()->notificationPosted(
        QStringLiteral("OperatorNoteOfTheSecondComposition"), {});
    EXPECT_EQ(posted, 1);
    second.shutdown();
}

}  // namespace

#include "AppCompositionTest.moc"
