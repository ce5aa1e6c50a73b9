// The notification model as the manager builds it from the phone's records: the merge rules of
// each type as a table (records in, head texts, count and children out), removals, the request
// texts, and the manager's list rules (blocked packages, the product's own notices).
#include <gtest/gtest.h>

#include "PhoneEventsTestSupport.h"
#include "foundation/NotificationCenter.h"
#include "phoneevents/TLNotificationManager.h"

namespace {

struct MergeCase {
    const char* name;
    std::vector<QStringList> records;
    // Expected of the one notification of package "p".
    int type;
    int quantity;
    const char* title;
    const char* description;
    const char* timer;
    int children;
    const char* idNotify;
    bool possibleReply;
    const char* summary;  // nullptr: no summary text
};

QStringList app(const QString& q, const QString& title, const QString& text, const QString& id,
                const QString& summaryFlag, const QString& reply = "false") {
    return {"3", "p", q, title, text, "13:07", "", "App", id, summaryFlag, "none", reply};
}

const MergeCase kMerges[] = {
    {"missed call, one",
     {{"0", "p", "1", "Ann", "+4912345,mobile", "9:30", "", "", "id-1"}},
     0,
     1,
     "Ann",
     "mobile",
     "09:30 AM",
     1,
     "id-1",
     true,
     nullptr},
    {"missed calls, three: the whole number text, no children",
     {{"0", "p", "1", "Ann", "+4912345,mobile", "9:30", "", "", "id-1"},
      {"0", "p", "3", "Ann", "+4912345,mobile", "9:31", "", "", "id-2"}},
     0,
     3,
     "Ann",
     "+4912345,mobile",
     "09:31 AM",
     0,
     "id-2",
     true,
     nullptr},
    {"message, quantity 1 each: one child per record",
     {{"1", "p", "1", "+4912345,Bob", "Hello", "22:45", "", "m-1", "th-1"},
      {"1", "p", "1", "+4912345,Bob", "Again", "22:46", "", "m-2"}},
     1,
     1,
     "Bob",
     "Again",
     "10:46 PM",
     2,
     "th-1",
     true,
     nullptr},
    {"message, quantity 3: head texts, no child",
     {{"1", "p", "3", "Bob", "Three new", "0:05"}},
     1,
     3,
     "Bob",
     "Three new",
     "00:05 AM",
     0,
     "",
     true,
     nullptr},
    {"alarm: texts and one child; quantity and reply untouched",
     {{"2", "p", "0", "Wake", "07:00 alarm", "7:00", "true"}},
     2,
     0,
     "Wake",
     "07:00 alarm",
     "07:00 AM",
     1,
     "",
     false,
     nullptr},
    {"app: non-summary children count up and come first",
     {app("1", "A", "first", "c1", "false"), app("1", "B", "second", "c2", "false", "true")},
     3,
     2,
     "B",
     "second",
     "01:07 PM",
     2,
     "c2",
     true,
     nullptr},
    {"app: a summary after a child replaces the head; a later child keeps it",
     {app("1", "A", "first", "c1", "false"), app("2", "Sum", "2 messages", "s", "true"),
      app("1", "C", "third", "c3", "false")},
     3,
     2,
     "Sum",
     "2 messages",
     "01:07 PM",
     2,
     "c3",
     false,
     "2 messages"},
    {"bluetooth: the same title and text again changes nothing",
     {},  // filled below: needs its own package
     3,
     2,
     "A",
     "same",
     "01:07 PM",
     1,
     "c1",
     false,
     nullptr},
    {"one more message: children up to the quantity",
     {{"1", "p", "2", "Bob", "two", "9:00"},
      {"22", "p", "0", "Bob", "a", "9:01", "", "m-a", "i-a"},
      {"22", "p", "0", "Bob", "b", "9:02", "", "m-b", "i-b"},
      {"22", "p", "0", "Bob", "c", "9:03", "", "m-c", "i-c"}},
     1,
     2,
     "Bob",
     "two",
     "09:00 AM",
     2,
     "",
     true,
     nullptr},
    {"one more missed call: first part of the number text",
     {{"0", "p", "2", "Ann", "+49,mobile", "9:00", "", "", "x"},
      {"24", "p", "0", "Ann", "+49,mobile", "9:01"}},
     0,
     2,
     "Ann",
     "+49,mobile",
     "09:00 AM",
     1,
     "x",
     true,
     nullptr},
    {"types 4 to 8 take no content",
     {{"5", "p", "4", "T", "D", "9:00"}},
     5,
     4,
     "",
     "",
     "",
     0,
     "",
     false,
     nullptr},
};

class MergeRulesTest : public ::testing::TestWithParam<MergeCase> {
protected:
    ScratchSettings scratch;
    RecordingMainController main;
    RecordingWindows windows;
};

TEST_P(MergeRulesTest, RecordsMergeIntoOneNotification) {
    MergeCase c = GetParam();
    QString package = "p";
    if (QString(c.name).startsWith("bluetooth")) {
        package = "com.android.bluetooth";
        c.records = {{"3", package, "1", "A", "same", "13:07", "", "App", "c1", "false"},
                     {"3", package, "5", "A", "same", "13:08", "", "App", "c2", "false"}};
    }
    TLNotificationManager manager(*scratch.settings, {&main, &windows, nullptr});
    for (const QStringList& r : c.records) {
        manager.handleReceivedMessage({{"DETAIL_MESSAGE", joined(r)}});
    }
    ASSERT_EQ(manager.notifies().size(), 1u) << c.name;
    const auto n = manager.notify(package);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->notiType, c.type) << c.name;
    EXPECT_EQ(n->quantity, c.quantity) << c.name;
    EXPECT_EQ(n->title, QString(c.title)) << c.name;
    EXPECT_EQ(n->description, QString(c.description)) << c.name;
    EXPECT_EQ(n->timer, QString(c.timer)) << c.name;
    EXPECT_EQ(n->subNotifies().size(), c.children) << c.name;
    EXPECT_EQ(n->idNotify, QString(c.idNotify)) << c.name;
    EXPECT_EQ(n->isPossibleReply, c.possibleReply) << c.name;
    EXPECT_EQ(n->summaryText.has_value(), c.summary != nullptr) << c.name;
    if (c.summary) {
        EXPECT_EQ(n->summaryText.value_or(""), QString(c.summary)) << c.name;
    }
    EXPECT_EQ(manager.latestNotify(), n);
}

