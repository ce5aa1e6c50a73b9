// The pass-key window on its own: every way of leaving it and the one answer each gives (only
// OK confirms; closing, Escape and the answer time refuse), the question's layout by the length
// of the phone's name, plain-text names, and the device-switch question and its OK.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QKeyEvent>
#include <functional>

#include "PopupTestSupport.h"
#include "mainchannel/CryptoppUtil.h"
#include "widgets/AuthenticationWindowController.h"
#include "widgets/DeviceAppLauncher.h"
#include "widgets/ScanForOtherDevicesWindowController.h"

namespace {

struct TagRecorder : AuthenticationWindowControllerDelegate {
    QList<int> tags;
    void popUpDidCloseWithTag(int tag) override { tags << tag; }
};

class PassKeyWindow : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    AuthenticationWindowController* open(const QString& name, const QString& key = "482913") {
        auto* window = new AuthenticationWindowController();
        window->setPassKey(key);
        window->setDeviceName(name);
        window->setDelegate(&recorder);
        window->showWindow();
        return window;
    }

    FakePopupServices services;
    TagRecorder recorder;
};

TEST_F(PassKeyWindow, OnlyOkConfirmsEveryOtherWayOutRefusesOnce) {
    struct Case {
        const char* name;
        std::function<void(AuthenticationWindowController*)> leave;
        QList<int> tags;
    };
    const std::vector<Case> cases = {
        {"OK", [](auto* w) { w->okButton()->click(); }, {1}},
        {"Cancel", [](auto* w) { w->CancelButton()->click(); }, {2}},
        {"close icon", [](auto* w) { w->closeIcon()->click(); }, {2}},
        {"window close button", [](auto* w) { w->close(); }, {2}},
        {"Escape",
         [](auto* w) {
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(w, &escape);
         },
         {2}},
        {"answer time", [](auto* w) { w->answerTimedOut(); }, {2}},
        {"connection ended", [](auto* w) { w->closeWithoutResult(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.tags.clear();
        QPointer<AuthenticationWindowController> window = open("Simulated Phone");
        EXPECT_TRUE(window->isVisible());
        c.leave(window);
        EXPECT_EQ(vec(recorder.tags), vec(c.tags));
        EXPECT_FALSE(window->isVisible());
        // Nothing after the answer gives a second one.
        window->okButton()->click();
        window->answerTimedOut();
        window->close();
        EXPECT_EQ(vec(recorder.tags), vec(c.tags));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(window);
    }
}

TEST_F(PassKeyWindow, TheAnswerTimeRefusesThroughTheEventLoop) {
    auto* window = new AuthenticationWindowController();
    window->setPassKey("1");
    window->setDelegate(&recorder);
    EXPECT_EQ(window->answerTimeoutMs(), 30000);
    window->setAnswerTimeoutMs(0);
    window->showWindow();
    EXPECT_TRUE(recorder.tags.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !recorder.tags.isEmpty(); }));
    EXPECT_EQ(vec(recorder.tags), std::vector<int>{2});
}

TEST_F(PassKeyWindow, AShortNameSharesTheFirstLineALongOneGetsItsOwn) {
    struct Case {
        QString name;
        bool ownLine;
    };
    for (const Case& c : {Case{"Fifteen chars..", false}, Case{"Sixteen chars...", true}}) {
        SCOPED_TRACE(c.name.toStdString());
        ASSERT_EQ(c.name.size(), c.ownLine ? 16 : 15);
        auto* window = open(c.name);
        const QString text = window->passKeyText()->text();
        EXPECT_TRUE(text.contains(c.name));
        EXPECT_EQ(text.contains("\n" + c.name), c.ownLine);
        EXPECT_TRUE(text.contains("30"));
        if (c.ownLine) {
            EXPECT_EQ(window->questionFrame().height(), 72);
        } else {
            EXPECT_EQ(window->questionFrame(), QRectF(18, 66, 324, 48));
            EXPECT_EQ(window->passKeyFrame().topLeft(), QPointF(18, 49));
        }
        EXPECT_EQ(window->passkeyLabel()->text(), "Pass key: 482913");
        window->closeWithoutResult();
    }
}

TEST_F(PassKeyWindow, ThePhonesNameIsShownAsPlainText) {
    auto* window = open("<img src=x>Phone");
    EXPECT_EQ(window->passKeyText()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(window->passKeyText()->text().contains("<img src=x>Phone"));
    EXPECT_EQ(window->passkeyLabel()->textFormat(), Qt::PlainText);
    window->closeWithoutResult();
}

class DeviceSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        window = std::make_unique<ScanForOtherDevicesWindowController>();
        window->setUsbDeviceName("Phone B");
        window->setSerialNumber("SERIAL-B");
        window->setModelName("TV-S200");
    }
    FakePopupServices services;
    std::unique_ptr<ScanForOtherDevicesWindowController> window;
};

