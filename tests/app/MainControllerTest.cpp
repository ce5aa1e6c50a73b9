// The main controller's life cycle and mode machine with the main channel, the mode
// controllers and the windows played by fakes.
#include <gtest/gtest.h>

#include <optional>

#include <thread>

#include "AppTestSupport.h"
#include "app/MTAppDelegate.h"
#include "foundation/NotificationCenter.h"

namespace {

class FakePhone : public LoomWirePhoneServices {
public:
    bool incoming = false;
    bool isIncomingCall() const override { return incoming; }
};

struct ModeCase {
    const char* name;
    int from;           // the mode reached before the event
    bool ptlRequested;  // screen sharing was asked for on the way (isStartedPTLMode)
    bool incomingCall;  // a call rings when the event comes
    int windowState;    // the phone-screen window's state when the event comes
    int to;             // setMainState(to)
    int expectState;
    std::vector<QString> expectWindowCalls;
    std::vector<bool> expectScreens;  // keyboard/mouse virtual screens switched on/off
    int expectPTLRequests;            // enablePTL sent to the phone
    bool expectStartedPTLMode;
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class ModeMachineTest : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeMachineTest, TransitionHasTheTableEffects) {
    const ModeCase& c = GetParam();
    FakePhone phone;  // outlives the controller, which reads it until it has stopped
    ControllerFixture f;
    // The phone service is read through the services given at creation: rebuild with it.
    LoomWireServices services;
    services.session = &f.session;
    services.mainWindow = &f.mainWindow;
    services.connectivity = &f.connectivity;
    services.phone = &phone;
    f.controller = MTOperator::create<LoomWireMainController>(f.factory, services, f.settings);

    ASSERT_TRUE(f.connect());
    ASSERT_TRUE(f.confirmKMS());
    // Drive to the starting mode.
    if (c.from == LoomWireMainStatePTL) {
        phone.incoming = !c.ptlRequested;  // a ringing call keeps screen sharing unrequested
        f.controller->setMainState(LoomWireMainStatePTL);
        phone.incoming = false;
    } else if (c.from == LoomWireMainStateKMS) {
        if (c.ptlRequested) {
            f.controller->setMainState(LoomWireMainStatePTL);
        }
        f.controller->setMainState(LoomWireMainStateKMS);
    } else if (c.from == LoomWireMainStateConnected && c.ptlRequested) {
        f.controller->setMainState(LoomWireMainStatePTL);
        f.controller->setMainState(LoomWireMainStateConnected);
    }
    ASSERT_EQ(f.controller->mainState(), c.from);
    ASSERT_EQ(f.controller->isStartedPTLMode(), c.ptlRequested);
    f.session.calls.clear();
    f.factory.kmsScreens.clear();
    const int ptlRequestsBefore = f.factory.channelLog.enablePTL;
    phone.incoming = c.incomingCall;
    f.session.windowState = c.windowState;

    f.controller->setMainState(c.to);

    EXPECT_EQ(f.controller->mainState(), c.expectState);
    EXPECT_EQ(f.session.calls, c.expectWindowCalls);
    EXPECT_EQ(f.factory.kmsScreens, c.expectScreens);
    EXPECT_EQ(f.factory.channelLog.enablePTL - ptlRequestsBefore, c.expectPTLRequests);
    EXPECT_EQ(f.controller->isStartedPTLMode(), c.expectStartedPTLMode);
    EXPECT_EQ(f.controller->isKMSEnabled(), c.expectState == LoomWireMainStateKMS);
}

const QString kShow = QStringLiteral("show");
const QString kHide = QStringLiteral("hide");
const QString kClose = QStringLiteral("close");
const QString kSourceWorking = QStringLiteral("sourceWorking");

INSTANTIATE_TEST_SUITE_P(
    Table, ModeMachineTest,
    ::testing::Values(
        // from 3
        ModeCase{"connected_to_ptl_requests_screen_sharing", 3, false, false, 0, 1, 1, {}, {}, 1, true},
        ModeCase{"connected_to_ptl_with_a_call_shows_the_call", 3, false, true, 0, 1, 1, {}, {}, 0, false},
        ModeCase{"connected_to_ptl_again_shows_the_window", 3, true, false, 0, 1, 1, {kShow}, {}, 0, true},
        ModeCase{"connected_to_kms_enables_screens", 3, false, false, 0, 2, 2, {}, {true}, 0, false},
        ModeCase{"connected_to_none_does_nothing", 3, false, false, 0, 0, 0, {}, {}, 0, false},
        // from 1
        ModeCase{
            "ptl_to_kms_hides_window_and_enables_screens", 1, true, false, 0, 2, 2, {kHide}, {true}, 0, true},
        ModeCase{"ptl_never_requested_to_connected_closes_window",
                 1,
                 false,
                 false,
                 0,
                 3,
                 3,
                 {kClose},
                 {},
                 0,
                 false},
        ModeCase{"ptl_to_connected_hides_window", 1, true, false, 0, 3, 3, {kHide}, {}, 0, true},
        // from 2
        ModeCase{
            "kms_to_ptl_first_time_requests_screen_sharing", 2, false, false, 0, 1, 1, {}, {false}, 1, true},
        ModeCase{"kms_to_ptl_with_a_call_still_requests", 2, false, true, 0, 1, 1, {}, {false}, 1, true},
        ModeCase{"kms_to_ptl_again_disables_screens_then_shows",
                 2,
                 true,
                 false,
                 0,
                 1,
                 1,
                 {kShow},
                 {false},
                 0,
                 true},
        ModeCase{"kms_to_connected_disables_screens", 2, false, false, 0, 3, 3, {}, {false}, 0, false},
        // the same mode
        ModeCase{"same_mode_presses_source_working_when_in_use",
                 2,
                 false,
                 false,
                 3,
                 2,
                 2,
                 {kSourceWorking},
                 {},
                 0,
                 false},
        ModeCase{"same_mode_otherwise_changes_nothing", 2, false, false, 0, 2, 2, {}, {}, 0, false}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// ---- life cycle ----

TEST(MainControllerLifeTest, ChannelStartSetsConnectedAndAsksForKeyboardMouseEveryTime) {
    ControllerFixture f;
    std::vector<QVariantMap> connected;
    NotificationObserverSet observers;
    observers.add(LoomWireNotification::MenuBarShowConnectedPopup,
                  [&](const Notification& n) { connected.push_back(n.userInfo); });
    ASSERT_TRUE(f.connect(LoomWireConnectionTypeWifi));
    EXPECT_EQ(f.factory.channelLog.enableKMS, 1);
    // Not started until the first mode controller has started.
    EXPECT_EQ(f.controller->state(), MTOperator::SettingUp);
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected[0].value("MenuBarConnectionMethodKey").toString(), "MenuBarConnectionMethodWifi");
    EXPECT_EQ(connected[0].value("MenuBarConnectionModeKey").toString(), "MenuBarConnectionModePTL");
    EXPECT_EQ(connected[0].value("MenuBarDeviceNameKey").toString(), "Test Phone");
    EXPECT_EQ(f.controller->getDesiredMode(), "PTL");
    ASSERT_TRUE(f.confirmKMS());
    EXPECT_TRUE(f.controller->canSwitchMode());
    ASSERT_TRUE(f.confirmPTL());
    EXPECT_FALSE(f.controller->canSwitchMode());  // both run
}

TEST(MainControllerLifeTest, PhoneNotificationAsksForAttentionOnlyWhileNotificationsAreOn) {
    const QVariantMap message{{"DETAIL_MESSAGE", "1/&%com.android.mms/&%0/&%Ann/&%lunch?"},
                              {"NOTI_INITIAL", true}};
    struct Case {
        const char* name;
        std::optional<bool> setting;  // nothing: never set, which counts as on
        int requests;
    };
    for (const Case& c : {Case{"on", true, 1}, Case{"off", false, 0}, Case{"unset", std::nullopt, 1}}) {
        SCOPED_TRACE(c.name);
        ControllerFixture f;
        if (c.setting) {
            f.settings.setValue("IS_RECEIVED_NOTIFICATION", *c.setting);
        }
        ASSERT_TRUE(f.connect());
        f.controller->addNotificationWithMessage(message);
        EXPECT_EQ(f.mainWindow.attentionRequests, c.requests);
    }
}

TEST(MainControllerLifeTest, SavedSharingOptionGivesTheDesiredMode) {
    ControllerFixture f;
    f.settings.setValue(
        QStringLiteral("TLSettingStartModeList"),
        QVariantList{
            QVariantMap{{"TLDeviceUserFrendlyDisplayName", "Other"}, {"TLDeviceStartMode", "PTL"}},
            QVariantMap{{"TLDeviceUserFrendlyDisplayName", "Test Phone"}, {"TLDeviceStartMode", "KMS"}}});
    ASSERT_TRUE(f.connect());
    EXPECT_EQ(f.controller->getDesiredMode(), "KMS");
    // The phone's option moves to the front of the list.
    const QVariantList list = f.settings.value(QStringLiteral("TLSettingStartModeList")).toList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toMap().value("TLDeviceUserFrendlyDisplayName").toString(), "Test Phone");
}

TEST(MainControllerLifeTest, UsbDeviceIsOpenedAtStartAndClosedAtStop) {
    ControllerFixture f;
    ASSERT_TRUE(f.connect(LoomWireConnectionTypeUSB));
    EXPECT_EQ(f.connectivity.opened, 1);
    f.factory.channel->stop();
    ASSERT_TRUE(waitFor([&] { return f.controller->state() == MTOperator::Stopped; }));
    EXPECT_EQ(f.connectivity.closed, 1);
    EXPECT_EQ(f.session.statuses.back(), 4);
}

TEST(MainControllerLifeTest, ChannelEndStopsTheControllerAndLeavesNoModeBehind) {
    ControllerFixture f;
    ASSERT_TRUE(f.connect());
    ASSERT_TRUE(f.confirmKMS());
    f.controller->setMainState(LoomWireMainStateKMS);
    std::vector<QVariantMap> disconnected;
    NotificationObserverSet observers;
    observers.add(LoomWireNotification::MenuBarShowDisconnectedPopup,
                  [&](const Notification& n) { disconnected.push_back(n.userInfo); });
    // The channel ends without an error: the controller stops with "stopped unexpectedly".
    f.factory.channel->stop();
    ASSERT_TRUE(waitFor([&] { return f.controller->state() == MTOperator::Stopped; }));
    EXPECT_EQ(f.controller->mainState(), LoomWireMainStateNone);
    EXPECT_FALSE(f.controller->isKMSEnabled());
    EXPECT_EQ(f.factory.kms->state(), MTOperator::Stopped);
    EXPECT_EQ(f.controller->mainChannel(), nullptr);
    ASSERT_EQ(disconnected.size(), 1u);
    EXPECT_EQ(disconnected[0].value("MenuBarErrorKey").toMap().value("code").toInt(),
              MTOperatorErrorStoppedUnexpectedly);
}

TEST(MainControllerLifeTest, FailedModeControllerStopsTheControllerButANormalEndDoesNot) {
    ControllerFixture f;
    ASSERT_TRUE(f.connect());
    ASSERT_TRUE(f.confirmKMS());
    ASSERT_TRUE(f.confirmPTL());
    f.factory.ptl->stop();  // ends normally
    ASSERT_TRUE(waitFor([&] { return f.factory.ptl->state() == MTOperator::Stopped; }));
    EXPECT_EQ(f.controller->state(), MTOperator::Started);
    EXPECT_TRUE(f.controller->canSwitchMode());
    f.factory.kms->stopWithError(Error{"Test", 7, "broken"});
    ASSERT_TRUE(waitFor([&] { return f.controller->state() == MTOperator::Stopped; }));
}

TEST(MainControllerLifeTest, SecondKeyboardMouseConfirmationReplacesTheRunningController) {
    ControllerFixture f;
    ASSERT_TRUE(f.connect());
    ASSERT_TRUE(f.confirmKMS());
    auto first = f.factory.kms;
    f.controller->mainChannelDidEnableKMS(nullptr);
    ASSERT_TRUE(
        waitFor([&] { return f.factory.kms != first && f.factory.kms->state() == MTOperator::Started; }));
    EXPECT_EQ(first->state(), MTOperator::Stopped);
    EXPECT_EQ(f.controller->state(), MTOperator::Started);
    EXPECT_EQ(f.factory.kmsMade, 2);
}

TEST(MainControllerLifeTest, OnlyAKeyboardMouseControllerAskedForLaterTakesThePhoneScreenWindowsPlace) {
    ControllerFixture f;
    // The connection's keyboard/mouse controller finishes starting after screen sharing has.
    f.factory.configureMode = [](FakeChild& c) { c.autoStart = c.className() != "FakeKMS"; };
    ASSERT_TRUE(f.connect());
    f.controller->mainChannelDidEnableKMS(nullptr);
    ASSERT_TRUE(f.confirmPTL());
    ASSERT_EQ(f.controller->state(), MTOperator::Started);
    f.factory.kms->finishStart();  // the main controller hears of it before this returns
    ASSERT_EQ(f.factory.kms->state(), MTOperator::Started);
    EXPECT_EQ(f.factory.ptlController->outPTLWindowCount, 0) << "the window stays while mirroring";
    // The phone confirms keyboard/mouse sharing again: the new controller takes the window's place.
    f.factory.configureMode = nullptr;
    f.controller->mainChannelDidEnableKMS(nullptr);
    ASSERT_TRUE(
        waitFor([&] { return f.factory.kmsMade == 2 && f.factory.kms->state() == MTOperator::Started; }));
    EXPECT_EQ(f.factory.ptlController->outPTLWindowCount, 1);
}

TEST(MainControllerLifeTest, SwitchModeTogglesBetweenScreenSharingAndKeyboardMouse) {
    ControllerFixture f;
    ASSERT_TRUE(f.connect());
    ASSERT_TRUE(f.confirmKMS());
    f.controller->switchMode();
    EXPECT_EQ(f.controller->mainState(), LoomWireMainStatePTL);
    f.controller->switchMode();
    EXPECT_EQ(f.controller->mainState(), LoomWireMainStateKMS);
    EXPECT_EQ(f.mainWindow.kmsButtonTitle, "TLK_KMS_DISABLE");
    // Closing the phone-screen window in screen sharing goes back to "connected".
    f.controller->switchMode();
    f.controller->handlePTLWindowState();
    EXPECT_EQ(f.controller->mainState(), LoomWireMainStateConnected);
}

TEST(MainControllerLifeTest, StopAskedOnAnotherThreadRunsEveryHookOnTheMainThread) {
    ControllerFixture f;
    ASSERT_TRUE(f.connect());
    ASSERT_TRUE(f.confirmKMS());
    auto kms = f.factory.kms;
    auto channel = f.factory.channel;
    kms->hookThreads.clear();
    channel->hookThreads.clear();
    std::thread([&] { f.controller->stop(); }).join();
    ASSERT_TRUE(waitFor([&] { return f.controller->state() == MTOperator::Stopped; }));
    const Qt::HANDLE main = QThread::currentThreadId();
    ASSERT_FALSE(kms->hookThreads.empty());
    for (auto t : kms->hookThreads) {
        EXPECT_EQ(t, main);
    }
    for (auto t : channel->hookThreads) {
        EXPECT_EQ(t, main);
    }
}

// ---- sleep and wake (the notifications the delegate's logind monitor posts) ----

TEST(MainControllerSleepTest, WakeAfterSleepRestartsTheUsbSearchOnceWhenStartAtLoginIsSet) {
    ControllerFixture f;
    f.settings.setValue(QStringLiteral("StartAtLogIn"), true);
    // Observers are installed at the first stop, and only once however many stops follow.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(f.connect());
        f.factory.channel->stop();
        ASSERT_TRUE(waitFor([&] { return f.controller->state() == MTOperator::Stopped; }));
    }
    auto& center = NotificationCenter::defaultCenter();
    center.post(LoomWireNotification::WorkspaceWillSleep);
    EXPECT_TRUE(f.controller->isSleepFound());
    center.post(LoomWireNotification::WorkspaceDidWake);
    center.post(LoomWireNotification::WorkspaceDidWake);  // a second wake finds no sleep
    EXPECT_TRUE(f.controller->isRestartScheduled());
    ASSERT_TRUE(waitFor([&] { return f.mainWindow.restartFirstLaunchCount > 0; }, 15000));
    drainQueued();
    EXPECT_EQ(f.mainWindow.restartFirstLaunchCount, 1);
    EXPECT_EQ(f.mainWindow.showWindowCount, 1);
    EXPECT_EQ(f.mainWindow.returnFromSleepCount, 1);
}