INSTANTIATE_TEST_SUITE_P(EveryType, MergeRulesTest, ::testing::ValuesIn(kMerges),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

class NotificationManagerTest : public ::testing::Test {
protected:
    ScratchSettings scratch;
    RecordingMainController main;
    RecordingWindows windows;
    TLNotificationManager manager{*scratch.settings, {&main, &windows, nullptr}};
    void receive(const QStringList& fields, QVariantMap extra = {}) {
        extra.insert("DETAIL_MESSAGE", joined(fields));
        manager.handleReceivedMessage(extra);
    }
};

TEST_F(NotificationManagerTest, NewestFirstOnePerPackageAndDropRules) {
    receive({"2", "clock", "1", "Wake", "d", "7:00", "true"});
    receive({"1", "sms", "1", "Bob", "hi", "7:01", "", "m1"});
    receive({"2", "clock", "1", "Wake again", "d", "7:05", "true"});
    ASSERT_EQ(manager.notifies().size(), 2u);
    EXPECT_EQ(manager.notifies()[0]->packageName, "clock");
    EXPECT_EQ(manager.notifies()[0]->subNotifies().size(), 2);
    EXPECT_EQ(windows.trayMessage, 3);
    // Dropped: quantity 0 of a message, a title or quantity "shared via Internet", a short record.
    receive({"1", "other", "0", "Bob", "hi", "7:01"});
    receive({"3", "x", "1", "Content shared via Internet", "d", "7:00", ""});
    receive({"3", "com.tvn.android.app.vyndesk", "Content shared via Internet", "t", "d", "7:00", ""});
    receive({"0", "calls", "1", "Ann", "+49,mobile", "7:00"});
    EXPECT_EQ(manager.notifies().size(), 2u);
}

TEST_F(NotificationManagerTest, OwnAppNoticesStayOutOfTheListUnlessInitial) {
    receive({"3", "com.tvn.android.app.vyndesk", "1", "t", "d", "7:00", "", "App", "i", "false"});
    EXPECT_TRUE(manager.notifies().empty());
    ASSERT_TRUE(manager.latestNotify());
    EXPECT_EQ(manager.latestNotify()->iconName, "bubble_icon_received");
    receive({"3", "com.tvn.android.app.vyndesk", "1", "t", "d", "7:00", "", "App", "i", "false"},
            {{"NOTI_INITIAL", true}, {"ONE_SELF", "ReviewUS"}});
    ASSERT_EQ(manager.notifies().size(), 1u);
    EXPECT_EQ(manager.notifies()[0]->oneSelf, "ReviewUS");
}

TEST_F(NotificationManagerTest, RemovalRecords) {
    receive({"3", "chat", "1", "A", "one", "9:00", "", "App", "c1", "false"});
    receive({"3", "chat", "1", "B", "two", "9:01", "", "App", "c2", "false"});
    receive({"1", "sms", "1", "Bob", "hi", "7:01", "", "m1"});
    int normal = 0;
    NotificationObserverSet observers;
    observers.add(TLNotificationManager::kTrayIconNormalChange, [&](const Notification&) { ++normal; });
    // A type 3 loses the child of that identifier; its texts come from the one left.
    receive({"99", "chat", "0", "", "", "", "", "", "c2"});
    ASSERT_TRUE(manager.notify("chat"));
    EXPECT_EQ(manager.notify("chat")->title, "A");
    EXPECT_EQ(manager.notify("chat")->idNotify, "c1");
    receive({"99", "chat", "0", "", "", "", "", "", "c1"});
    EXPECT_FALSE(manager.notify("chat"));
    receive({"99", "sms"});
    EXPECT_TRUE(manager.notifies().empty());
    EXPECT_FALSE(manager.latestNotify());
    EXPECT_EQ(normal, 3);
}

TEST_F(NotificationManagerTest, RequestTexts) {
    receive({"3", "chat", "2", "A", "one", "9:00", "", "App", "c1", "false"});
    const auto n = manager.notify("chat");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->requestMessage(), "3/&%chat/&%3");
    EXPECT_EQ(n->requestMessageWithTextAndIdentifier("ok \U0001F44D", "c1").value_or("?"),
              QStringLiteral("19/&%chat/&%c1/&%ok \U0001F44D"));
    TLNotification reply;
    reply.notiType = 19;
    reply.packageName = "chat";
    reply.idNotify = "t9";
    reply.replyText = "on my way";
    EXPECT_EQ(reply.requestMessage(), "19/&%chat/&%t9/&%on my way");
    reply.notiType = 12;
    EXPECT_EQ(reply.requestMessage(), "12/&%chat/&%");  // no child to open it by
    reply.notiType = 1;
    EXPECT_EQ(reply.requestMessageWithTextAndIdentifier("not part of it", "m1").value_or("?"),
              "102/&%sms/&%m1");
    reply.notiType = 0;
    EXPECT_FALSE(reply.requestMessageWithTextAndIdentifier("x", "y"));
}

