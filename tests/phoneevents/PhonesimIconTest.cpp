// The simulated phone's notification records and image server as the desktop's model meets them:
// each record the phone sends is read (a short one refused whole), and the icon and thumbnail of
// an app notification come from the phone's image server through the shared image queue.
#include <gtest/gtest.h>

#include "PhoneEventsTestSupport.h"
#include "phoneevents/TLNotificationManager.h"
#include "phonesim/phone/PhoneNotifications.h"
#include "support/ForwardGate.h"

namespace {

using phonesim::phone::notificationRecord;
using phonesim::phone::PhoneImageServer;

class PhonesimIconTest : public ::testing::Test {
protected:
    QCoreApplication* app = ensureTestApp();
    ScratchSettings scratch;
    RecordingMainController main;
    RecordingWindows windows;
    PhoneImageServer phone;
    TLNotificationManager manager{*scratch.settings, {&main, &windows, nullptr}};
    QStringList asked;

    void SetUp() override {
        TLNotification::setConnectionType("127.0.0.1");
        ASSERT_TRUE(phone.listen());
        QObject::connect(
            &phone, &PhoneImageServer::requested, &phone,
            [this](const QString& path, bool found) { asked << path + (found ? " 200" : " 404"); });
    }
    void receive(const QString& kind) {
        const QString record = notificationRecord(kind, QStringLiteral("http://ipaddr:%1").arg(phone.port()));
        ASSERT_FALSE(record.isEmpty());
        manager.handleReceivedMessage({{"DETAIL_MESSAGE", record}, {"NOTI_INITIAL", true}});
    }
};

TEST_F(PhonesimIconTest, TheModelReadsEachRecordOfThePhone) {
    struct Case {
        const char* kind;
        const char* package;
        int storedType;
    };
    for (const Case& c : std::vector<Case>{{"call", "com.android.dialer", 0},
                                           {"message", "com.android.mms", 1},
                                           {"alarm", "com.tvn.android.app.clockpackage", 2},
                                           {"emoji", "org.example.chat", 3}}) {
        SCOPED_TRACE(c.kind);
        receive(c.kind);
        const auto n = manager.notify(c.package);
        ASSERT_TRUE(n);
        EXPECT_EQ(n->notiType, c.storedType);
    }
    EXPECT_TRUE(manager.notify("org.example.chat")->title.contains(QStringLiteral("\U0001F389")));
    const std::size_t before = manager.notifies().size();
    receive("short");
    EXPECT_EQ(manager.notifies().size(), before);
    receive("remove");
    EXPECT_FALSE(manager.notify("org.example.chat"));
}

TEST_F(PhonesimIconTest, IconAndThumbnailComeFromThePhonesImageServer) {
    receive("app");
    const auto n = manager.notify("org.example.chat");
    ASSERT_TRUE(n);
    ASSERT_TRUE(waitFor([&] { return !n->iconImage.isNull() && !n->thumbNail.isNull(); }));
    EXPECT_EQ(n->iconImage.size(), QSize(48, 48));
    EXPECT_EQ(n->thumbNail.size(), QSize(320, 160));
    EXPECT_TRUE(asked.contains("/icon/org.example.chat.data 200"));
    EXPECT_TRUE(asked.contains("/icon/org.example.chat_t1.data 200"));
}

// Over USB the icon's port is reached through a forward that the daemon may take seconds to open:
// the question waits on the image queue's worker while the main thread goes on.
TEST_F(PhonesimIconTest, OverUsbTheIconsForwardIsAskedForWhileTheEventLoopTurns) {
    tvtest::ForwardGate gate;
    gate.setOpen(false);
    const int port = phone.port();
    TLNotification::setPortForward([&gate, port](int asked) {
        gate.pass();
        return ServiceInfo{"127.0.0.1", asked == port ? port : 0};
    });
    receive("app");
    const auto n = manager.notify("org.example.chat");
    ASSERT_TRUE(n);
    EXPECT_TRUE(gate.heldWhileTheLoopTurns());
    gate.setOpen(true);
    EXPECT_TRUE(waitFor([&] { return !n->iconImage.isNull() && !n->thumbNail.isNull(); }));
    TLNotification::setPortForward({});
    EXPECT_FALSE(gate.askedOnMain());
}

}  // namespace