TEST(MainControllerSleepTest, WakeWithoutSleepSchedulesNothing) {
    ControllerFixture f;
    ASSERT_TRUE(f.connect());
    f.factory.channel->stop();
    ASSERT_TRUE(waitFor([&] { return f.controller->state() == MTOperator::Stopped; }));
    NotificationCenter::defaultCenter().post(LoomWireNotification::WorkspaceDidWake);
    EXPECT_FALSE(f.controller->isRestartScheduled());
}

TEST(MainControllerSleepTest, WakeRestartWithoutStartAtLoginOnlyResets) {
    ControllerFixture f;
    f.settings.setValue(QStringLiteral("StartAtLogIn"), false);
    f.controller->receiveSleepNote(QStringLiteral("sleep"));
    f.controller->receiveWakeNote();
    ASSERT_TRUE(waitFor([&] { return f.mainWindow.returnFromSleepCount == 1; }, 15000));
    EXPECT_EQ(f.mainWindow.restartFirstLaunchCount, 0);
}

// ---- quit (the delegate's deferred termination) ----

struct QuitFixture : ControllerFixture {
    MTAppDelegate delegate{*controller, LoomWireServices{}, settings};
    bool terminated = false;
    QuitFixture() {
        QObject::connect(&delegate, &MTAppDelegate::terminated, [this] { terminated = true; });
        delegate.startLoomWire();  // the delegate becomes the main controller's parent
    }
};

