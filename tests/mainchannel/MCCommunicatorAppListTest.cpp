// The phone's app list and icons: which addresses the channel asks, the forward it waits for over
// USB, the phone's HTTP server answering in full or short, and how the list's text and icons are cut.
#include <gtest/gtest.h>

#include "MCCommunicatorFixtures.h"

namespace {

// The app list and icon addresses the phone names: only its own server is asked, over USB
// through the forward of the named port, and with the read bounded. Each row sends one app-list
// event, then a battery level whose arrival proves the event before it was handled.
TEST_F(MCCommunicatorScripted, AppListAddressesOnlyReachThePhonesServer) {
    struct Case {
        LoomWireConnectionType type;
        const char* address;
        const char* fetched;  // empty: refused
    };
    const std::vector<Case> cases = {
        {LoomWireConnectionTypeWifi, "http://ipaddr:8080/list", "http://192.168.1.5:8080/list"},
        {LoomWireConnectionTypeWifi, "http://192.168.1.5/list", "http://192.168.1.5/list"},
        {LoomWireConnectionTypeUSB, "http://ipaddr:8080/list", "http://127.0.0.1:18080/list"},
        // A local port named over USB is the phone's port behind its forward, never this computer's.
        {LoomWireConnectionTypeUSB, "http://127.0.0.1:50912/list", "http://127.0.0.1:60912/list"},
        {LoomWireConnectionTypeWifi, "http://127.0.0.1:50912/list", ""},
        {LoomWireConnectionTypeWifi, "http://evil.example/list", ""},
        {LoomWireConnectionTypeUSB, "http://evil.example/list", ""},
        {LoomWireConnectionTypeWifi, "file:///etc/passwd", ""},
        {LoomWireConnectionTypeWifi, "file://ipaddr/etc/passwd", ""},
        {LoomWireConnectionTypeWifi, "ftp://ipaddr/list", ""},
        {LoomWireConnectionTypeWifi, "http://user@ipaddr/list", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type == LoomWireConnectionTypeUSB ? "USB " : "Wi-Fi ") + c.address);
        ScriptedPort port(false);
        FakeFetcher fetcher;
        record = std::make_shared<FakeRecord>();
        record->type = c.type;
        record->values["peerIpAddress"] = "192.168.1.5";
        record->forwardOffset = 10000;
        record->phonePort = port.server.serverPort();
        MCServices services;
        services.systemInfo = &systemInfo;
        services.fetcher = &fetcher;
        crypto.setSessionKeyForTesting(QByteArray(32, 'k'));
        auto channel = MTOperator::create<MCCommunicator>(record, services, MCCommunicatorConfig{}, &crypto);
        channel->start();
        ASSERT_TRUE(waitFor([&] { return port.frames.size() == 1; }));  // SEQ1
        channel->setIsAuthenticationComplete(true);
        const QVariantMap event{
            {"TYPE", "NOTI"},
            {"MSG", "DEVICE_NOTIFICATION_LAUNCHAPP_LIST_EVENT"},
            {"PARAM", QVariantMap{{"NotiInfo", QString("12/&%") + c.address + "/&%" + c.address}}}};
        for (const QByteArray& json :
             {QJsonDocument(QJsonObject::fromVariantMap(event)).toJson(QJsonDocument::Compact),
              QByteArray(R"({"TYPE":"NOTI","MSG":"Battery_Info","PARAM":{"Level":77}})")}) {
            port.send(crypto.AESEncrypitWithData(json).value_or(QByteArray()));
        }
        ASSERT_TRUE(waitFor([&] { return channel->batteryPercent() == 77; }));
        const QString fetched = QString::fromLatin1(c.fetched);
        EXPECT_EQ(fetcher.urls, fetched.isEmpty() ? QStringList{} : QStringList{fetched});
        if (!fetched.isEmpty()) {
            EXPECT_EQ(fetcher.bounds, QList<qint64>{MCCommunicatorConfig{}.appListMaxBytes});
        }
        channel->stop();
    }
}

// Over USB the record waits for the daemon while it opens the forward of the port an app-list
// address names: it is asked for on a worker while the event loop turns (the channel goes on
// reading the phone's messages), and the list is fetched through the forward once it opens.
TEST_F(MCCommunicatorScripted, AppListForwardIsAskedForWhileTheEventLoopTurns) {
    ScriptedPort port(false);
    FakeFetcher fetcher;
    record = std::make_shared<FakeRecord>();
    record->type = LoomWireConnectionTypeUSB;
    record->values["peerIpAddress"] = "192.168.1.5";
    record->forwardOffset = 10000;
    record->phonePort = port.server.serverPort();
    record->waits = true;
    record->gated = {8080};
    record->gate.setOpen(false);
    MCServices services;
    services.systemInfo = &systemInfo;
    services.fetcher = &fetcher;
    crypto.setSessionKeyForTesting(QByteArray(32, 'k'));
    auto channel = MTOperator::create<MCCommunicator>(record, services, MCCommunicatorConfig{}, &crypto);
    channel->start();
    ASSERT_TRUE(waitFor([&] { return port.frames.size() == 1; }));  // SEQ1
    channel->setIsAuthenticationComplete(true);
    const QVariantMap event{
        {"TYPE", "NOTI"},
        {"MSG", "DEVICE_NOTIFICATION_LAUNCHAPP_LIST_EVENT"},
        {"PARAM", QVariantMap{{"NotiInfo", "12/&%http://ipaddr:8080/list/&%http://ipaddr:8080/icons"}}}};
    for (const QByteArray& json :
         {QJsonDocument(QJsonObject::fromVariantMap(event)).toJson(QJsonDocument::Compact),
          QByteArray(R"({"TYPE":"NOTI","MSG":"Battery_Info","PARAM":{"Level":77}})")}) {
        port.send(crypto.AESEncrypitWithData(json).value_or(QByteArray()));
    }
    EXPECT_TRUE(record->gate.heldWhileTheLoopTurns());
    EXPECT_TRUE(waitFor([&] { return channel->batteryPercent() == 77; }));
    EXPECT_TRUE(fetcher.urls.isEmpty());
    record->gate.setOpen(true);
    EXPECT_TRUE(waitFor([&] { return !fetcher.urls.isEmpty(); }));
    EXPECT_EQ(fetcher.urls, QStringList{"http://127.0.0.1:18080/list"});
    channel->stop();
}

