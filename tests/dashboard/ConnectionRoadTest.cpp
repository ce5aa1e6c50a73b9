// The connection road of the main window controller: device reports become one connection
// record and one start of the main controller; the USB service starts once; unplugging resets
// transfers and stops the connection off the dashboard.
#include <QFile>
#include <QKeyEvent>
#include <QMenu>

#include "DashboardTestSupport.h"
#include "foundation/VynDeskLogger.h"

namespace {

class ConnectionRoadTest : public DashboardFixture {};

struct ReportCase {
    const char* name;
    bool started;  // connectivityOperatorStarted (else didAddDevice)
    int devices;
    int launchFlag;
    bool recordPresent;
    int expectStarts;
    int expectUsbView;
    int expectStatus;
};

TEST_F(ConnectionRoadTest, DeviceReportsStartOneConnectionOrShowTheConnectByUsbView) {
    const ReportCase cases[] = {
        {"started, one phone", true, 1, 0, false, 1, 0, 1},
        {"started, one phone at launch", true, 1, 1, false, 1, 0, 1},
        {"started, none at launch", true, 0, 1, false, 0, 1, 0},
        {"started, none later", true, 0, 0, false, 0, 0, 0},
        {"started, two at launch", true, 2, 1, false, 0, 1, 0},
        {"started, two later", true, 2, 0, false, 0, 0, 0},
        {"started, record already held", true, 1, 0, true, 0, 0, 1},
        {"added, one phone", false, 1, 0, false, 1, 0, 1},
        {"added, two phones", false, 2, 0, false, 0, 0, 0},
        {"added, record already held", false, 1, 0, true, 0, 0, 1},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.name);
        core = FakeAppCore{};
        views = FakeViews{};
        core.recordPresent = c.recordPresent;
        connectivity.attach(c.devices);
        auto controller = makeController();
        controller->setIsLunchFromApplication(c.launchFlag);
        if (c.started) {
            controller->connectivityOperatorStarted();
        } else {
            controller->connectivityOperatorDidAddDevice(
                connectivity.attached.empty() ? FakeConnectivity::phone(1) : connectivity.attached.back());
        }
        EXPECT_EQ(int(core.started.size()), c.expectStarts);
        EXPECT_EQ(views.usbDisconnectViews, c.expectUsbView);
        EXPECT_EQ(controller->usbConnectedStatus(), c.expectStatus);
        if (c.started && c.devices != 1) {
            EXPECT_EQ(controller->isLunchFromApplication(), 0);
        }
        if (c.expectStarts == 1) {
            EXPECT_EQ(core.started.front()->connectionType(), LoomWireConnectionTypeUSB);
            EXPECT_EQ(core.started.front()->value("suid").toString(), connectivity.attached.front().suid);
            EXPECT_EQ(views.states.back(), 0);  // connection state 0 once started
        }
    }
}

TEST_F(ConnectionRoadTest, RepeatedReportsOfTheSamePhoneStartTheMainControllerOnce) {
    connectivity.attach(1);
    core.channelState = 2;  // a previous main channel that has not stopped yet
    auto controller = makeController();
    controller->connectivityOperatorStarted();
    controller->connectivityOperatorDidAddDevice(connectivity.attached.front());
    controller->connectivityOperatorStarted();
    ASSERT_EQ(core.started.size(), 1u);
    // The record is of type USB even though the old channel is still up.
    EXPECT_EQ(core.started.front()->connectionType(), LoomWireConnectionTypeUSB);
    EXPECT_EQ(connectivity.runConnect, std::vector<QString>{"SUID-1"});
    const QVariantMap latest = settings->value("LastestUSBDevice").toMap();
    EXPECT_EQ(latest.value("SUID").toString(), "SUID-1");
    EXPECT_EQ(latest.value("ModelName").toString(), "Model 1");
    EXPECT_EQ(latest.value("SerialNumber").toString(), "SER1");
    EXPECT_EQ(latest.value("DevicePath").toString(), "LID_0x1");
    EXPECT_EQ(latest.value("DeviceID").toInt(), 1);
    EXPECT_EQ(latest.value("LocationID").toUInt(), 0x101u);
    EXPECT_TRUE(controller->isUsbConnected());
}