TEST(DeferredQuitTest, QuitWhileIdleEndsAtOnce) {
    QuitFixture f;
    f.delegate.terminate();
    EXPECT_TRUE(f.terminated);
}

TEST(DeferredQuitTest, QuitWhileConnectedWaitsForALateChild) {
    QuitFixture f;
    f.factory.configureMode = [](FakeChild& c) { c.answersGraceStop = false; };
    ASSERT_TRUE(f.connect());
    ASSERT_TRUE(f.confirmKMS());
    f.delegate.terminate();
    EXPECT_FALSE(f.terminated);
    EXPECT_TRUE(f.delegate.isTerminationPending());
    // The child answers late, inside the bound: the quit follows its stop.
    f.factory.kms->stop();
    ASSERT_TRUE(waitFor([&] { return f.terminated; }));
    EXPECT_EQ(f.controller->state(), MTOperator::Stopped);
}

TEST(DeferredQuitTest, QuitWhileConnectedEndsAtTheBoundWhenAChildNeverAnswers) {
    QuitFixture f;
    f.factory.configureMode = [](FakeChild& c) {
        c.answersGraceStop = false;
        c.neverStops = true;
    };
    ASSERT_TRUE(f.connect());
    ASSERT_TRUE(f.confirmKMS());
    f.delegate.terminate();
    EXPECT_FALSE(f.terminated);
    ASSERT_TRUE(waitFor([&] { return f.terminated; }, 20000));
    f.factory.kms->neverStops = false;  // let the fixture tear down
}

