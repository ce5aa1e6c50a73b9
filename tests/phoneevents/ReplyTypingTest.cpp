// The reply view on a real desktop session: the reply typed with the keyboard (xdotool) and sent
// with the pointer reaches a paired simulated phone (`phonesim mainchannel`) as the call-forward
// MESSAGE request, then the request that opens the conversation.
#include <gtest/gtest.h>

#include <QTest>

#include "../mainchannel/MainChannelFakes.h"
#include "app/LoomWirePhoneRequests.h"
#include "phoneevents/TLReplyMessageView.h"
#include "support/PointerSupport.h"
#include "support/TestSupport.h"
#include "support/WindowWaits.h"

inline const bool kWidgetsTestApp = tvtest::wantWidgets();

namespace {

struct Host : LoomWirePhoneRequestHost {
    MCCommunicator* channelPtr = nullptr;
    MCCommunicator* channel() const override { return channelPtr; }
    int mainState() const override { return 3; }
    void setMainState(int) override {}
    void switchMode() override {}
    bool showsChangeModePopup() const override { return false; }
    void showChangeModePopup() override {}
    int ptlType() const override { return 1; }
};

// The main controller's reply operation, for the notification the reply view shows.
struct Replies : PhoneEventsMainController {
    explicit Replies(LoomWirePhoneRequests& r) : requests(r) {}
    void sendReplyMessage(const QString& text, int index) override {
        requests.sendReplyMessageAndIDMessage(text, index);
    }
    LoomWirePhoneRequests& requests;
};

struct Closer : TLExpandableViewDelegate {
    int closes = 0;
    void closeExpandableView() override { ++closes; }
};

class ReplyTypingTest : public MainChannelFixture {
protected:
    void SetUp() override {
        MainChannelFixture::SetUp();
        startChannel({});
        ASSERT_TRUE(waitStarted());
        host.channelPtr = channel.get();
    }
    Host host;
};

TEST_F(ReplyTypingTest, TypedReplyReachesThePhone) {
    auto n = std::make_shared<TLNotification>();
    n->notiType = 1;
    n->packageName = "com.android.mms";
    n->title = "Ann";
    n->description = "lunch at noon?";
    n->setSubNotifies({{{"IDENTIFIER", "+15550100"}, {"MESSAGE_ID", "m-42"}}});
    PhoneNotice notice;
    notice.notiType = 1;
    notice.packageName = n->packageName;
    notice.subNotifies = n->subNotifies();
    notice.replyBuilder = [n](const QString& text, const QString& id) {
        return n->requestMessageWithTextAndIdentifier(text, id).value_or(QString());
    };
    LoomWirePhoneRequests requests(host);
    requests.setNotifyIsSent(&notice);
    Replies replies(requests);
    Closer closer;

    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    TLReplyMessageView view({&replies, nullptr, nullptr}, &window);
    view.setDelegate(&closer);
    view.setAttachedWindow(&window);
    view.setNotify(n);
    view.setReplyExpandableViewTypeAndIsCall(TLReplyMessageView::Message, true);
    window.move(100, 100);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    ASSERT_TRUE(tvtest::clickOn(view.replyButton()));
    ASSERT_TRUE(waitFor([&] { return view.replyType() == TLReplyMessageView::Typing; }));
    ASSERT_TRUE(waitFor([&] { return view.typingMessageTextField()->hasFocus(); }));
    ASSERT_TRUE(tvtest::xdotool({"type", "--delay", "30", "See you at 8"}));
    ASSERT_TRUE(waitFor([&] { return view.typingMessageTextField()->text() == "See you at 8"; }))
        << view.typingMessageTextField()->text().toStdString();
    EXPECT_TRUE(view.replyButton()->isEnabled());
    ASSERT_TRUE(tvtest::clickOn(view.replyButton()));

    QList<QVariantMap> forwards;
    ASSERT_TRUE(waitFor([&] {
        forwards = phone->receivedNamed("CallForward");
        return !forwards.isEmpty();
    }));
    const QVariantMap param = forwards.first().value("PARAM").toMap();
    EXPECT_EQ(param.value("Action"), "MESSAGE");
    EXPECT_EQ(param.value("JSONObject").toMap(),
              (QVariantMap{{"Recipient", "+15550100"}, {"Message", "See you at 8"}}));
    // Then the phone opens the conversation the reply went to.
    QList<QVariantMap> launches;
    ASSERT_TRUE(waitFor([&] {
        launches = phone->receivedNamed("DEVICE_LAUNCH_APP_EVENT");
        return !launches.isEmpty();
    }));
    EXPECT_EQ(launches.first().value("PARAM").toMap().value("NotiInfo").toString(),
              n->requestMessageWithTextAndIdentifier(QString(), "m-42").value_or("none"));
    EXPECT_EQ(closer.closes, 1);
}

}  // namespace
