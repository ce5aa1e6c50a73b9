// The incoming-call window offscreen: which view each presentation shows and whether it closes
// itself, the entry's road from "Ringing" through "Offhook" to "Idle", the caller fields for a
// named, a numbered and a withheld caller, the call timer, and what closing does.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QScreen>

#include "PhoneEventsTestSupport.h"
#include "phoneevents/BPIncomingCallWindowController.h"
#include "phoneevents/PhoneEventsServices.h"
#include "phoneevents/PhoneEventsText.h"
#include "phoneevents/RemoteCallController.h"
#include "phoneevents/TLBubblePopupButtonCell.h"
#include "phoneevents/TLBubblePopupView.h"
#include "widgets/MTButton.h"

namespace {

struct RecordingCalls : RemoteCallController {
    QStringList actions;
    void playTorvaneDefaultRinging(bool start) override {
        actions << QStringLiteral("ringing %1").arg(start);
    }
    void sendAcceptCallMessage() override { actions << "accept"; }
    void senRejectCallMessage() override { actions << "reject"; }
    void sendMessageWithPhoneNumberTextContent(const QString& n, const QString& t) override {
        actions << QStringLiteral("message %1: %2").arg(n, t);
    }
    void sendCallForwardingStart() override { actions << "forward start"; }
    void sendCallForwardingStop() override { actions << "forward stop"; }
};

struct RecordingCallServices : IncomingCallServices {
    bool tablet = false;
    bool bubble = false;
    bool toastHidden = true;
    bool canShowAfter = false;
    int state = 0;
    bool visited = false;
    bool onPhone = false;
    QStringList calls;
    bool isTabletMode() const override { return tablet; }
    bool isBubbleShowing() const override { return bubble; }
    void repositionBubble() override { calls << "reposition"; }
    void enableBubbleCallBackButton() override { calls << "enable call-back"; }
    bool isToastHidden() const override { return toastHidden; }
    void closeToastForCall() override { calls << "close toast"; }
    bool canShowToastAfter() const override { return canShowAfter; }
    int mainState() const override { return state; }
    bool pointerHasVisitedPhone() const override { return visited; }
    bool isPointerOnPhone() const override { return onPhone; }
    void showToast(Toast t) override { calls << QStringLiteral("toast %1").arg(static_cast<int>(t)); }
};

class IncomingCallWindowTest : public ::testing::Test {
protected:
    QCoreApplication* app = ensureTestApp();
    RecordingCalls calls;
    RecordingCallServices services;
    SteppedTimer timer;
    BPIncomingCallWindowController window{calls, &services, &timer};

