// The status item: icon and items by mode and firewall, the message icon, its actions, and the
// notices with their texts and timings (the clock is the test's).
#include <QScreen>
#include <thread>

#include "DashboardTestSupport.h"
#include "connectivity/MTLConnectivityOperator.h"
#include "dashboard/MenuBarController.h"
#include "foundation/Bundle.h"
#include "foundation/ForwardWaiter.h"
#include "stream/StreamRecords.h"
#include "support/TestSupport.h"

namespace {

class MenuBarTest : public DashboardFixture {
protected:
    void SetUp() override {
        DashboardFixture::SetUp();
        mwc = makeController();
    }
    std::unique_ptr<MenuBarController> makeMenuBar() {
        return std::make_unique<MenuBarController>(services, *mwc, *settings);
    }
    static QStringList items(const MenuBarController& bar) {
        QStringList names;
        for (QAction* a : bar.barMenu()->actions()) {
            names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        }
        return names;
    }
    static QAction* item(const MenuBarController& bar, const QString& name) {
        for (QAction* a : bar.barMenu()->actions()) {
            if (a->objectName() == name) {
                return a;
            }
        }
        return nullptr;
    }
    static QString noticeText(const MenuBarController& bar) {
        return bar.attachedWindow() ? bar.attachedWindow()->text() : QString();
    }