TEST_F(ConnectionRoadTest, AddedPhoneUnlocksTransfersAndAllowsReconnecting) {
    connectivity.attach(1);
    core.setFileTransferDataStatusLock(true);
    settings->setValue("StartAtLogIn", true);
    auto controller = makeController();
    controller->connectivityOperatorDidAddDevice(connectivity.attached.front());
    EXPECT_FALSE(core.fileTransferDataStatusLock());
    EXPECT_EQ(session.shouldConnectAgain, std::vector<bool>{true});
    EXPECT_EQ(core.activations, 1);
}

TEST_F(ConnectionRoadTest, WillConnectDeviceStartsTheMachineryAndTheServiceOnlyWithTheDriver) {
    connectivity.driver = false;
    auto controller = makeController();
    controller->willConnectDevice();
    EXPECT_EQ(delegate.starts, 1);
    EXPECT_EQ(controller->state(), 3);
    EXPECT_EQ(connectivity.count("preInitialize"), 1);
    EXPECT_EQ(connectivity.count("start"), 0);
    EXPECT_EQ(connectivity.count("stop"), 0);

    connectivity.driver = true;
    controller->willConnectDevice();
    // A stale run is stopped before the operator starts, with this controller as its delegate.
    EXPECT_EQ(connectivity.calls, (std::vector<std::string>{"preInitialize", "checkDriver", "preInitialize",
                                                            "checkDriver", "stop", "start"}));
}

TEST_F(ConnectionRoadTest, StartUSBServiceWhileRunningReinitialisesOrReconnectsAfterSleep) {
    auto controller = makeController();
    connectivity.running = true;

    // Nothing to do.
    controller->startUSBService();
    EXPECT_TRUE(connectivity.calls.empty());
    EXPECT_EQ(timer.pendingCount(), 0u);

    // After a wake: reconnect once and forget the mark.
    controller->setIsReturnFromSleep(true);
    controller->startUSBService();
    EXPECT_EQ(connectivity.count("connectAfterSleep"), 1);
    EXPECT_FALSE(controller->isReturnFromSleep());

    // The service must be re-initialised: 3.0 s later, and only if still wanted then.
    session.reInit = true;
    controller->startUSBService();
    timer.advance(2.9);
    EXPECT_EQ(connectivity.count("restartConnLib"), 0);
    timer.advance(0.1);
    EXPECT_EQ(connectivity.count("restartConnLib"), 1);
    controller->startUSBService();
    session.reInit = false;
    timer.advance(3.0);
    EXPECT_EQ(connectivity.count("restartConnLib"), 1);
    EXPECT_EQ(connectivity.count("start"), 0);
}

TEST_F(ConnectionRoadTest, PinCodeStartsAWifiConnection) {
    auto controller = makeController();
    controller->willConnectByPinCode({{"ip", "192.168.1.20"}});
    ASSERT_EQ(core.started.size(), 1u);
    EXPECT_EQ(core.started.front()->connectionType(), LoomWireConnectionTypeWifi);
    EXPECT_EQ(core.started.front()->value("peerIpAddress").toString(), "192.168.1.20");
    EXPECT_EQ(views.firstLaunchStates, std::vector<int>{5});
    EXPECT_EQ(settings->stringForKey("ConnectionWindowConnectVia"), "ConnectionWindowConnectViaWiFi");
}

// ---- removal ----

struct RemovalCase {
    double upload;
    double download;
    bool dashboard;
    bool popup;
    int graceStops;
    LoomWireConnectionType type = LoomWireConnectionTypeNone;
};

