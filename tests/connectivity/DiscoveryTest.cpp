// Wi-Fi discovery against the simulated phone's announcer, both on loopback: the computer's
// "interfaces" are a table whose subnet broadcast addresses lie in 127/8. The listener for the
// phones' requests on its own, with real client connections on 127.0.0.1.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTcpSocket>

#include "WifiTestSupport.h"
#include "connectivity/WLanDiscoverManager.h"
#include "connectivity/WLanSockets.h"
#include "mainchannel/CryptoppUtil.h"
#include "phonesim/discovery/PhoneDiscoveryAnnouncer.h"

namespace {

using phonesim::PhoneDiscoveryAnnouncer;
using phonesim::PhoneDiscoveryOptions;

constexpr int kNoTimer = 3600 * 1000;  // ticks are driven by the test

class DiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureTestApp();
        LocalInterfaceAddress lo = TableInterfaces::v4("test0", "127.0.0.1", 8, "02:00:00:00:00:0A");
        lo.broadcast = QHostAddress("127.255.255.255");
        interfaces.rows = {lo};
    }

    // A phone on loopback that joins only on command.
    std::unique_ptr<PhoneDiscoveryAnnouncer> makePhone(const QString& mac, const QString& name) {
        PhoneDiscoveryOptions o;
        o.broadcastAddress = QHostAddress("127.255.255.255");
        o.listenPort = 0;
        o.tcpPort = 0;
        o.joinIntervalMs = 0;
        o.macAddress = mac;
        o.name = name;
        auto phone = std::make_unique<PhoneDiscoveryAnnouncer>(o);
        EXPECT_TRUE(phone->start());
        return phone;
    }

    void startComputer() {
        phone = makePhone("02:00:5E:10:00:01", "Phone A");
        WLanDiscoveryConfig c;
        c.broadcastSourcePort = 0;
        c.broadcastPort = phone->listenPort();
        c.receivePort = 0;
        c.listenPort = 0;
        c.phonePort = phone->tcpPort();
        c.joinIntervalMs = kNoTimer;
        c.ageingIntervalMs = kNoTimer;
        manager = std::make_unique<WLanDiscoverManager>(interfaces, c);
        ASSERT_TRUE(manager->StartDiscoverNetwork());
        phone->setComputerPort(manager->receivePort());
        found = std::make_unique<QSignalSpy>(manager.get(), &WLanDiscoverManager::newDeviceFound);
        lost = std::make_unique<QSignalSpy>(manager.get(), &WLanDiscoverManager::deviceLost);
        connects = std::make_unique<QSignalSpy>(manager.get(), &WLanDiscoverManager::deviceConnect);
        denies = std::make_unique<QSignalSpy>(manager.get(), &WLanDiscoverManager::deviceDeny);
    }

    // Another phone's join, which the computer lists once everything sent before it was read.
    void sentinel() {
        auto other = makePhone("02:00:5E:10:00:99", "Sentinel");
        other->setComputerPort(manager->receivePort());
        const auto before = found->count();
        other->join();
        ASSERT_TRUE(waitUntil([&] { return found->count() == before + 1; }));
        EXPECT_EQ(found->last().at(0).toMap().value("NodeFriendlyName"), "Sentinel");
    }

    QVariantMap nodeNamed(const QString& name) const {
        for (const QVariant& n : manager->arrNodesInfo()) {
            if (n.toMap().value("NodeFriendlyName") == name) {
                return n.toMap();
            }
        }
        return {};
    }

    TableInterfaces interfaces;
    std::unique_ptr<PhoneDiscoveryAnnouncer> phone;
    std::unique_ptr<WLanDiscoverManager> manager;
    std::unique_ptr<QSignalSpy> found, lost, connects, denies;
};