TEST(DeferredQuitTest, StopWithoutPendingQuitDoesNotEndTheApplication) {
    QuitFixture f;
    ASSERT_TRUE(f.connect());
    f.factory.channel->stop();
    ASSERT_TRUE(waitFor([&] { return f.controller->state() == MTOperator::Stopped; }));
    drainQueued();
    EXPECT_FALSE(f.terminated);
}

TEST(DeferredQuitTest, SleepOverUsbStopsTheControllerAndOverWifiSendsTheFinishMessage) {
    {
        QuitFixture f;
        ASSERT_TRUE(f.connect(LoomWireConnectionTypeUSB));
        ASSERT_TRUE(f.confirmKMS());
        f.delegate.receiveSleepNote();
        ASSERT_TRUE(waitFor([&] { return f.controller->state() == MTOperator::Stopped; }));
        EXPECT_EQ(f.factory.channelLog.postFinishApp, 0);
        EXPECT_FALSE(f.terminated);
    }
    {
        QuitFixture f;
        ASSERT_TRUE(f.connect(LoomWireConnectionTypeWifi));
        ASSERT_TRUE(f.confirmKMS());
        f.delegate.receiveSleepNote();
        EXPECT_EQ(f.factory.channelLog.postFinishApp, 1);
        EXPECT_EQ(f.controller->state(), MTOperator::Started);
    }
}

}  // namespace