TEST_F(ConnectionRoadTest, RemovalResetsARunningTransferWithOneNoticeAndStopsOffTheDashboard) {
    const RemovalCase cases[] = {
        {40.0, -1.0, false, true, 1},
        {40.0, -1.0, true, true, 0},
        {100.0, 100.0, false, false, 1},
        {-1.0, -1.0, true, false, 0},
        {100.0, 55.0, false, true, 1},
        // The connection was over USB: it ends with its phone, dashboard or not. Over Wi-Fi a
        // USB phone leaving changes nothing of it.
        {-1.0, -1.0, true, false, 1, LoomWireConnectionTypeUSB},
        {-1.0, -1.0, true, false, 0, LoomWireConnectionTypeWifi},
    };
    for (const RemovalCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.upload << ", " << c.download << ", dashboard " << c.dashboard);
        core = FakeAppCore{};
        session = FakeSession{};
        core.setUploadingFileTransferStatus(c.upload);
        core.setDownloadingFileTransferStatus(c.download);
        views.dashboard = c.dashboard;
        core.type = c.type;
        NotificationLog log({"ShowFileTransferStopPopup"});
        auto controller = makeController();
        controller->setUsbConnectedStatus(1);
        controller->connectivityOperatorDidRemoveDevice(FakeConnectivity::phone(1));

        EXPECT_EQ(core.graceStops, c.graceStops);
        EXPECT_EQ(controller->usbConnectedStatus(), 0);
        EXPECT_FALSE(controller->isUsbConnected());
        EXPECT_FALSE(core.fileTransferDataStatusLock());
        EXPECT_EQ(session.vynShowing, std::vector<bool>{false});
        EXPECT_EQ(session.screenSaver, 1);
        EXPECT_EQ(session.shouldConnectAgain, std::vector<bool>{false});
        if (c.popup) {
            EXPECT_EQ(core.uploadingFileTransferStatus(), -1.0);
            EXPECT_EQ(core.downloadingFileTransferStatus(), -1.0);
            ASSERT_EQ(log.count("ShowFileTransferStopPopup"), 1);
            EXPECT_EQ(
                log.posted.front().userInfo.value("MESSAGE").toString(),
                "The phone was disconnected. Reconnect the phone to your computer using a USB cable, then "
                "try again.");
        } else {
            EXPECT_EQ(core.uploadingFileTransferStatus(), c.upload);
            EXPECT_EQ(log.count("ShowFileTransferStopPopup"), 0);
        }
    }
}

class KeyCounter : public QObject {
public:
    int escapes = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) &&
            static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
            ++escapes;
        }
        return false;
    }
};

TEST_F(ConnectionRoadTest, RemovalClosesAnOpenMenuWithoutPostingAKey) {
    KeyCounter keys;
    qApp->installEventFilter(&keys);
    QMenu menu;
    menu.addAction("Open");
    menu.popup(QPoint(10, 10));
    ASSERT_TRUE(menu.isVisible());
    auto controller = makeController();
    controller->connectivityOperatorDidRemoveDevice(FakeConnectivity::phone(1));
    QCoreApplication::processEvents();
    EXPECT_FALSE(menu.isVisible());
    EXPECT_EQ(keys.escapes, 0);
    qApp->removeEventFilter(&keys);
}

// ---- added-device list ----

TEST_F(ConnectionRoadTest, AddedLocationsAreListedOnceForThreeSeconds) {
    auto controller = makeController();
    const QVariantMap added{{"NOTIFIER_NOTI_LOCATION_ID", 0x14200000u}, {"NOTIFIER_NOTI_EVENT_TYPE", 1}};
    controller->deviceChanged(added);
    timer.advance(1.0);
    controller->deviceChanged(added);
    EXPECT_EQ(controller->addedDevicesLocation(), QList<quint32>{0x14200000u});
    timer.advance(1.99);
    EXPECT_EQ(controller->addedDevicesLocation().size(), 1);
    timer.advance(0.01);  // 3.0 s after the first report
    EXPECT_TRUE(controller->addedDevicesLocation().isEmpty());

    // A removal report takes it out at once.
    controller->deviceChanged(added);
    controller->deviceChanged({{"NOTIFIER_NOTI_LOCATION_ID", 0x14200000u}, {"NOTIFIER_NOTI_EVENT_TYPE", 2}});
    EXPECT_TRUE(controller->addedDevicesLocation().isEmpty());

    // Asleep: reports are ignored.
    core.sleeping = true;
    controller->deviceChanged(added);
    EXPECT_TRUE(controller->addedDevicesLocation().isEmpty());
}

