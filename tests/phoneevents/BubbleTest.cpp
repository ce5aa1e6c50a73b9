// The notification bubble: placement at the top right of the screen holding the pointer (lower
// while a call window shows), its views' time-outs on a stepped timer, reply stopping the
// time-out, the actions' requests, blocking, and that showing it never takes the focus.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "PhoneEventsTestSupport.h"
#include "phoneevents/BPNotificationsWindowController.h"

namespace {

std::shared_ptr<TLNotification> notice(int type, const QString& package = "com.example.chat") {
    auto n = std::make_shared<TLNotification>();
    n->notiType = type;
    n->packageName = package;
    n->title = "<b>Bob</b>";
    n->description = "<i>see you</i>";
    n->idNotify = "thread-7";
    n->appName = "Chat";
    n->setSubNotifies({{{"MESSAGE_ID", "m-42"}}});
    return n;
}

class BubbleTest : public ::testing::Test {
protected:
    QCoreApplication* app = ensureTestApp();
    RecordingMainController main;
    RecordingWindows windows;
    SteppedTimer timer;
    BPNotificationsWindowController bubble{{&main, &windows, &timer}};
    QRect visible() const {
        QScreen* s = QGuiApplication::screenAt(QCursor::pos());
        return (s ? s : QGuiApplication::primaryScreen())->availableGeometry();
    }
};

TEST_F(BubbleTest, SitsAtTheTopRightAndLowerWhileACallShows) {
    bubble.setNotiInfo(notice(1));
    bubble.showBubblePopupViewWithViewID(BPNotificationsWindowController::QuickReplyView);
    ASSERT_TRUE(bubble.isShowingWindow());
    EXPECT_EQ(bubble.x(), visible().right() + 1 - bubble.width() - 12);
    EXPECT_EQ(bubble.y(), visible().top() + 12);
    bubble.terminateBubblePopup();
    windows.incomingCall = true;
    bubble.setNotiInfo(notice(1));
    bubble.showBubblePopupViewWithViewID(BPNotificationsWindowController::QuickReplyView);
    EXPECT_EQ(bubble.y(), visible().top() + 140);
}

TEST_F(BubbleTest, ShowingNeverTakesTheFocusAndTextsStayPlain) {
    bubble.setNotiInfo(notice(1));
    bubble.showBubblePopupViewWithViewID(BPNotificationsWindowController::QuickReplyView);
    EXPECT_TRUE(bubble.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(bubble.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(bubble.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_NE(QApplication::activeWindow(), &bubble);
    EXPECT_EQ(bubble.quickReplySenderNameText()->textFormat(), Qt::PlainText);
    EXPECT_EQ(bubble.messageContentTextView()->text(), "<i>see you</i>");
}

struct TimeoutCase {
    int state;
    double seconds;
};

class BubbleTimeoutTest : public BubbleTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(BubbleTimeoutTest, ClosesItselfWhenItsTimeIsUp) {
    const TimeoutCase c = GetParam();
    bubble.setNotiInfo(notice(c.state == 0 ? 2 : 1));
    bubble.showBubblePopupViewWithViewID(c.state);
    timer.advance(c.seconds - 0.01);
    EXPECT_TRUE(bubble.isShowingWindow());
    timer.advance(0.01);
    EXPECT_FALSE(bubble.isShowingWindow());
    EXPECT_FALSE(bubble.isVisible());
    EXPECT_FALSE(bubble.notiInfo());
}

INSTANTIATE_TEST_SUITE_P(EveryView, BubbleTimeoutTest,
                         ::testing::Values(TimeoutCase{0, 60.0}, TimeoutCase{1, 10.0}, TimeoutCase{2, 3.0}));

TEST_F(BubbleTest, ReplyStopsTheTimeOutAndSendsTheTypedText) {
    bubble.setNotiInfo(notice(1));
    bubble.setNotificationIdentifier("+4912345");
    bubble.showBubblePopupViewWithViewID(BPNotificationsWindowController::QuickReplyView);
    bubble.quickReplyButtonClick();
    EXPECT_TRUE(bubble.isTypingQuickReplyMessage());
    EXPECT_FALSE(bubble.quickReplySendButton()->isEnabled());  // nothing typed yet
    timer.advance(120);
    ASSERT_TRUE(bubble.isShowingWindow());
    bubble.typingQuickReplyMessageText()->setText("on my way \U0001F697");
    EXPECT_TRUE(bubble.quickReplySendButton()->isEnabled());
    bubble.quickReplySendMessageButtonClick();
    ASSERT_EQ(main.messages.size(), 1);
    EXPECT_EQ(main.messages[0].first, "+4912345");
    EXPECT_EQ(main.messages[0].second, QStringLiteral("on my way \U0001F697"));
    EXPECT_EQ(main.launchRequests, QStringList{"102/&%sms/&%m-42"});
    EXPECT_EQ(bubble.viewState(), BPNotificationsWindowController::MessageSentView);
    timer.advance(3);
    EXPECT_FALSE(bubble.isShowingWindow());
}

TEST_F(BubbleTest, AppReplyGoesAsTheReplyRequest) {
    bubble.setNotiInfo(notice(3));
    bubble.showBubblePopupViewWithViewID(BPNotificationsWindowController::QuickReplyView);
    bubble.quickReplyButtonClick();
    bubble.typingQuickReplyMessageText()->setText("yes");
    bubble.quickReplySendMessageButtonClick();
    ASSERT_EQ(windows.runs.size(), 1);
    EXPECT_EQ(windows.runs[0].value("NOTITYPE"), "19");
    EXPECT_EQ(windows.runs[0].value("THREADKEY"), "thread-7");
    EXPECT_EQ(windows.runs[0].value("REPLYTEXT"), "yes");
    EXPECT_FALSE(bubble.isShowingWindow());
}

TEST_F(BubbleTest, AlarmActionsSendTheirCodes) {
    bubble.setNotiInfo(notice(9));
    bubble.showBubblePopupViewWithViewID(BPNotificationsWindowController::AlarmView);
    bubble.snoozeButtonClick();
    bubble.setNotiInfo(notice(9));
    bubble.showBubblePopupViewWithViewID(BPNotificationsWindowController::AlarmView);
    bubble.disabelButtonClick();
    bubble.setNotiInfo(notice(2));
    bubble.showBubblePopupViewWithViewID(BPNotificationsWindowController::AlarmView);
    bubble.closeButtonClick();
    EXPECT_EQ(windows.trayNormal, 1);
    EXPECT_FALSE(bubble.isShowingWindow());
}

TEST_F(BubbleTest, BlockingNamesTheAppAndTheSelfNoticeKey) {
    auto own = notice(3, "com.tvn.android.app.vyndesk");
    own->oneSelf = "ReviewUS";
    own->title = "Rate us";
    bubble.setNotiInfo(own);
    bubble.showBubblePopupViewWithViewID(BPNotificationsWindowController::QuickReplyView);
    bubble.blockNotiPopupButtonClick();
    ASSERT_EQ(main.blockedEntries.size(), 1);
    EXPECT_EQ(main.blockedEntries[0].value("APP_PACKAGE"), "com.tvn.android.app.vyndesk.oneself");
    EXPECT_EQ(main.blockedEntries[0].value("APP_NAME"), "Rate us");
    EXPECT_FALSE(main.blockedEntries[0].value("APP_ICON").value<QImage>().isNull());
    EXPECT_FALSE(bubble.isShowingWindow());
    // Without a notification there is nothing to name: nothing is blocked.
    bubble.blockNotifiCationPopupButtonAction();
    EXPECT_EQ(main.blockedEntries.size(), 1);
}

TEST_F(BubbleTest, HidesThePointerToastAndRestoresItInKeyboardMouseMode) {
    windows.indicatorVisible = true;
    main.state = 2;
    bubble.setNotiInfo(notice(1));
    bubble.showBubblePopupViewWithViewID(BPNotificationsWindowController::QuickReplyView);
    EXPECT_EQ(windows.indicatorHidden, 1);
    bubble.terminateBubblePopup();
    EXPECT_EQ(windows.indicatorRestored, 1);
    bubble.terminateBubblePopup();  // closing again is harmless
    EXPECT_EQ(windows.indicatorRestored, 1);
}

}  // namespace