    std::unique_ptr<LoomWireMainWindowController> mwc;
};

TEST_F(MenuBarTest, IconAndItemsFollowTheMode) {
    const QStringList withOpen{"Open", "-", "Preferences", "-", "Exit"};
    const QStringList withoutOpen{"-", "Preferences", "-", "Exit"};
    struct {
        int mode;
        const char* icon;
        QStringList items;
    } const cases[] = {
        {0, "tray_icon_disconnect", withOpen},
        {1, "tray_icon_normal", withoutOpen},
        {2, "tray_icon_normal", withOpen},
        {3, "tray_icon_normal", withOpen},
    };
    auto bar = makeMenuBar();
    NotificationLog log({"UPDATE_WINDOWMENU"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        log.posted.clear();
        core.setMainState(c.mode);
        EXPECT_EQ(bar->iconName(), c.icon);
        EXPECT_EQ(items(*bar), c.items);
        ASSERT_EQ(log.count("UPDATE_WINDOWMENU"), 1);
        EXPECT_EQ(std::any_cast<int>(log.posted.front().object), bar->connectionType());
        EXPECT_FALSE(bar->statusItem().icon().isNull());
    }
    // A mode beyond 3 changes nothing.
    core.setMainState(9);
    EXPECT_EQ(items(*bar), withOpen);

    // No mode while the phone's connection is up (a screen-sharing session ended with its
    // window): the icon follows the connection.
    core.recordPresent = true;
    core.channelState = MTOperator::Started;
    core.setMainState(0);
    EXPECT_EQ(bar->iconName(), "tray_icon_normal");
    EXPECT_EQ(items(*bar), withOpen);
    core.channelState = MTOperator::Stopped;
    core.setMainState(1);
    core.setMainState(0);
    EXPECT_EQ(bar->iconName(), "tray_icon_disconnect") << "a record whose channel is not up yet";
    core.recordPresent = false;

    // Types set directly: 1, 4 without a blocked firewall, and an unknown one.
    bar->setUpBarMenuWithConnectionType(1);
    EXPECT_EQ(bar->iconName(), "tray_icon_disconnect");
    EXPECT_EQ(items(*bar), withoutOpen);
    bar->setUpBarMenuWithConnectionType(4);
    EXPECT_EQ(bar->iconName(), "tray_icon_error");
    EXPECT_EQ(items(*bar), withoutOpen);
    bar->setUpBarMenuWithConnectionType(7);
    EXPECT_EQ(bar->iconName(), "tray_icon_disconnect");
    EXPECT_EQ(items(*bar), withoutOpen);
    EXPECT_EQ(item(*bar, "Open"), nullptr);
    EXPECT_EQ(item(*bar, "Exit")->text(), "Exit");
}

TEST_F(MenuBarTest, EveryTrayIconResolvesAtOneAndTwoTimes) {
    for (const char* name :
         {"tray_icon_normal", "tray_icon_message", "tray_icon_error", "tray_icon_disconnect"}) {
        SCOPED_TRACE(name);
        const QImage one = Bundle::mainBundleEx().imageNamed(name);
        const QImage two = Bundle::mainBundleEx().imageNamed(QString(name) + "@2x");
        ASSERT_FALSE(one.isNull());
        ASSERT_FALSE(two.isNull());
        EXPECT_EQ(two.size(), one.size() * 2);
    }
}

TEST_F(MenuBarTest, ShortcutChangeRebuildsExceptInModeThree) {
    auto bar = makeMenuBar();
    core.state = 1;
    NotificationCenter::defaultCenter().post("UpdateMenuForShortCutNotification");
    EXPECT_EQ(bar->connectionType(), 2);
    core.state = 3;
    bar->setUpBarMenuWithConnectionType(0);
    NotificationCenter::defaultCenter().post("UpdateMenuForShortCutNotification");
    EXPECT_EQ(bar->connectionType(), 0);
}

TEST_F(MenuBarTest, BlockedFirewallShowsTheErrorMenuAndNotice) {
    system.blocked = true;
    auto bar = makeMenuBar();
    EXPECT_TRUE(bar->isFirewallOn());
    EXPECT_EQ(bar->iconName(), "tray_icon_error");
    EXPECT_EQ(items(*bar), (QStringList{"ResolveError", "-", "Exit"}));
    EXPECT_EQ(item(*bar, "ResolveError")->text(), "Resolve error");
    EXPECT_EQ(noticeText(*bar), "A firewall is blocking Torvane Vyn. Allow it to connect to your phone.");
    item(*bar, "ResolveError")->trigger();  // logs only
}

// The application started before the USB service: the status item says the service is not
// running and how to start it, through every mode change, until the service answers.
TEST_F(MenuBarTest, MissingUsbServiceIsSaidWithHowToStartItUntilItAnswers) {
    auto bar = makeMenuBar();
    core.setMainState(0);
    const QString address = QStringLiteral("127.0.0.1:50912");
    const QString said = QStringLiteral(
        "The USB service is not running (nothing answers at 127.0.0.1:50912). Start it with: systemctl "
        "--user start tl_conn_service2");
    auto report = [&](bool running) {
        NotificationCenter::defaultCenter().post(MTLConnectivityUSBServiceStatusNotification, {},
                                                 {{"running", running}, {"address", address}});
    };
    report(false);
    const QStringList missing{"USBServiceStatus", "-", "Open", "-", "Preferences", "-", "Exit"};
    EXPECT_EQ(bar->usbServiceMissingAt(), address);
    EXPECT_EQ(bar->iconName(), "tray_icon_error");
    EXPECT_EQ(items(*bar), missing);
    ASSERT_NE(item(*bar, "USBServiceStatus"), nullptr);
    EXPECT_EQ(item(*bar, "USBServiceStatus")->text(),
              "USB service not running: systemctl --user start tl_conn_service2");
    EXPECT_FALSE(item(*bar, "USBServiceStatus")->isEnabled());
    EXPECT_EQ(bar->statusItem().toolTip(), "Torvane Vyn\n" + said);
    EXPECT_EQ(noticeText(*bar), said);
    // Said once: the operator's next reports of the same change nothing.
    timer.advance(MenuBarController::kNoticeSeconds);
    report(false);
    EXPECT_EQ(noticeText(*bar), "");
    // A mode change keeps it.
    core.setMainState(2);
    EXPECT_EQ(items(*bar), missing);
    EXPECT_EQ(bar->iconName(), "tray_icon_error");

    report(true);
    EXPECT_EQ(bar->usbServiceMissingAt(), "");
    EXPECT_EQ(bar->iconName(), "tray_icon_normal");
    EXPECT_EQ(items(*bar), (QStringList{"Open", "-", "Preferences", "-", "Exit"}));
    EXPECT_EQ(bar->statusItem().toolTip(), "Torvane Vyn");
}

// A phone's forward waits because another program holds its local port: the status item names
// the port (a notice once, an item and a tool-tip line while it is held), and forgets it when
// the forward opens.
TEST_F(MenuBarTest, HeldLocalPortIsNamedOnceUntilItsForwardOpens) {
    auto bar = makeMenuBar();
    core.setMainState(0);
    const QString said =
        "Port 15000 is held by another program: the phone's connection waits until that program frees it.";
    auto report = [&](int port, bool held) {
        NotificationCenter::defaultCenter().post(ForwardPortHeldNotification, {},
                                                 {{"port", port}, {"held", held}});
    };
    report(15000, true);
    EXPECT_EQ(bar->heldPorts(), QList<int>{15000});
    EXPECT_EQ(items(*bar), (QStringList{"ForwardPortHeld", "-", "Open", "-", "Preferences", "-", "Exit"}));
    ASSERT_NE(item(*bar, "ForwardPortHeld"), nullptr);
    EXPECT_EQ(item(*bar, "ForwardPortHeld")->text(), said);
    EXPECT_FALSE(item(*bar, "ForwardPortHeld")->isEnabled());
    EXPECT_EQ(bar->statusItem().toolTip(), "Torvane Vyn\n" + said);
    EXPECT_EQ(noticeText(*bar), said);
    // Said once: another forward's report of the same port changes nothing.
    timer.advance(MenuBarController::kNoticeSeconds);
    report(15000, true);
    EXPECT_EQ(noticeText(*bar), "");
    // A second port is a second line; a mode change keeps both.
    report(7236, true);
    core.setMainState(2);
    EXPECT_EQ(bar->heldPorts(), (QList<int>{15000, 7236}));
    EXPECT_EQ(items(*bar).count("ForwardPortHeld"), 2);

    report(15000, false);
    report(7236, false);
    EXPECT_TRUE(bar->heldPorts().isEmpty());
    EXPECT_EQ(items(*bar).count("ForwardPortHeld"), 0);
    EXPECT_EQ(bar->statusItem().toolTip(), "Torvane Vyn");
}

TEST_F(MenuBarTest, MessageIconComesAndGoesWithItsNotifications) {
    auto bar = makeMenuBar();
    NotificationCenter::defaultCenter().post("TRAYICON_MESSAGE_CHANGE");
    EXPECT_EQ(bar->iconName(), "tray_icon_message");
    EXPECT_TRUE(mwc->isMessageIconTrayMenuReady());
    NotificationCenter::defaultCenter().post("TRAYICON_NORMAL_CHANGE");
    EXPECT_EQ(bar->iconName(), "tray_icon_normal");
    EXPECT_FALSE(mwc->isMessageIconTrayMenuReady());
}

TEST_F(MenuBarTest, ExitRemovesTheWindowObserversAndQuits) {
    auto bar = makeMenuBar();
    item(*bar, "Exit")->trigger();
    EXPECT_EQ(core.terminations, 1);
    NotificationCenter::defaultCenter().post("DOWNLOADED_ICON");
    EXPECT_FALSE(mwc->isLoadedIcon());
}

TEST_F(MenuBarTest, StatusItemIsDisabledBetweenItsNotifications) {
    auto bar = makeMenuBar();
    NotificationCenter::defaultCenter().post("DISABLE_STATTUS_ITEM");
    EXPECT_FALSE(bar->isStatusItemEnabled());
    EXPECT_FALSE(bar->barMenu()->isEnabled());
    NotificationCenter::defaultCenter().post("ENABLE_STATTUS_ITEM");
    EXPECT_TRUE(bar->isStatusItemEnabled());
    EXPECT_TRUE(bar->barMenu()->isEnabled());
}

TEST_F(MenuBarTest, OpenShowsTheConnectByUsbViewWithoutAPhoneAndThePhoneWindowWithOne) {
    auto bar = makeMenuBar();
    NotificationLog log({"dockerIconActionStatus"});
    session.updateDue = true;
    settings->setValue("currentVersion", "0.0.9");
    bar->openPTLWindow();
    EXPECT_EQ(views.usbDisconnectViews, 1);
    EXPECT_EQ(session.opens, 0);
    ASSERT_EQ(log.count("dockerIconActionStatus"), 1);
    EXPECT_TRUE(log.posted.front().userInfo.value("usbStatus").toBool());
    EXPECT_TRUE(log.posted.front().userInfo.value("actionStatus").toBool());
    EXPECT_EQ(system.updateChecks, 1);
    EXPECT_FALSE(settings->contains("currentVersion"));

    session.updateDue = false;
    mwc->setUsbConnectedStatus(1);
    bar->openPTLWindow();
    EXPECT_EQ(session.opens, 1);
    mwc->setThreadOpen(true);
    bar->openPTLWindow();
    EXPECT_EQ(session.opens, 1);
    EXPECT_EQ(system.updateChecks, 1);
}

TEST_F(MenuBarTest, PreferencesShowTheDockIconCountTheWindowAndOpenTheSettings) {
    auto bar = makeMenuBar();
    NotificationLog log({"dockerIconActionStatus"});
    item(*bar, "Preferences")->trigger();
    item(*bar, "Preferences")->trigger();
    EXPECT_EQ(log.count("dockerIconActionStatus"), 2);
    EXPECT_EQ(settings->integerForKey("IS_DOCK_VIEW_HIDE"), 2);
    EXPECT_EQ(popups.preferences, 2);
}

// ---- notices ----

TEST_F(MenuBarTest, ConnectedNoticesSayHowAndCloseAfterThreeSeconds) {
    auto bar = makeMenuBar();
    struct {
        const char* method;
        const char* text;
        bool wifi;
    } const cases[] = {
        {"MenuBarConnectionMethodUSB", "Connected to Pixel via USB.", false},
        {"MenuBarConnectionMethodWifi",
         "Connected to Pixel via Wi-Fi.\n Keep both devices on the same network.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        NotificationCenter::defaultCenter().post(
            "MenuBarShowConnectedPopupNotification", {},
            {{"MenuBarDeviceNameKey", "Pixel"}, {"MenuBarConnectionMethodKey", c.method}});
        EXPECT_EQ(noticeText(*bar), c.text);
        EXPECT_TRUE(bar->isConnected());
        EXPECT_EQ(bar->isWiFi(), c.wifi);
        timer.advance(2.9);
        EXPECT_NE(bar->attachedWindow(), nullptr);
        timer.advance(0.1);
        EXPECT_EQ(bar->attachedWindow(), nullptr);
    }
}

TEST_F(MenuBarTest, NoticeHangsBelowTheTopRightOfTheScreenAndNeverTakesTheFocus) {
    auto bar = makeMenuBar();
    bar->showPopUpWithString("Connected to Pixel via USB.");
    MenuBarNotice* notice = bar->attachedWindow();
    ASSERT_NE(notice, nullptr);
    const QRect visible = QGuiApplication::screens().first()->availableGeometry();
    const QPoint anchor(visible.x() + visible.width() - notice->labelSize().width() / 2 - 10, visible.y());
    EXPECT_EQ(notice->anchorOn(QGuiApplication::screens().first()), anchor);
    EXPECT_EQ(notice->geometry().topLeft(), QPoint(anchor.x() - notice->width() / 2, anchor.y() + 5));
    EXPECT_LE(notice->labelSize().width(), 400);
    EXPECT_TRUE(notice->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(notice->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(notice->testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST_F(MenuBarTest, BlockedFirewallAtConnectionShowsItsNoticeThenTheConnectedOne) {
    auto bar = makeMenuBar();
    system.blocked = true;
    const QString firewall = "A firewall is blocking Torvane Vyn. Allow it to connect to your phone.";
    bar->showConnectedPopupWithNotification(
        {{"MenuBarDeviceNameKey", "Pixel"}, {"MenuBarConnectionMethodKey", "MenuBarConnectionMethodUSB"}});
    EXPECT_EQ(noticeText(*bar), firewall);
    timer.advance(2.99);
    EXPECT_EQ(noticeText(*bar), firewall);
    timer.advance(0.01);
    EXPECT_EQ(noticeText(*bar), "Connected to Pixel via USB.");
    timer.advance(2.99);
    EXPECT_EQ(noticeText(*bar), "Connected to Pixel via USB.");
    timer.advance(0.01);
    EXPECT_EQ(bar->attachedWindow(), nullptr);
}

TEST_F(MenuBarTest, DisconnectedNoticeComesOneSecondLaterAndOnlyWithAName) {
    auto bar = makeMenuBar();
    struct {
        QVariantMap info;
        const char* text;
    } const cases[] = {
        {{{"MenuBarDeviceNameKey", "Pixel"}, {"MenuBarErrorKey", 5}}, "Connection to Pixel has been lost."},
        {{{"MenuBarDeviceNameKey", "Pixel"}}, "Connection to Pixel will be closed."},
        {{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        popups = FakePopups{};
        popups.incomingCall = true;
        bar->showConnectedPopupWithNotification({{"MenuBarDeviceNameKey", "Pixel"}});
        bar->terminatePopUp();
        NotificationCenter::defaultCenter().post("MenuBarShowDisconnectedPopupNotification", {}, c.info);
        EXPECT_FALSE(bar->isConnected());
        timer.advance(0.99);
        EXPECT_EQ(bar->attachedWindow(), nullptr);
        timer.advance(0.01);
        EXPECT_EQ(noticeText(*bar), c.text);
        const bool named = c.text[0] != '\0';
        EXPECT_EQ(popups.indicatorClosed, named ? 1 : 0);
        EXPECT_EQ(popups.callBubbleEnded, named ? 1 : 0);
        timer.advance(3.0);
    }
}

TEST_F(MenuBarTest, NewerNoticeReplacesTheOlderAndKeepsItsOwnTime) {
    auto bar = makeMenuBar();
    bar->showPopUpWithString("first");
    QPointer<MenuBarNotice> first = bar->attachedWindow();
    timer.advance(2.0);
    bar->showPopUpWithString("second");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    timer.advance(1.5);  // past the first one's end
    EXPECT_EQ(noticeText(*bar), "second");
    timer.advance(1.5);
    EXPECT_EQ(bar->attachedWindow(), nullptr);
}

TEST_F(MenuBarTest, WeakLinkNoticeOnlyOnWifiAtTwoHundredAndOne) {
    auto bar = makeMenuBar();
    struct {
        int lost;
        const char* method;
        bool shown;
    } const cases[] = {
        {200, "MenuBarConnectionMethodWifi", false}, {201, "MenuBarConnectionMethodWifi", true},
        {255, "MenuBarConnectionMethodWifi", true},  {200, "MenuBarConnectionMethodUSB", false},
        {201, "MenuBarConnectionMethodUSB", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lost << " " << c.method);
        bar->showConnectedPopupWithNotification(
            {{"MenuBarDeviceNameKey", "Pixel"}, {"MenuBarConnectionMethodKey", c.method}});
        bar->terminatePopUp();
        auto ind = std::make_shared<Rtcp_Ind>();
        ind->rr_fraction_lost = static_cast<uint8_t>(c.lost);
        NotificationCenter::defaultCenter().post("RTCP_Ind", ind);
        EXPECT_EQ(noticeText(*bar), c.shown ? "The Wi-Fi connection is weak." : "");
    }
    // Posted on the RTCP thread: shown on the main thread.
    bar->showConnectedPopupWithNotification(
        {{"MenuBarDeviceNameKey", "Pixel"}, {"MenuBarConnectionMethodKey", "MenuBarConnectionMethodWifi"}});
    bar->terminatePopUp();
    std::thread rtcp([] {
        auto ind = std::make_shared<Rtcp_Ind>();
        ind->rr_fraction_lost = 230;
        NotificationCenter::defaultCenter().post("RTCP_Ind", ind);
    });
    rtcp.join();
    EXPECT_TRUE(waitFor([&] { return bar->attachedWindow() != nullptr; }, 5000));
    EXPECT_EQ(noticeText(*bar), "The Wi-Fi connection is weak.");
}

TEST_F(MenuBarTest, HotspotNoticesComeOneSecondLater) {
    auto bar = makeMenuBar();
    NotificationCenter::defaultCenter().post("EnableHotspot");
    EXPECT_EQ(bar->attachedWindow(), nullptr);
    timer.advance(1.0);
    EXPECT_EQ(noticeText(*bar), "Connected to the phone's hotspot.");
    NotificationCenter::defaultCenter().post("DisableHotspot");
    timer.advance(1.0);
    EXPECT_EQ(noticeText(*bar), "Disconnected from the phone's hotspot.");
}

// The delays run on a timer that outlives the status item: a notice still to come when it goes
// must be withdrawn with it, or it would be shown by an object that no longer exists (as when the
// application is composed a second time in one process).
TEST_F(MenuBarTest, NoticesStillToComeGoWithTheStatusItem) {
    struct {
        const char* name;
        bool firewallBlocked;
        std::function<void(MenuBarController&)> schedule;
    } const cases[] = {
        {"shown notice's end", false, [](MenuBarController& bar) { bar.showPopUpWithString("shown"); }},
        {"disconnected notice", false,
         [](MenuBarController&) {
             NotificationCenter::defaultCenter().post("MenuBarShowDisconnectedPopupNotification", {},
                                                      {{"MenuBarDeviceNameKey", "Pixel"}});
         }},
        {"hotspot on", false,
         [](MenuBarController&) { NotificationCenter::defaultCenter().post("EnableHotspot"); }},
        {"hotspot off", false,
         [](MenuBarController&) { NotificationCenter::defaultCenter().post("DisableHotspot"); }},
        {"connected notice after the firewall's", true,
         [](MenuBarController& bar) {
             bar.showConnectedPopupWithNotification({{"MenuBarDeviceNameKey", "Pixel"}});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        system.blocked = c.firewallBlocked;
        auto bar = makeMenuBar();
        c.schedule(*bar);
        EXPECT_GT(timer.pendingCount(), 0u);
        bar.reset();
        EXPECT_EQ(timer.pendingCount(), 0u);
        timer.advance(10.0);
    }
}

}  // namespace