// The delays run on a timer that outlives the controller: what is still to come when it goes is
// withdrawn with it, or it would run on an object that no longer exists.
TEST_F(ConnectionRoadTest, DelayedCallsGoWithTheController) {
    struct {
        const char* name;
        std::function<void(LoomWireMainWindowController&)> schedule;
    } const cases[] = {
        {"added location's expiry",
         [](LoomWireMainWindowController& c) {
             c.deviceChanged({{"NOTIFIER_NOTI_LOCATION_ID", 0x14200000u}, {"NOTIFIER_NOTI_EVENT_TYPE", 1}});
         }},
        {"service re-initialisation",
         [this](LoomWireMainWindowController& c) {
             connectivity.running = true;
             session.reInit = true;
             c.startUSBService();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controller = makeController();
        c.schedule(*controller);
        EXPECT_GT(timer.pendingCount(), 0u);
        controller.reset();
        EXPECT_EQ(timer.pendingCount(), 0u);
        timer.advance(10.0);
    }
}

// ---- platform version ----

TEST_F(ConnectionRoadTest, PlatformVersionsCompareAsNumbers) {
    struct {
        const char* text;
        bool continuePlay;
        int integer;
    } const cases[] = {
        {"10", true, 10}, {"7.1.1", true, 7}, {"6.0", true, 6}, {"5.1.1", false, 5}, {"", false, 0}};
    auto controller = makeController();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        controller->checkPlatformVersion(c.text);
        EXPECT_EQ(controller->isSupportContinuePlayVideo(), c.continuePlay);
        EXPECT_EQ(controller->deviceAndroidVersion(), c.integer);
    }
}

// ---- keys ----

TEST_F(ConnectionRoadTest, RegisteredShortcutsGoOnAndOtherKeysArePostedOnce) {
    auto controller = makeController();
    QWidget window;
    auto* child = new QWidget(&window);
    controller->attachWindow(&window);
    NotificationLog log({"PTL_SEND_KEY_DOWN", "PTL_SEND_KEY_UP"});

    struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
        bool posted;
    } const cases[] = {
        {"hot key", Qt::Key_F5, Qt::ControlModifier | Qt::AltModifier, false},
        // The reserved application keys sit on the Command position, the Super key.
        {"Super+Q", Qt::Key_Q, Qt::MetaModifier, false},
        {"Super+comma", Qt::Key_Comma, Qt::MetaModifier, false},
        {"Ctrl+Q", Qt::Key_Q, Qt::ControlModifier, true},
        {"plain A", Qt::Key_A, Qt::NoModifier, true},
        {"Super+Shift+Q", Qt::Key_Q, Qt::MetaModifier | Qt::ShiftModifier, true},
        {"F5 alone", Qt::Key_F5, Qt::NoModifier, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.posted.clear();
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods, 30, c.key, 0, QString());
        QKeyEvent release(QEvent::KeyRelease, c.key, c.mods, 30, c.key, 0, QString());
        QApplication::sendEvent(child, &press);
        QApplication::sendEvent(child, &release);
        EXPECT_EQ(log.count("PTL_SEND_KEY_DOWN"), c.posted ? 1 : 0);
        EXPECT_EQ(log.count("PTL_SEND_KEY_UP"), c.posted ? 1 : 0);
        if (c.posted) {
            const Notification& down = log.posted.front();
            EXPECT_EQ(std::any_cast<QObject*>(down.object), controller.get());
            const QVariantMap key = down.userInfo.value("KeyDownScanCode").toMap();
            EXPECT_EQ(key.value("key").toInt(), c.key);
            EXPECT_EQ(key.value("nativeScanCode").toUInt(), 30u);
            EXPECT_TRUE(log.posted.back().userInfo.contains("KeyUpScanCode"));
        }
    }
}

