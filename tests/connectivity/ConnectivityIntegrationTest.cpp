// The connectivity operator and the connection record against the real daemon tl_conn_service2
// and phonesim's phones on the simulated USB bus: a phone attached before the start and one
// plugged in later both become a connection record that starts the (recording) main controller,
// removal stops it, a second phone waits its turn, the app-start indication reaches the phone,
// and the record's forwards carry bytes to the phone's echo service and back.
#include <gtest/gtest.h>

#include "ConnectivityTestSupport.h"
#include "DaemonHarness.h"
#include "connectivity/AppStartSender.h"
#include "connectivity/USBDeviceWatcher.h"
#include "foundation/ForwardWaiter.h"
#include "foundation/NotificationCenter.h"

namespace {

using namespace std::chrono_literals;

// The daemon relays the application's 272-byte indication in its own, longer form.
constexpr const char* kIndicationLine = "tag=zur pc app start | ";

class ConnectivityWithDaemon : public ::testing::Test {
protected:
    // The phones and the daemon; `attached` phones are on the bus when the daemon starts.
    void startPhones(int phones, int attached) {
        ensureTestApp();
        conntest::DaemonRun::Options o;
        o.phones = phones;
        o.startDaemon = false;
        run = std::make_unique<conntest::DaemonRun>(o);
        for (int i = 0; i < phones; ++i) {
            run->phone("answer-app " + std::to_string(i) + " phone-app-up");
            if (i >= attached) {
                run->phone("remove " + std::to_string(i));
            }
        }
        ASSERT_TRUE(run->startDaemon());
        ::setenv("TV_CONN_PORT", std::to_string(run->port()).c_str(), 1);
    }
    void startOperator() {
        op = MTOperator::create<MTLConnectivityOperator>();
        op->setDelegate(&controller);
        op->setServices(&services);
        op->start();
        ASSERT_TRUE(waitFor([&] { return op->state() == MTOperator::Started; }));
    }
    void TearDown() override {
        controller.record.reset();
        op.reset();
        AppStartSender::destroyInstance();
        run.reset();
        ::unsetenv("TV_CONN_PORT");
    }
    std::size_t countLines(const std::string& needle) {
        std::size_t n = 0;
        std::size_t from = 0;
        while (auto at = run->phonesim().out().waitFor(needle, 0ms, from)) {
            ++n;
            from = *at + 1;
        }
        return n;
    }
    bool waitLines(const std::string& needle, std::size_t count) {
        std::size_t from = 0;
        for (std::size_t i = 0; i < count; ++i) {
            auto at = run->phonesim().out().waitFor(needle, 20s, from);
            if (!at) {
                return false;
            }
            from = *at + 1;
        }
        return true;
    }

    std::unique_ptr<conntest::DaemonRun> run;
    RecordingServices services;
    RecordingController controller;
    std::shared_ptr<MTLConnectivityOperator> op;
};

// Sends `text` to the local end and reads it back.
std::string echo(const ServiceInfo& where, const std::string& text) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(where.port));
    ::inet_pton(AF_INET, where.ipAddress.toUtf8().constData(), &a.sin_addr);
    std::string got;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size())) {
        while (got.size() < text.size()) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) != 1) {
                break;
            }
            char buf[256];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                break;
            }
            got.append(buf, size_t(n));
        }
    }
    ::close(fd);
    return got;
}