TEST(NotificationAddressTest, OnlyThePhoneIsFetchedFrom) {
    TLNotification::setConnectionType("192.168.1.20");
    EXPECT_TRUE(TLNotification::phoneImageUrl("http://192.168.1.20:8080/icon.data"));
    EXPECT_FALSE(TLNotification::phoneImageUrl("http://example.com/icon.data"));
    EXPECT_FALSE(TLNotification::phoneImageUrl("file:///etc/passwd"));
    EXPECT_FALSE(TLNotification::phoneImageUrl("http://user@192.168.1.20/icon.data"));
    EXPECT_FALSE(TLNotification::phoneUrlResolver());  // Wi-Fi: fetched as it stands
    // Over USB the phone's port is reached through its forward.
    TLNotification::setConnectionType("127.0.0.1");
    TLNotification::setPortForward([](int port) {
        return ServiceInfo{"127.0.0.1", port == 8080 ? 41000 : 0};
    });
    const auto resolve = TLNotification::phoneUrlResolver();
    ASSERT_TRUE(resolve);
    const auto checked = TLNotification::phoneImageUrl("http://127.0.0.1:8080/icon.data");
    ASSERT_TRUE(checked);
    EXPECT_EQ(resolve(*checked).value_or(QUrl()).port(), 41000);
    EXPECT_FALSE(resolve(QUrl("http://127.0.0.1:9999/icon.data")));
    TLNotification::setPortForward({});
}

}  // namespace