// ---- pairing ----

TEST_F(ConnectionRoadTest, PassKeyAnswersArePassedAsGivenAndClosingAHeldPopupIgnoresAdds) {
    auto controller = makeController();
    const QString passKey = QStringLiteral("827364");
    for (int tag : {1, 2, 7}) {
        controller->showAuthenticationPopUpWithPassKeyAndDeviceName(passKey, "Phone X");
        EXPECT_EQ(popups.passKey, passKey);
        EXPECT_EQ(popups.deviceName, "Phone X");
        EXPECT_TRUE(controller->hasAuthenticationPopup());
        popups.close(tag);
        EXPECT_FALSE(controller->hasAuthenticationPopup());
    }
    EXPECT_EQ(core.tags, (std::vector<int>{1, 2, 7}));

    // Nothing held: nothing to close, adds not ignored.
    controller->willClosePopAuthenticationPopupIfExist();
    EXPECT_EQ(core.ignoredAdds, 0);
    controller->showAuthenticationPopUpWithPassKeyAndDeviceName(passKey, "Phone X");
    controller->willClosePopAuthenticationPopupIfExist();
    EXPECT_EQ(core.ignoredAdds, 1);
    EXPECT_EQ(popups.authClosed, 1);
    EXPECT_FALSE(controller->hasAuthenticationPopup());

    QFile log(VynDeskLogger::logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("Phone X"));
    EXPECT_FALSE(text.contains(passKey.toUtf8()));
}

// ---- tray relays and Dock icon ----

TEST_F(ConnectionRoadTest, TrayIconRelaysFollowTheMessageFlag) {
    auto controller = makeController();
    NotificationLog log({"TRAYICON_MESSAGE_CHANGE", "TRAYICON_NORMAL_CHANGE"});
    controller->changeTrayIconNormal();
    controller->changeTrayIconMessage();
    controller->setIsMessageIconTrayMenuReady(true);
    controller->changeTrayIconMessage();
    controller->changeTrayIconNormal();
    EXPECT_EQ(log.count("TRAYICON_MESSAGE_CHANGE"), 1);
    EXPECT_EQ(log.count("TRAYICON_NORMAL_CHANGE"), 1);
}

TEST_F(ConnectionRoadTest, DockIconNotificationUnhidesOpenWhenOnlyANoticeIsUp) {
    auto controller = makeController();
    QMenu menu;
    QAction* open = menu.addAction("Open");
    open->setVisible(false);
    core.setBarMenu(&menu);

    QWidget notice;
    notice.setProperty(kSkipDockCheckMarker, true);
    notice.show();
    NotificationCenter::defaultCenter().post("dockerIconActionStatus", {}, {{"actionStatus", 0}});
    EXPECT_TRUE(open->isVisible());
    EXPECT_EQ(core.activations, 0);

    // An ordinary window up: nothing changes.
    open->setVisible(false);
    QWidget ordinary;
    ordinary.show();
    NotificationCenter::defaultCenter().post("dockerIconActionStatus", {}, {{"usbStatus", 1}});
    EXPECT_FALSE(open->isVisible());

    // "actionStatus" set: the application comes to the front.
    NotificationCenter::defaultCenter().post("dockerIconActionStatus", {},
                                             {{"actionStatus", 1}, {"usbStatus", 1}});
    EXPECT_EQ(core.activations, 1);
    core.setBarMenu(nullptr);
}

}  // namespace