    // The presentation views that are shown, by name.
    QStringList shownViews() const {
        QStringList shown;
        for (QWidget* v : {window.incomingcallView(), window.rejectWithMessageView(), window.voiceCallView(),
                           window.endCallView(), window.switchCallToPCView(), window.sentMessageSuccessView(),
                           window.incomingCallNotSupportCFView()}) {
            if (!v->isHidden()) {
                shown << v->objectName();
            }
        }
        return shown;
    }
    static CallInfo caller(const QString& name, const QString& number, bool handOver = true) {
        CallInfo info;
        info.incomingCallerName = name;
        info.incomingCallNumber = number;
        info.supportCallForward = handOver;
        return info;
    }
};

struct PresentationCase {
    int number;
    QStringList shown;
    bool closesItself;
    QStringList actions;  // with call audio on the desktop (isStartAE) as given
    bool startAE;
};

class PresentationTest : public IncomingCallWindowTest,
                         public ::testing::WithParamInterface<PresentationCase> {};

TEST_P(PresentationTest, ShowsItsViewAndClosesOnlyWhereItShould) {
    const auto& c = GetParam();
    calls.setIsStartAE(c.startAE);
    window.showBubblePopupView(c.number);
    EXPECT_TRUE(window.isShowingWindow());
    EXPECT_EQ(shownViews(), c.shown);
    EXPECT_EQ(calls.actions, c.actions);
    timer.advance(BPIncomingCallWindowController::kCloseDelaySeconds);
    EXPECT_EQ(window.isShowingWindow(), !c.closesItself);
    EXPECT_EQ(window.isVisible(), !c.closesItself);
}

INSTANTIATE_TEST_SUITE_P(
    Presentations, PresentationTest,
    ::testing::Values(PresentationCase{1, {"incomingcallView"}, false, {}, false},
                      PresentationCase{2, {"incomingcallView", "rejectWithMessageView"}, false, {}, false},
                      PresentationCase{3, {}, false, {}, false},
                      PresentationCase{4, {"voiceCallView"}, false, {"forward start"}, false},
                      PresentationCase{4, {"voiceCallView"}, false, {}, true},
                      PresentationCase{5, {"switchCallToPCView"}, false, {}, false},
                      PresentationCase{5, {"switchCallToPCView"}, false, {"forward stop"}, true},
                      PresentationCase{6, {"endCallView"}, true, {}, false},
                      PresentationCase{7, {"incomingCallNotSupportCFView"}, false, {}, false},
                      PresentationCase{8, {"sentMessageSuccessView"}, true, {}, false},
                      PresentationCase{9, {}, false, {}, false}));

TEST_F(IncomingCallWindowTest, SitsAtTheTopRightOfThePrimaryScreenAndPushesTheBubble) {
    services.bubble = true;
    services.toastHidden = false;
    window.showBubblePopupView(1);
    const QRect visible = QGuiApplication::screens().first()->availableGeometry();
    EXPECT_EQ(window.x(), visible.x() + visible.width() - window.width() - 6);
    EXPECT_EQ(window.y(), visible.y() + 6);
    EXPECT_EQ(services.calls, (QStringList{"reposition", "close toast"}));
    EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
}

TEST_F(IncomingCallWindowTest, CloseTimerIsReplacedStoppedAndFiresOnce) {
    window.showBubblePopupView(6);
    timer.advance(2.0);
    window.showBubblePopupView(8);  // a new start replaces the running one
    timer.advance(2.0);
    EXPECT_TRUE(window.isShowingWindow());
    timer.advance(1.0);
    EXPECT_FALSE(window.isShowingWindow());
    EXPECT_EQ(timer.pending(), 0u);

    window.showBubblePopupView(6);
    window.showBubblePopupView(3);  // 3 leaves it running
    window.showBubblePopupView(1);  // 1 stops it
    timer.advance(10.0);
    EXPECT_TRUE(window.isShowingWindow());
}

// ---- the entry ----

struct EntryCase {
    const char* name;
    bool handOver;
    bool acceptedOnDesktop;
    bool notOutGoing;
    bool supportCall;
    bool sourceWorking;
    bool tablet;
    QStringList states;
    QStringList shownAtEnd;
    bool showingAtEnd;
};

class EntryTest : public IncomingCallWindowTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryTest, StatesLeadToTheirPresentation) {
    const auto& c = GetParam();
    services.tablet = c.tablet;
    calls.setIsNotOutGoingCall(c.notOutGoing);
    calls.setIsSupportCall(c.supportCall);
    calls.setIsPTLSourceWorking(c.sourceWorking);
    for (const QString& s : c.states) {
        if (s == QLatin1String("accept")) {
            window.didClickAcceptCall();
            continue;
        }
        window.updatePopupViewWithCallInfo(caller("Ann", "5551234", c.handOver), s);
    }
    if (c.acceptedOnDesktop) {
        EXPECT_TRUE(window.isAcceptCallInPC());
    }
    EXPECT_EQ(shownViews(), c.shownAtEnd) << c.name;
    EXPECT_EQ(window.isShowingWindow(), c.showingAtEnd) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, EntryTest,
    ::testing::Values(
        EntryCase{
            "ringing", true, false, false, false, false, false, {"Ringing"}, {"incomingcallView"}, true},
        EntryCase{"ringing without hand-over",
                  false,
                  false,
                  false,
                  false,
                  false,
                  false,
                  {"Ringing"},
                  {"incomingCallNotSupportCFView"},
                  true},
        EntryCase{"accepted here",
                  true,
                  true,
                  false,
                  false,
                  false,
                  false,
                  {"Ringing", "accept", "Offhook"},
                  {"voiceCallView"},
                  true},
        EntryCase{"not outgoing",
                  true,
                  false,
                  true,
                  true,
                  false,
                  false,
                  {"Ringing", "Offhook"},
                  {"switchCallToPCView"},
                  true},
        EntryCase{"support, screen free",
                  true,
                  false,
                  false,
                  true,
                  false,
                  false,
                  {"Ringing", "Offhook"},
                  {"voiceCallView"},
                  true},
        EntryCase{"support, screen in use",
                  true,
                  false,
                  false,
                  true,
                  true,
                  false,
                  {"Ringing", "Offhook"},
                  {"switchCallToPCView"},
                  true},
        EntryCase{"no support",
                  true,
                  false,
                  false,
                  false,
                  false,
                  false,
                  {"Ringing", "Offhook"},
                  {"switchCallToPCView"},
                  true},
        EntryCase{"offhook without hand-over closes",
                  false,
                  false,
                  false,
                  true,
                  false,
                  false,
                  {"Ringing", "Offhook"},
                  {},
                  false},
        EntryCase{"connected then idle shows the end",
                  true,
                  false,
                  false,
                  true,
                  false,
                  false,
                  {"Ringing", "Offhook", "Idle"},
                  {"endCallView"},
                  true},
        EntryCase{
            "unanswered idle closes", true, false, false, true, false, false, {"Ringing", "Idle"}, {}, false},
        EntryCase{"unknown state does nothing",
                  true,
                  false,
                  false,
                  true,
                  false,
                  false,
                  {"Ringing", "Dialing"},
                  {"incomingcallView"},
                  true}),
    [](const auto& info) { return "Entry" + std::to_string(info.index); });