TEST_F(ConnectivityWithDaemon, PhoneAttachedBeforeStartConnectsAndItsForwardsReachThePhone) {
    ASSERT_NO_FATAL_FAILURE(startPhones(1, 1));
    ASSERT_NO_FATAL_FAILURE(startOperator());
    ASSERT_TRUE(waitFor([&] { return controller.mainControllerStarts == 1; }));
    EXPECT_EQ(controller.started, 1);
    ASSERT_TRUE(controller.deviceOpened);
    auto record = controller.record;
    ASSERT_TRUE(record);
    EXPECT_EQ(record->usbDevice()->suid(), "sim-phone-0");
    EXPECT_NE(record->usbLocationId(), 0u);

    // The indication runs alongside and stops on the phone's answer.
    ASSERT_TRUE(run->phonesim().out().waitFor(kIndicationLine, 20s));
    ASSERT_TRUE(waitFor([&] { return !AppStartSender::sharedInstance()->isAlreadyRunningThread(); }));

    // A TCP forward, asked twice: one forward, the same local end.
    const ServiceInfo tcp = record->connectionInfoForPort(7236);
    ASSERT_GT(tcp.port, 0);
    EXPECT_EQ(tcp.ipAddress, "127.0.0.1");
    EXPECT_EQ(echo(tcp, "through the record and back"), "through the record and back");
    const ServiceInfo again = record->connectionInfoForPort(7236);
    EXPECT_EQ(again.port, tcp.port);
    // Two channels asking for one port at once get one forward between them.
    std::vector<std::thread> channels;
    std::vector<int> ports(2, 0);
    for (int i = 0; i < 2; ++i) {
        channels.emplace_back([&, i] { ports[i] = record->connectionInfoForPort(7246).port; });
    }
    for (auto& t : channels) {
        t.join();
    }
    EXPECT_GT(ports[0], 0);
    EXPECT_EQ(ports[0], ports[1]);
    EXPECT_EQ(record->usbDevice()->openedConnections().size(), 2u);  // 7236 and 7246

    // A listening forward is a forward of its own (the library keeps one forward per port).
    const ServiceInfo listening = record->listeningInfoForPort(38001);
    EXPECT_GT(listening.port, 0);
    ASSERT_TRUE(waitLines("tunnel open cfg=", 3));
    EXPECT_EQ(record->usbDevice()->openedConnections().size(), 3u);

    // A bidirectional UDP forward carries a datagram to the phone and its echo back.
    int udpPort = 0;
    {
        const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t l = sizeof a;
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&a), &l);
        udpPort = ntohs(a.sin_port);
        ::close(probe);
    }
    const ServiceInfo udp = record->bidirectionalUdpListeningInfoForPort(udpPort, 18000);
    ASSERT_EQ(udp.port, udpPort);
    const int app = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(udp.port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string datagram = "a datagram through the record";
    ASSERT_EQ(::sendto(app, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              ssize_t(datagram.size()));
    pollfd p{app, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    char buf[256];
    const ssize_t n = ::recv(app, buf, sizeof buf, 0);
    ::close(app);
    EXPECT_EQ(std::string(buf, n > 0 ? size_t(n) : 0), datagram);

    // Closing the device closes every forward, then the device handle.
    op->closeDevice(record->usbDevice());
    EXPECT_TRUE(record->usbDevice()->openedConnections().empty());
    EXPECT_EQ(record->usbDevice()->deviceHandle(), 0);
    EXPECT_TRUE(waitLines("tunnel close cfg=", 4));
}

TEST_F(ConnectivityWithDaemon, PhonePluggedInLaterConnectsOnItsAnswerAndRemovalStopsTheConnection) {
    ASSERT_NO_FATAL_FAILURE(startPhones(1, 0));
    ASSERT_NO_FATAL_FAILURE(startOperator());
    ASSERT_TRUE(waitFor([&] { return controller.started == 1; }));
    EXPECT_EQ(controller.mainControllerStarts, 0);
    QList<QString> posted;
    QObject::connect(op.get(), &MTLConnectivityOperator::notificationPosted,
                     [&](const QString& name, const QVariantMap&) { posted << name; });

    for (int cycle = 1; cycle <= 2; ++cycle) {
        run->phone("add 0");
        ASSERT_TRUE(waitFor([&] { return controller.mainControllerStarts == cycle; })) << cycle;
        EXPECT_EQ(controller.added, cycle);
        ASSERT_TRUE(controller.record);
        EXPECT_EQ(controller.record->usbDevice()->suid(), "sim-phone-0");
        EXPECT_TRUE(controller.record->usbDevice()->isAutoConnectedCmdSended());
        EXPECT_FALSE(op->isDeviceRemoved());
        // The phone heard the indication before it answered.
        // (Its lines are read on a thread of their own: they may come in after the answer.)
        EXPECT_TRUE(waitLines(kIndicationLine, std::size_t(cycle)));
        const ServiceInfo tcp = controller.record->connectionInfoForPort(7236);
        EXPECT_EQ(echo(tcp, "hello"), "hello");

        run->phone("remove 0");
        ASSERT_TRUE(waitFor([&] { return controller.mainControllerStops == cycle; })) << cycle;
        EXPECT_FALSE(controller.record);
        EXPECT_TRUE(op->devices().empty());
        EXPECT_TRUE(op->isDeviceRemoved());
        EXPECT_EQ(services.windowsHidden, cycle);
        EXPECT_EQ(posted.count("dockerIconActionStatus"), cycle);
    }
}

// Another program holds the local port number of a forward (the daemon's end keeps the phone's
// port number): the forward of the main channel, the stream and the device event channel each
// waits, the held port is named once, and once it is free the forward opens and carries bytes.
TEST_F(ConnectivityWithDaemon, ForwardWhoseLocalPortIsHeldOpensOnceThePortIsFree) {
    ASSERT_NO_FATAL_FAILURE(startPhones(1, 1));
    ASSERT_NO_FATAL_FAILURE(startOperator());
    ASSERT_TRUE(waitFor([&] { return controller.mainControllerStarts == 1; }));
    auto record = controller.record;
    ASSERT_TRUE(record);
    for (const int port : {15000, 7236, 7246}) {
        // Held as another program would: a listening socket on 127.0.0.1:port.
        const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << port;
        ASSERT_EQ(::listen(holder, 4), 0);

        std::vector<std::pair<int, bool>> notices;
        NotificationObserverSet observers;
        observers.add(ForwardPortHeldNotification, [&](const Notification& n) {
            notices.emplace_back(n.userInfo.value("port").toInt(), n.userInfo.value("held").toBool());
        });
        ForwardWaiter waiter(
            port, [record, port] { return record->connectionInfoForPort(port); },
            record->forwardsWaitForDaemon());
        waiter.setRetryDelays(10, 40);
        std::optional<ServiceInfo> opened;
        waiter.start([&](const ServiceInfo& where) { opened = where; });
        ASSERT_TRUE(waitFor([&] { return !notices.empty(); })) << port;
        EXPECT_EQ(notices.front(), std::make_pair(port, true));
        EXPECT_FALSE(opened);

        ::close(holder);
        ASSERT_TRUE(waitFor([&] { return opened.has_value(); })) << port;
        EXPECT_EQ(opened->port, port);
        EXPECT_EQ(notices, (std::vector<std::pair<int, bool>>{{port, true}, {port, false}}));
        EXPECT_EQ(echo(*opened, "after the port was freed"), "after the port was freed") << port;
    }
}

TEST_F(ConnectivityWithDaemon, SecondPhoneWaitsWhileTheFirstIsKnown) {
    ASSERT_NO_FATAL_FAILURE(startPhones(2, 2));
    ASSERT_NO_FATAL_FAILURE(startOperator());
    ASSERT_TRUE(waitFor([&] { return controller.mainControllerStarts == 1; }));
    ASSERT_EQ(op->devices().size(), 1u);
    EXPECT_EQ(op->devices().front()->suid(), "sim-phone-0");

    // The second phone plugged in again while the first is connected is not taken.
    const int before = services.notifications;
    run->phone("remove 1");
    run->phone("add 1");
    ASSERT_TRUE(waitFor([&] { return services.notifications >= before + 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(op->devices().size(), 1u);
    EXPECT_EQ(controller.added, 0);
    EXPECT_EQ(controller.removed, 0);

    // Once the first has gone, the second is taken when it comes again.
    run->phone("remove 0");
    ASSERT_TRUE(waitFor([&] { return controller.mainControllerStops == 1; }));
    run->phone("remove 1");
    run->phone("add 1");
    ASSERT_TRUE(waitFor([&] { return controller.mainControllerStarts == 2; }));
    EXPECT_EQ(controller.record->usbDevice()->suid(), "sim-phone-1");
}

TEST_F(ConnectivityWithDaemon, IndicationReachesThePhoneAtMostTheGivenNumberOfTimes) {
    ASSERT_NO_FATAL_FAILURE(startPhones(1, 1));
    run->phone("answer-app 0 off");
    // Waits until the daemon's link to the phone is stable: a library client sees it listed.
    auto scan = run->scanClient();
    AppStartSender sender(run->port(), 4, 20ms);
    ASSERT_TRUE(sender.isConnected());
    sender.startSending();
    ASSERT_TRUE(waitLines(kIndicationLine, 4));
    ASSERT_TRUE(waitFor([&] { return !sender.isAlreadyRunningThread(); }));
    // A sentinel indication from another client: once the phone has it, nothing of the sender's
    // is still on its way.
    conntest::ConnClient raw(run->port());
    auto sentinel = conntest::message(12, 272, 3);
    std::memcpy(sentinel.data() + 16, "sentinel", 8);
    ASSERT_TRUE(raw.send(sentinel));
    ASSERT_TRUE(run->phonesim().out().waitFor("tag=sentinel", 20s));
    EXPECT_EQ(countLines(kIndicationLine), 4u);
}

TEST_F(ConnectivityWithDaemon, UsbWatcherFollowsPhonesOnTheSimulatedBus) {
    ensureTestApp();
    conntest::DaemonRun::Options o;
    o.phones = 2;
    o.startDaemon = false;
    run = std::make_unique<conntest::DaemonRun>(o);
    const std::string bus = run->daemonEnv().at("TV_USB_SIMBUS");
    USBDeviceWatcher watcher([bus] { return usb::UsbBus::createSimulated(bus); });
    QObject context;
    QStringList seen;
    QObject::connect(&watcher, &USBDeviceWatcher::deviceChanged, &context, [&](const QVariantMap& e) {
        seen << QString("changed %1 %2")
                    .arg(e.value("NOTIFIER_NOTI_LOCATION_ID").toUInt(), 0, 16)
                    .arg(e.value("NOTIFIER_NOTI_EVENT_TYPE").toInt());
    });
    QObject::connect(&watcher, &USBDeviceWatcher::fileTransferBlock, &context, [&] { seen << "block"; });
    ASSERT_TRUE(watcher.addUSBNotifier());
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
    EXPECT_TRUE(seen.contains("changed 1100000 1"));
    EXPECT_TRUE(seen.contains("changed 1200000 1"));
    seen.clear();
    run->phone("remove 1");
    ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, QStringList({"block", "changed 1200000 2"}));
    run->phone("add 1");
    ASSERT_TRUE(waitFor([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen.last(), "changed 1200000 1");
    watcher.removeUSBNotifier();
}

}  // namespace