TEST_F(DiscoveryTest, ComputerAnnouncesItselfOnTheSubnetBroadcast) {
    startComputer();
    // The start announces at once.
    ASSERT_TRUE(waitUntil([&] { return !phone->heard().isEmpty(); }));
    const auto heard = phone->heard().first();
    const QStringList f = heard.text.split("/&%");
    ASSERT_GE(f.size(), 10);
    EXPECT_EQ(f[0], "COM.TVN.ANDROID.VYNDESK");
    EXPECT_EQ(f[1], "EVT_NODE_JOIN");
    EXPECT_EQ(f[2], "02:00:00:00:00:0A");
    EXPECT_FALSE(f[3].isEmpty());
    EXPECT_EQ(f[4], "127.0.0.1");
    EXPECT_EQ(f[5], QString::number(manager->receivePort()));
    EXPECT_EQ(f[6], "2");
    EXPECT_EQ(f[7], "1");
    EXPECT_EQ(f[8], "PC");
    EXPECT_EQ(heard.destination, QHostAddress("127.255.255.255"));
}

TEST_F(DiscoveryTest, FoundResetByASecondJoinAndLostOnTheThirdTick) {
    startComputer();
    phone->join();
    ASSERT_TRUE(waitUntil([&] { return found->count() == 1; }));
    const QVariantMap node = found->first().at(0).toMap();
    EXPECT_EQ(node.value("NodeIpAddress"), "127.0.0.1");
    EXPECT_EQ(node.value("NodeFriendlyName"), "Phone A");
    EXPECT_EQ(node.value("NodeDeviceType"), "PHONE");
    EXPECT_EQ(node.value("NodeStatus"), "3");
    EXPECT_EQ(node.value("NodeMacAddress"), CryptoppUtil::generateHashFromMacAddress("02:00:5E:10:00:01"));

    manager->ageNodes();
    manager->ageNodes();
    EXPECT_EQ(nodeNamed("Phone A").value("NodeStatus"), "1");
    phone->join();  // heard again: the counter starts over, nothing is announced
    sentinel();
    EXPECT_EQ(found->count(), 2);  // Phone A once, the sentinel once
    EXPECT_EQ(nodeNamed("Phone A").value("NodeStatus"), "3");

    manager->ageNodes();
    manager->ageNodes();
    EXPECT_EQ(lost->count(), 0);
    manager->ageNodes();
    ASSERT_EQ(lost->count(), 2);  // the third tick after their last announcement
    EXPECT_TRUE(manager->arrNodesInfo().isEmpty());
}

TEST_F(DiscoveryTest, LeaveRemovesThePhone) {
    startComputer();
    phone->join();
    ASSERT_TRUE(waitUntil([&] { return found->count() == 1; }));
    phone->leave();
    ASSERT_TRUE(waitUntil([&] { return lost->count() == 1; }));
    EXPECT_EQ(lost->first().at(0).toMap().value("NodeFriendlyName"), "Phone A");
    EXPECT_TRUE(nodeNamed("Phone A").isEmpty());
}

TEST_F(DiscoveryTest, ForgedAnnouncementsChangeNothing) {
    startComputer();
    for (auto kind :
         {PhoneDiscoveryAnnouncer::Forgery::WrongChannel, PhoneDiscoveryAnnouncer::Forgery::Short,
          PhoneDiscoveryAnnouncer::Forgery::AddressNotSource, PhoneDiscoveryAnnouncer::Forgery::WrongKey}) {
        phone->sendForged(kind);
    }
    sentinel();
    EXPECT_EQ(found->count(), 1);
    EXPECT_EQ(manager->arrNodesInfo().size(), 1);
    EXPECT_TRUE(nodeNamed("Phone A").isEmpty());
}

TEST_F(DiscoveryTest, TwoInterfacesAnnounceTwiceEachWithItsOwnFields) {
    LocalInterfaceAddress second = TableInterfaces::v4("test1", "127.1.0.1", 16, "02:00:00:00:00:0B");
    interfaces.rows.append(second);  // no broadcast reported: taken from the /16 netmask
    startComputer();
    ASSERT_TRUE(waitUntil([&] { return phone->heard().size() == 2; }));
    QMap<QString, QString> byMac;
    QMap<QString, QHostAddress> destinations;
    for (const auto& h : phone->heard()) {
        const QStringList f = h.text.split("/&%");
        byMac.insert(f.value(2), f.value(4));
        destinations.insert(f.value(2), h.destination);
    }
    EXPECT_EQ(byMac.value("02:00:00:00:00:0A"), "127.0.0.1");
    EXPECT_EQ(byMac.value("02:00:00:00:00:0B"), "127.1.0.1");
    EXPECT_EQ(destinations.value("02:00:00:00:00:0A"), QHostAddress("127.255.255.255"));
    EXPECT_EQ(destinations.value("02:00:00:00:00:0B"), QHostAddress("127.1.255.255"));
}