TEST_F(IncomingCallWindowTest, NotSupportedWordingFollowsTheDeviceKind) {
    for (bool tablet : {false, true}) {
        services.tablet = tablet;
        window.updatePopupViewWithCallInfo(caller("Ann", "1", false), QStringLiteral("Ringing"));
        EXPECT_EQ(window.notSupportCFContent()->text(),
                  PhoneEventsText::tlk(tablet ? "TLK_INCOMING_CALL_TABLET" : "TLK_INCOMING_CALL"));
    }
}

TEST_F(IncomingCallWindowTest, ConnectedCallEndsShowsTheEndForThreeSecondsThenCloses) {
    window.updatePopupViewWithCallInfo(caller("Ann", "1"), QStringLiteral("Ringing"));
    window.updatePopupViewWithCallInfo(caller("Ann", "1"), QStringLiteral("Offhook"));
    timer.advance(65.0);
    EXPECT_EQ(window.voicallTimer()->text(), QStringLiteral("00:01:05"));
    window.updatePopupViewWithCallInfo(caller("Ann", "1"), QStringLiteral("Idle"));
    EXPECT_FALSE(window.isCallConnected());
    timer.advance(2.9);
    EXPECT_TRUE(window.isShowingWindow());
    timer.advance(0.2);
    EXPECT_FALSE(window.isShowingWindow());
    EXPECT_EQ(window.voicallTimer()->text(), QStringLiteral("00:00:00"));
    EXPECT_EQ(timer.pending(), 0u);  // neither the close timer nor the call timer runs on
}

TEST_F(IncomingCallWindowTest, IdleAfterASentReplyLeavesTheSentNoticeToItsOwnTimer) {
    window.updatePopupViewWithCallInfo(caller("Ann", "5551234"), QStringLiteral("Ringing"));
    window.showRejectWithMessageView();
    EXPECT_FALSE(window.acceptButton()->isEnabled());
    window.RejectMessageButtonClick(window.rMeetingButton());
    EXPECT_TRUE(calls.actions.contains("message 5551234: " + PhoneEventsText::tlk("TLK_REJECT_MSG_MEETING")));
    window.updatePopupViewWithCallInfo(caller("Ann", "5551234"), QStringLiteral("Idle"));
    EXPECT_EQ(shownViews(), QStringList{"sentMessageSuccessView"});
    timer.advance(3.0);
    EXPECT_FALSE(window.isShowingWindow());
    EXPECT_FALSE(window.isRejectWithMessage());
}

// ---- caller fields ----

struct CallerCase {
    QString name;
    QString number;
    QString shownName;  // the name field's text ("*" the withheld text)
    bool numberShown;
    bool rejectTextShown;
    int viewHeight;
};

class CallerFieldsTest : public IncomingCallWindowTest, public ::testing::WithParamInterface<CallerCase> {};

TEST_P(CallerFieldsTest, NameNumberOrWithheld) {
    const auto& c = GetParam();
    window.updatePopupViewWithCallInfo(caller(c.name, c.number), QStringLiteral("Ringing"));
    const QString expected = c.shownName == "*" ? PhoneEventsText::tlk("TLK_INCOMINGCALL_CLIR") : c.shownName;
    EXPECT_EQ(window.incomingCallerName()->text(), expected);
    EXPECT_EQ(window.voiceCallCallerName()->text(), expected);
    EXPECT_EQ(window.endCallCallerName()->text(), expected);
    EXPECT_EQ(!window.incomingCallerNumber()->isHidden(), c.numberShown);
    EXPECT_EQ(!window.iRejectCallWithMessageText()->isHidden(), c.rejectTextShown);
    EXPECT_EQ(window.incomingcallView()->height(), c.viewHeight);
    EXPECT_EQ(window.incomingCallerName()->textFormat(), Qt::PlainText);
}

INSTANTIATE_TEST_SUITE_P(
    Callers, CallerFieldsTest,
    ::testing::Values(CallerCase{"Ann <b>", "5551234", "Ann <b>", true, true, 137},
                      CallerCase{"", "5551234", "5551234", false, true, 137},
                      // Longer than 32 bits: still a number, not withheld.
                      CallerCase{"", "+4915112345678", "+4915112345678", false, true, 137},
                      CallerCase{"", "", "*", true, false, 113}, CallerCase{"", "0", "*", true, false, 113}));