TEST_F(DeviceSwitch, TheQuestionAndTheSwitchTypeFollowTheCurrentConnection) {
    struct Case {
        const char* name;
        int connectionType;
        QString currentSerial;
        bool samePhone;
        int changeConnectionType;
    };
    const QString hashB = CryptoppUtil::generateHashFromMacAddress("SERIAL-B");
    const Case cases[] = {
        {"same phone over Wi-Fi", 2, hashB, true, 1},
        {"other phone over Wi-Fi", 2, CryptoppUtil::generateHashFromMacAddress("SERIAL-A"), false, 2},
        {"same serial but USB", 1, hashB, false, 0},
        {"unhashed serial on Wi-Fi", 2, "SERIAL-B", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        services.connectionType = c.connectionType;
        services.serialNumber = c.currentSerial;
        services.changeConnectionTypes.clear();
        services.gracefulStops.clear();
        services.fullScreenVisible = true;
        services.returnSizes = 0;
        window->showWindow();
        EXPECT_EQ(services.returnSizes, 1) << "full screen is left first";
        EXPECT_TRUE(window->isShowWindow());
        const QString text = window->inforTextField()->text();
        if (c.samePhone) {
            EXPECT_EQ(text, "This phone is now attached by USB. Switch its connection from Wi-Fi to USB?");
        } else {
            EXPECT_EQ(text, "Phone B is attached by USB. End the current connection and connect to it?");
        }
        window->okButton()->click();
        EXPECT_EQ(vec(services.changeConnectionTypes), std::vector<int>{c.changeConnectionType});
        EXPECT_EQ(vec(services.gracefulStops), std::vector<double>{1.0});
        EXPECT_EQ(services.defaults.value("SwitchToUSBDevice"), true);
        EXPECT_EQ(
            services.defaults.value("CurrentDeviceInfo").toMap(),
            (QVariantMap{{"DeviceName", "Phone B"}, {"SerialNumber", hashB}, {"ModelName", "TV-S200"}}));
        EXPECT_FALSE(window->isShowWindow());
        EXPECT_FALSE(window->isVisible());
    }
    EXPECT_EQ(services.dashboardCloses, 4);
    EXPECT_EQ(vec(services.switchToUSB), std::vector<bool>({true, true, true, true}));
}

TEST_F(DeviceSwitch, CancelAndCloseLeaveTheConnectionAlone) {
    for (MTButton* button : {window->cancelButton(), window->closeButton()}) {
        window->showWindow();
        button->click();
        EXPECT_FALSE(window->isShowWindow());
        EXPECT_FALSE(window->isVisible());
    }
    EXPECT_TRUE(services.gracefulStops.isEmpty());
    EXPECT_TRUE(services.defaults.isEmpty());
}

TEST(DeviceAppLauncherTest, CountsPerLocationAboveFive) {
    DeviceAppLauncher launcher;
    const QVariant location = quint32(0x14200000);
    EXPECT_FALSE(launcher.checkLimitSendingCount(location));
    for (int i = 0; i < 5; ++i) {
        launcher.addLaunchedLocation(location);
    }
    EXPECT_FALSE(launcher.checkLimitSendingCount(location));
    launcher.addLaunchedLocation(location);
    EXPECT_TRUE(launcher.checkLimitSendingCount(location));
    EXPECT_FALSE(launcher.checkLimitSendingCount(quint32(0x14300000)));
    launcher.removeLaunchedLocation(location);
    EXPECT_FALSE(launcher.checkLimitSendingCount(location));
}

TEST(DeviceAppLauncherTest, OnlyTheFirstButtonOpensTheProductPageAndOnlyOverTheWeb) {
    ensureApp();
    RecordingServices services;
    DeviceAppLauncher launcher;
    launcher.someMethodDidEnd(DeviceAppLauncher::kFirstButtonReturn + 1, QUrl("https://example.com/app"));
    launcher.someMethodDidEnd(DeviceAppLauncher::kFirstButtonReturn, QUrl("file:///etc/passwd"));
    EXPECT_TRUE(services.opened.isEmpty());
    launcher.someMethodDidEnd(DeviceAppLauncher::kFirstButtonReturn, QUrl("https://example.com/app"));
    EXPECT_EQ(services.opened, QList<QUrl>{QUrl("https://example.com/app")});
}

}  // namespace