TEST_F(DiscoveryTest, RequestsAndAnswersOnlyRaiseSignals) {
    startComputer();
    phone->join();
    ASSERT_TRUE(waitUntil([&] { return found->count() == 1; }));
    const QVariantMap node = found->first().at(0).toMap();

    // Accepted: the phone hears the request; the computer announces its leave and reports it.
    QSignalSpy requests(phone.get(), &PhoneDiscoveryAnnouncer::requestReceived);
    ASSERT_TRUE(manager->SendConnectRequest(node));
    ASSERT_TRUE(waitUntil([&] { return connects->count() == 1; }));
    ASSERT_EQ(requests.count(), 1);
    EXPECT_TRUE(
        requests.first().at(0).toString().startsWith("COM.TVN.ANDROID.VYNDESK/&%LOOMWIRE_CONN_REQ/&%"));
    EXPECT_EQ(connects->first().at(0).toMap().value("NodeIpAddress"), "127.0.0.1");
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& h : phone->heard()) {
            if (h.text.contains("/&%EVT_NODE_LEAVE/&%")) {
                return true;
            }
        }
        return false;
    }));

    // Refused.
    phone->setAcceptRequests(false);
    ASSERT_TRUE(manager->SendConnectRequest(node));
    ASSERT_TRUE(waitUntil([&] { return denies->count() == 1; }));

    // The phone's own request: reported, nothing more (the listed node stays as it was).
    phone->sendConnectRequest(QHostAddress::LocalHost, manager->listenPort());
    ASSERT_TRUE(waitUntil([&] { return connects->count() == 2; }));
    EXPECT_EQ(connects->last().at(0).toMap().value("NodeFriendlyName"), "Phone A");
    EXPECT_EQ(manager->arrNodesInfo().size(), 1);
}

TEST_F(DiscoveryTest, NoLocalInterfaceNoMessage) {
    startComputer();
    QVariantMap far{{"NodeIpAddress", "192.0.2.5"}};
    EXPECT_FALSE(manager->SendConnectRequest(far));
    EXPECT_FALSE(manager->SendRespOK({{"ip", "198.51.100.1"}}));

    // Without usable interfaces nothing is announced: a loopback-flagged row is skipped.
    interfaces.rows.first().isLoopback = true;
    EXPECT_TRUE(manager->getNetworkInformations().isEmpty());
    EXPECT_FALSE(manager->SendConnectRequest({{"NodeIpAddress", "127.0.0.1"}}));
}

TEST_F(DiscoveryTest, StopForgetsNodesAndKey) {
    startComputer();
    phone->join();
    ASSERT_TRUE(waitUntil([&] { return found->count() == 1; }));
    manager->StopDiscovery();
    EXPECT_EQ(manager->status(), 2);
    EXPECT_FALSE(manager->isActive());
    EXPECT_FALSE(manager->hasKey());
    EXPECT_TRUE(manager->arrNodesInfo().isEmpty());
    // A restart on a running one stops it first.
    ASSERT_TRUE(manager->StartDiscoverNetwork());
    ASSERT_TRUE(manager->StartDiscoverNetwork());
    EXPECT_EQ(manager->status(), 1);
}