TEST_F(IncomingCallWindowTest, CallerPictureFallsBackToTheDefaultImage) {
    window.updateCallerPhoto(QByteArray("not an image"));
    EXPECT_EQ(window.callerImageName(), QStringLiteral("bubble_popup_image_default"));
    QImage img(4, 4, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    window.updateCallerPhoto(png);
    EXPECT_TRUE(window.callerImageName().isEmpty());
    EXPECT_FALSE(window.callerImage()->pixmap().isNull());
}

TEST(CallTimerFormatTest, HoursMinutesSecondsWithLeadingZeros) {
    const std::pair<qint64, const char*> cases[] = {
        {0, "00:00:00"}, {65, "00:01:05"}, {3599, "00:59:59"}, {3600, "01:00:00"}, {36000, "10:00:00"}};
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(BPIncomingCallWindowController::getFormattedString(seconds), QLatin1String(text))
            << seconds;
    }
}

// ---- closing ----

TEST_F(IncomingCallWindowTest, ClosingAWindowThatIsNotVisibleOnlyReleasesTheBubbleAndTheRinging) {
    services.bubble = true;
    window.updatePopupViewWithCallInfo(caller("Ann", "1"), QStringLiteral("Ringing"));
    window.hide();
    services.calls.clear();
    calls.actions.clear();
    window.terminateBubblePopup();
    EXPECT_EQ(services.calls, QStringList{"enable call-back"});
    EXPECT_EQ(calls.actions, QStringList{"ringing 0"});
    EXPECT_TRUE(window.callStateText().isEmpty());
    EXPECT_TRUE(window.isShowingWindow());  // nothing else changed
}

TEST_F(IncomingCallWindowTest, ClosingBringsThePointerToastBackInKeyboardMouseMode) {
    const struct {
        bool visited, onPhone;
        const char* toast;
    } cases[] = {{true, true, "toast 0"}, {true, false, "toast 1"}, {false, false, "toast 2"}};
    for (const auto& c : cases) {
        services.canShowAfter = true;
        services.state = 2;
        services.visited = c.visited;
        services.onPhone = c.onPhone;
        window.showBubblePopupView(1);
        services.calls.clear();
        window.terminateBubblePopup();
        EXPECT_TRUE(services.calls.contains(c.toast)) << c.toast;
        EXPECT_FALSE(window.isShowingWindow());
        EXPECT_FALSE(window.isAcceptCallInPC());
        EXPECT_EQ(window.callerImageName(), QStringLiteral("bubble_popup_image_default"));
    }
}

TEST_F(IncomingCallWindowTest, ButtonsReachTheCallController) {
    window.updatePopupViewWithCallInfo(caller("Ann", "1"), QStringLiteral("Ringing"));
    window.didClickAcceptCall();
    window.didClickRejectCall();
    window.didClickEndVoiCall();
    EXPECT_EQ(calls.actions, (QStringList{"accept", "reject", "reject", "forward stop"}));
    EXPECT_TRUE(window.isAcceptCallInPC());
    window.didClickSwitchCallToPhone();
    EXPECT_EQ(shownViews(), QStringList{"switchCallToPCView"});
    window.didClickSwitchCallToPC();
    EXPECT_EQ(shownViews(), QStringList{"voiceCallView"});
}

// The call's buttons are the bubble's coloured buttons, titled, on the bubble's skin views.
TEST_F(IncomingCallWindowTest, CallButtonsAreGreenOrRedOnTheBubbleSkin) {
    const std::pair<const char*, int> buttons[] = {{"acceptButton", TLBubblePopupButtonCell::Green},
                                                   {"switchToPhoneButton", TLBubblePopupButtonCell::Green},
                                                   {"switchCallToPCButton", TLBubblePopupButtonCell::Green},
                                                   {"rejectButton", TLBubblePopupButtonCell::Red},
                                                   {"endVoiceCallButton", TLBubblePopupButtonCell::Red}};
    for (const auto& [name, type] : buttons) {
        SCOPED_TRACE(name);
        auto* b = window.findChild<MTButton*>(QLatin1String(name));
        ASSERT_NE(b, nullptr);
        auto* cell = b->cellAs<TLBubblePopupButtonCell>();
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->bubblePopupButtonType(), type);
        EXPECT_FALSE(cell->title().isEmpty()) << "the title is drawn by the cell";
    }
    EXPECT_EQ(window.acceptButton()->cell()->title(), PhoneEventsText::tlk("TLK_NOTIFICATION_CALL_ACCEPT"));
    EXPECT_NE(qobject_cast<TLBubblePopupView*>(window.incomingcallView()), nullptr);
    EXPECT_NE(qobject_cast<TLBubblePopupView*>(window.voiceCallView()), nullptr);
}

}  // namespace