// The phone's small HTTP server for the app list and the icons.
class PhoneHttp : public QObject {
public:
    PhoneHttp() {
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = server.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, this, [this, s] {
                const QByteArray request = s->readAll();
                const QByteArray path = request.split(' ').value(1);
                QByteArray body;
                if (path == "/list") {
                    body = list;
                } else if (path == "/icons") {
                    ++iconRequests;
                    body = icons;
                }
                s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body);
                s->disconnectFromHost();
            });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        });
    }
    QVariantMap appListEvent() const {
        const QString base = QString("http://ipaddr:%1").arg(server.serverPort());
        return {{"TYPE", "NOTI"},
                {"MSG", "DEVICE_NOTIFICATION_LAUNCHAPP_LIST_EVENT"},
                {"PARAM", QVariantMap{{"NotiInfo", "12/&%" + base + "/list/&%" + base + "/icons"}}}};
    }
    QTcpServer server;
    QByteArray list = "12/&%Maps/&%com.maps/&%Main/&%3\n12/&%Mail/&%com.mail/&%Inbox/&%4\n";
    QByteArray icons;
    int iconRequests = 0;
};

TEST_F(MCCommunicatorIntegration, AppListAndIconsFromThePhone) {
    struct Case {
        const char* name;
        QByteArray icons;
        int requests;
        bool complete;
    };
    for (const Case& c : {Case{"all icons in one load", "abcdefg", 1, true},
                          Case{"icons short every time: three loads, then failed", "abc", 3, false}}) {
        SCOPED_TRACE(c.name);
        PhoneHttp http;
        http.icons = c.icons;
        delegate.iconsDownloaded = 0;
        startChannel({});
        ASSERT_TRUE(waitStarted());
        QStringList posted;
        QObject::connect(channel.get(), &MCCommunicator::notificationPosted,
                         [&](const QString& name, const QVariantMap&) { posted << name; });
        phone->send(http.appListEvent());
        ASSERT_TRUE(waitFor([&] { return http.iconRequests == c.requests; }));
        EXPECT_TRUE(mainWindow.complete);
        ASSERT_EQ(channel->listAppInfo().size(), 2);
        EXPECT_EQ(channel->iconsSize(), 7u);
        if (c.complete) {
            ASSERT_TRUE(waitFor([&] { return posted.contains("DOWNLOADED_ICON"); }));
            EXPECT_EQ(delegate.iconsDownloaded, 1);
            EXPECT_EQ(channel->listAppInfo()[1].value("icon").toByteArray(), QByteArray("defg"));
        } else {
            EXPECT_FALSE(
                waitFor([&] { return posted.contains("DOWNLOADED_ICON") || http.iconRequests > 3; }, 300));
            EXPECT_EQ(delegate.iconsDownloaded, 0);
        }
        channel.reset();
        phone.reset();
    }
}

TEST(MCCommunicatorHelpers, AppListTextAndIconCutting) {
    ensureTestApp();
    auto channel = MTOperator::create<MCCommunicator>(std::make_shared<FakeRecord>(), MCServices{});
    channel->processInfoData("12/&%Maps/&%com.maps/&%Main/&%10\n");
    ASSERT_EQ(channel->listAppInfo().size(), 1);
    EXPECT_EQ(channel->iconsSize(), 10u);
    EXPECT_EQ(channel->listAppInfo()[0].value("PACKAGENAME"), "com.maps");
    channel->processInfoData("12/&%Maps/&%com.maps/&%Main/&%10");
    EXPECT_TRUE(channel->listAppInfo().isEmpty());
    channel->processInfoData("1/&%A/&%a/&%x/&%3\nbroken line\n2/&%B/&%b/&%y/&%4\n");
    ASSERT_EQ(channel->listAppInfo().size(), 2);
    EXPECT_EQ(channel->iconsSize(), 7u);
    QVariantMap posted;
    QObject::connect(channel.get(), &MCCommunicator::notificationPosted,
                     [&](const QString& name, const QVariantMap&) { posted.insert(name, true); });
    channel->processAppIconData("abc");  // shorter than the icons: stops without completing
    EXPECT_TRUE(posted.isEmpty());
    channel->processAppIconData("abcdefg");
    EXPECT_TRUE(posted.contains("DOWNLOADED_ICON"));
    EXPECT_EQ(channel->listAppInfo()[1].value("icon").toByteArray(), QByteArray("defg"));

    // A size near the top of the range after a first icon must not wrap past the check.
    posted.clear();
    channel->processInfoData("1/&%A/&%a/&%x/&%3\n2/&%B/&%b/&%y/&%9223372036854775807\n");
    ASSERT_EQ(channel->listAppInfo().size(), 2);
    channel->processAppIconData("abcdefg");
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_FALSE(channel->listAppInfo()[1].contains("icon"));
}

}  // namespace