// The announcer as its own process (`phonesim discovery`), joining on its own timer.
TEST_F(DiscoveryTest, PhonesimProcessIsFoundByItsPeriodicJoins) {
    startComputer();
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QString::fromUtf8(TV_PHONESIM_BIN),
              {"discovery", "--broadcast", "127.255.255.255", "--computer-port",
               QString::number(manager->receivePort()), "--listen-port", "0", "--tcp-port", "0",
               "--interval-ms", "100", "--name", "Process Phone"});
    ASSERT_TRUE(waitUntil([&] { return found->count() == 1; }));
    EXPECT_EQ(found->first().at(0).toMap().value("NodeFriendlyName"), "Process Phone");
    // Its joins keep the node fresh through ageing ticks.
    manager->ageNodes();
    manager->ageNodes();
    ASSERT_TRUE(waitUntil([&] { return nodeNamed("Process Phone").value("NodeStatus") == "3"; }));
    sim.write("leave\n");
    ASSERT_TRUE(waitUntil([&] { return lost->count() == 1; }));
    sim.write("quit\n");
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(found->count(), 1);
}

// The listener for the phones' requests (port 50010 in use; here one the kernel chooses).
class DiscoveryListenerTest : public ::testing::Test {
protected:
    // A client connection; `closed` turns true when the computer closes it.
    struct Client {
        QTcpSocket socket;
        bool connected = false;
        bool closed = false;
    };

    void SetUp() override {
        ensureTestApp();
        ASSERT_TRUE(receiver.StartWLanTcpReceiverWithPort(0));
        QObject::connect(&receiver, &WLanTcpReceiver::didReceiveMessage,
                         [this](const QString& m, const QHostAddress&) { messages << m; });
    }

    std::unique_ptr<Client> connectClient() {
        auto c = std::make_unique<Client>();
        Client* raw = c.get();
        QObject::connect(&raw->socket, &QTcpSocket::connected, [raw] { raw->connected = true; });
        QObject::connect(&raw->socket, &QTcpSocket::disconnected, [raw] { raw->closed = true; });
        QObject::connect(&raw->socket, &QTcpSocket::errorOccurred, [raw] { raw->closed = true; });
        raw->socket.connectToHost(QHostAddress::LocalHost, receiver.localPort());
        EXPECT_TRUE(waitUntil([raw] { return raw->connected; }));
        return c;
    }

    WLanTcpReceiver receiver;
    QStringList messages;
};

TEST_F(DiscoveryListenerTest, EachConnectionIsClosedOnceItsMessageIsRead) {
    struct Case {
        const char* name;
        QByteArray sent;
        QString message;
    };
    const Case cases[] = {
        {"one line", "COM.TVN.ANDROID.VYNDESK/&%LOOMWIRE_CONN_REQ/&%\r\n",
         "COM.TVN.ANDROID.VYNDESK/&%LOOMWIRE_CONN_REQ/&%"},
        // No line end and far more than a message: the first 4 KB are the message.
        {"a flood without line end", QByteArray(1 << 20, 'a'),
         QString(WLanTcpMessageReader::kMaxMessage, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        auto client = connectClient();
        client->socket.write(c.sent);
        ASSERT_TRUE(waitUntil([&] { return messages.size() == 1 && client->closed; }));
        EXPECT_EQ(messages.first(), c.message);
    }
}

TEST_F(DiscoveryListenerTest, AtMostAFewConnectionsAtOnce) {
    std::vector<std::unique_ptr<Client>> held;
    for (int i = 0; i < WLanTcpReceiver::kMaxClients; ++i) {
        held.push_back(connectClient());
    }
    // One more, while the others are open and silent: closed at once.
    auto extra = connectClient();
    ASSERT_TRUE(waitUntil([&] { return extra->closed; }));
    for (const auto& h : held) {
        EXPECT_FALSE(h->closed);
    }
    EXPECT_TRUE(messages.isEmpty());

    // A held one sends its request: answered and closed, and its place is free again.
    held.front()->socket.write("first\n");
    ASSERT_TRUE(waitUntil([&] { return messages.size() == 1 && held.front()->closed; }));
    auto next = connectClient();
    next->socket.write("next\n");
    ASSERT_TRUE(waitUntil([&] { return messages.size() == 2 && next->closed; }));
    EXPECT_EQ(messages, (QStringList{"first", "next"}));

    // Stopping closes the ones still open.
    receiver.StopWLanTcpReceiver();
    ASSERT_TRUE(waitUntil(
        [&] { return std::all_of(held.begin(), held.end(), [](const auto& h) { return h->closed; }); }));
}

}  // namespace
